#pragma once
// The real `varneth` binary run as a child process, for the tests of what
// the player does end to end: each run gets its own lock directory
// (XDG_RUNTIME_DIR) and settings directory (XDG_CONFIG_HOME), so tests never
// meet each other's lock or the user's real settings, and its stderr goes to
// a file in the directory it runs in, and so does its stdout.

#include "support/test_util.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace varneth::test {

struct PlayerEnv {
    ScratchDir dir;
    std::string runtime = dir.File("runtime");
    std::string config = dir.File("config");
    std::string work = dir.File("work");

    PlayerEnv();
};

struct Child {
    pid_t pid = -1;
    std::string stderrPath;  // cwd/stderr.txt
    std::string stdoutPath;  // cwd/stdout.txt
};

struct PlayerOptions {
    bool keepDisplay = false;  // else DISPLAY and WAYLAND_DISPLAY are removed
    bool chooseAudio = true;   // SDL's dummy audio driver; else the player picks its own
    long fileSizeLimit = 0;    // bytes any file may grow to (RLIMIT_FSIZE); 0 none
};

// Starts the player in cwd with args.
Child StartPlayer(const PlayerEnv& env, const std::string& cwd, const std::vector<std::string>& args,
                  const PlayerOptions& options = {});
// Exit code (128 + the signal for a killed child), or -1 when the child did
// not end within the time (it is killed).
int WaitPlayer(const Child& child, int timeoutMs);
int RunPlayer(const PlayerEnv& env, const std::string& cwd, const std::vector<std::string>& args,
              const PlayerOptions& options = {}, int timeoutMs = 60000);
bool WaitForFile(const std::string& path, int timeoutMs);

} // namespace varneth::test
