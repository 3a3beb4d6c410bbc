#pragma once
// Programs run as child processes, for tests of what a whole process does:
// each child gets the lock and settings folders it is given
// (XDG_RUNTIME_DIR, XDG_CONFIG_HOME), no display, SDL's silent audio driver
// unless the test names another, stdout and stderr in one file, an optional
// file-size limit, and sanitizer reports that end it with a signal (so that
// a report cannot pass for an exit code). A child still running at its hang
// limit is killed.

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace varneth::test {

struct ChildOptions {
    std::string cwd;
    std::string output;   // stdout and stderr, appended
    std::string runtime;  // XDG_RUNTIME_DIR; its "config" folder is XDG_CONFIG_HOME
    // Set after the defaults; an empty value removes the variable.
    std::vector<std::pair<std::string, std::string>> environment;
    long fileSizeLimit = 0;          // bytes a file may grow to (RLIMIT_FSIZE); 0 none
    bool limitAddressSpace = false;  // 4 GiB, outside sanitizer builds
};

struct ChildResult {
    int status = -1;         // exit code, 128 + the signal that ended it, -1 after a hang
    long maxResidentKb = 0;  // the child's peak resident memory
    double seconds = 0.0;
};

// Creates runtime and runtime/config (owner only).
void MakeRuntimeFolder(const std::string& runtime);
// Starts args[0] with args; -1 when the fork failed.
pid_t StartChild(const std::vector<std::string>& args, const ChildOptions& options);
// Forks a child prepared like StartChild's; returns 0 in the child, which
// then runs the caller's code and must end with _exit.
pid_t ForkChild(const ChildOptions& options);
ChildResult WaitChild(pid_t pid, int hangSeconds);
ChildResult RunChild(const std::vector<std::string>& args, const ChildOptions& options, int hangSeconds);
// "exit N", "CRASH (signal N)" or "HANG".
std::string StatusText(int status);
// True in a build with AddressSanitizer (its children report leaks, and
// their resident memory says little).
bool SanitizerBuild();

} // namespace varneth::test
