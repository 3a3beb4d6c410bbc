#pragma once
// One function per verb, each in its own verb_<name>.cpp. Arguments are
// those around the verb, without it (options may stand on either side).
// Each verb reads them with its own option table, so "VERB --help" shows
// that verb's options. Returns the exit code.

namespace varneth::inspect {

int RunConfig(int argc, char** argv);
int RunScript(int argc, char** argv);
int RunImage(int argc, char** argv);
int RunObject(int argc, char** argv);
int RunCheck(int argc, char** argv);

} // namespace varneth::inspect
