/*
 * Runs the built varneth binary as a forked child. The child gets its own runtime and settings
 * directories, and its stdout and stderr go to files in its working directory. PlayerEnv creates
 * the scratch directories, StartPlayer forks and execs, and WaitPlayer polls the child to an exit
 * code or kills it at the deadline. RunPlayer chains the last two. A Child from StartPlayer must
 * reach WaitPlayer so the process is reaped.
 */
#include "support/player_process.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace varneth::test {

namespace fs = std::filesystem;

PlayerEnv::PlayerEnv()
{
    fs::create_directories(runtime);
    fs::create_directories(config);
    fs::create_directories(work);
    // Owner-only access, the mode the XDG base directory spec expects for XDG_RUNTIME_DIR.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
}

Child StartPlayer(const PlayerEnv& env, const std::string& cwd, const std::vector<std::string>& args,
                  const PlayerOptions& options)
{
    Child child;
    // The paths are set before the fork so the caller knows where output lands, though only the
    // child opens them.
    child.stderrPath = cwd + "/stderr.txt";
    child.stdoutPath = cwd + "/stdout.txt";
    const std::string binary = VARNETH_BINARY_DIR "/varneth";
    child.pid = fork();
    if (child.pid == 0) {
        // Exit 126 when cwd cannot be entered, distinct from 127 when exec fails, so the two show
        // apart in WaitPlayer's result.
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int err = open(child.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // If the open fails, the child keeps the test's own stderr.
        if (err >= 0) dup2(err, 2);
        const int out = open(child.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
        setenv("XDG_RUNTIME_DIR", env.runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", env.config.c_str(), 1);
        if (options.chooseAudio) {
            setenv("SDL_AUDIODRIVER", "dummy", 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
        if (options.keepDisplay) {
            unsetenv("SDL_VIDEODRIVER");  // the test's own off-screen choice is not the player's
        } else {
            // With both variables removed, the player has no display to reach.
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        if (options.fileSizeLimit > 0) {
            // Soft and hard limits are equal. A write past them raises SIGXFSZ, which by default
            // ends the child, and WaitPlayer then reports 128 plus that signal.
            const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        // argv[0] is the binary path and the args follow. execv needs the trailing nullptr.
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the parent's atexit handlers and does not
        // flush its copied stdio buffers a second time.
        _exit(127);
    }
    return child;
}

int WaitPlayer(const Child& child, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child.pid, &status, WNOHANG);
        // For example, a child killed by SIGSEGV (11) gives 139.
        if (done == child.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > end) {
            kill(child.pid, SIGKILL);
            // The blocking wait after SIGKILL reaps the child so no zombie remains.
            waitpid(child.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int RunPlayer(const PlayerEnv& env, const std::string& cwd, const std::vector<std::string>& args,
              const PlayerOptions& options, int timeoutMs)
{
    return WaitPlayer(StartPlayer(env, cwd, args, options), timeoutMs);
}

bool WaitForFile(const std::string& path, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!fs::exists(path)) {
        // The deadline is checked only after the existence test, so a file that appears by then
        // still counts.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace varneth::test
