#pragma once
// Start-up, main loop and shutdown of the player. Returns the process exit code.

namespace varneth {

int RunApplication(int argc, char** argv);

} // namespace varneth
