/*
 * Starts and watches child processes for whole-process tests. ForkChild forks and, in the child
 * only, Prepare sets the working folder, output, input, environment and limits. StartChild then
 * execs the program, and WaitChild polls until the child ends or its hang limit passes, collecting
 * peak memory and elapsed time. RunChild joins the two, and StatusText turns the combined status
 * code into text for reports.
 */
#include "support/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VARNETH_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNETH_TEST_ASAN 1
#endif
#endif

namespace varneth::test {

namespace {

namespace fs = std::filesystem;

// The player needs under 1 GiB of address space; a damaged count that asks
// for gigabytes then fails its allocation instead of taking the machine's
// memory. Sanitizer builds reserve terabytes of shadow memory and cannot
// have a limit.
constexpr rlim_t kAddressSpace = 4ull << 30;

void Prepare(const ChildOptions& options)
{
    // A child that cannot enter its folder ends with 126, which keeps it apart from the 127 of a
    // failed exec.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    if (!options.output.empty()) {
        const int out = open(options.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
            close(out);
        }
    }
    // Reading from /dev/null gives a child end of file at once, so it does not wait on the
    // terminal.
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) dup2(none, 0);
    if (!options.runtime.empty()) {
        setenv("XDG_RUNTIME_DIR", options.runtime.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (options.runtime + "/config").c_str(), 1);
    }
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const char* asan = getenv("ASAN_OPTIONS");
    // Each option string is appended to any value already set, so settings from the test's own
    // environment are kept.
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":abort_on_error=1:max_allocation_size=3221225472").c_str(), 1);
    const char* ubsan = getenv("UBSAN_OPTIONS");
    setenv("UBSAN_OPTIONS", (std::string(ubsan ? ubsan : "") + ":halt_on_error=1:abort_on_error=1").c_str(), 1);
    // Applied after the defaults above, so a test can replace SDL_AUDIODRIVER or set a removed
    // variable such as DISPLAY again.
    for (const auto& [name, value] : options.environment) {
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    if (options.fileSizeLimit > 0) {
        struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
#ifndef VARNETH_TEST_ASAN
    if (options.limitAddressSpace) {
        struct rlimit limit = {kAddressSpace, kAddressSpace};
        setrlimit(RLIMIT_AS, &limit);
    }
#endif
}

} // namespace

void MakeRuntimeFolder(const std::string& runtime)
{
    std::error_code ec;
    fs::create_directories(runtime + "/config", ec);
    // Errors are ignored. The replace mode leaves only the owner's read, write and search bits on
    // the runtime folder.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace, ec);
}

pid_t ForkChild(const ChildOptions& options)
{
    // Buffered parent output is flushed first; otherwise the child would inherit a copy of the
    // buffer and write the same text a second time.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) Prepare(options);
    return pid;
}

pid_t StartChild(const std::vector<std::string>& args, const ChildOptions& options)
{
    const pid_t pid = ForkChild(options);
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv takes args[0] as a path and does no PATH search. It returns only on failure, and
        // the child then ends with 127.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

ChildResult WaitChild(pid_t pid, int hangSeconds)
{
    ChildResult result;
    if (pid < 0) return result;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(hangSeconds);
    for (;;) {
        int status = 0;
        struct rusage usage = {};
        // WNOHANG returns at once, so the loop can test the hang deadline between tries, 10 ms
        // apart.
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            // A signal is folded into the same int as exit codes. For example, a child ended by
            // signal 11 gives 139, and StatusText turns that back into the signal number.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            result.maxResidentKb = usage.ru_maxrss;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() > end) {
            // The blocking wait after SIGKILL reaps the child, so no zombie is left, and it fills
            // usage with the killed child's peak memory.
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            result.status = -1;
            result.maxResidentKb = usage.ru_maxrss;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Time runs from the first poll to the end of waiting, so a hang's time includes the kill.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

ChildResult RunChild(const std::vector<std::string>& args, const ChildOptions& options, int hangSeconds)
{
    return WaitChild(StartChild(args, options), hangSeconds);
}

bool SanitizerBuild()
{
#ifdef VARNETH_TEST_ASAN
    return true;
#else
    return false;
#endif
}

std::string StatusText(int status)
{
    if (status == -1) return "HANG";
    // For example, 134 becomes "CRASH (signal 6)".
    if (status >= 128) return "CRASH (signal " + std::to_string(status - 128) + ")";
    return "exit " + std::to_string(status);
}

} // namespace varneth::test
