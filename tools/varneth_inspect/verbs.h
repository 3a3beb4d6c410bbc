#pragma once
// One function per verb, each in its own verb_<name>.cpp. Arguments are
// those after the verb. Returns the exit code.

namespace varneth::inspect {

int RunConfig(int argc, char** argv);
int RunScript(int argc, char** argv);
int RunImage(int argc, char** argv);
int RunObject(int argc, char** argv);

} // namespace varneth::inspect
