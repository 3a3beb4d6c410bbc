// The player as a whole against what can go wrong around it.
//
// Damaged productions: copies of the sample production with one file damaged
// in a seeded way (cut short, bytes flipped, inserted or zeroed, a 32-bit
// value or a script's number set to an extreme) are played by the real
// player, read by the tools and toured through every scene in a child
// process. None of them may crash, hang or run away with memory; each case
// is reproduced from its seed alone.
//
// Faults: a full disk under the capture, no sound device, stop signals
// during loading, playback and capture. The player runs as a child process.
//
// Long runs: the production played ten times over keeps its resident memory
// flat, and (in the sanitizer build) a whole headless run leaks nothing.
// VARNETH_LONG_RUN_SIZE (WIDTHxHEIGHT) and VARNETH_LONG_RUN_STEP_MS make the
// ten passes as large as the production's own size and step.
//
// CI runs kDefaultCases seeds. scripts/robustness.sh runs many more through
// the same test with VARNETH_DAMAGE_CASES (how many), VARNETH_DAMAGE_SEED
// (the first seed), VARNETH_DAMAGE_KEEP (a folder that keeps the copy of
// every failing case), VARNETH_DAMAGE_HANG_SECONDS (the hang limit) and
// VARNETH_DAMAGE_BIN (the folder of the player and tools under test).
#include "image/bmp_writer.h"
#include "support/child_process.h"
#include "support/damaged_production.h"
#include "support/playthrough.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultCases = 24;
constexpr int kDefaultFirstSeed = 1;

int EnvInt(const char* name, int fallback)
{
    const char* value = getenv(name);
    if (!value || !value[0]) return fallback;
    char* end = nullptr;
    const long parsed = strtol(value, &end, 10);
    return end && *end == 0 && parsed > 0 && parsed < 1000000000 ? static_cast<int>(parsed) : fallback;
}

TEST(DamageCase, SameSeedGivesTheSameDamage)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    for (uint64_t seed : {1u, 2u, 77u, 123456u}) {
        const test::DamageCase a = test::MakeDamageCase(source, seed);
        const test::DamageCase b = test::MakeDamageCase(source, seed);
        EXPECT_EQ(a.file, b.file);
        EXPECT_EQ(a.description, b.description);
        EXPECT_TRUE(a.bytes == b.bytes) << a.description;
        EXPECT_FALSE(a.bytes == source.Bytes(a.file)) << "seed " << seed << " left " << a.file << " whole";
    }
}

TEST(DamageCase, EveryKindOfFileAndDamageIsReached)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    std::vector<int> categories(test::kDamageCategoryCount);
    std::vector<int> kinds(test::kDamageKindCount);
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        const test::DamageCase c = test::MakeDamageCase(source, seed);
        ++categories[static_cast<size_t>(c.category)];
        ++kinds[static_cast<size_t>(c.kind)];
    }
    for (int i = 0; i < test::kDamageCategoryCount; ++i)
        EXPECT_GT(categories[static_cast<size_t>(i)], 20) << test::DamageCategoryName(static_cast<test::DamageCategory>(i));
    for (int i = 0; i < test::kDamageKindCount; ++i)
        EXPECT_GT(kinds[static_cast<size_t>(i)], 20) << test::DamageKindName(static_cast<test::DamageKind>(i));
}

TEST(DamagedProduction, SeededDamageNeitherCrashesNorHangs)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    test::DamageRunOptions options;
    options.hangSeconds = EnvInt("VARNETH_DAMAGE_HANG_SECONDS", options.hangSeconds);
    if (const char* keep = getenv("VARNETH_DAMAGE_KEEP")) options.keepFolder = keep;
    const int cases = EnvInt("VARNETH_DAMAGE_CASES", kDefaultCases);
    const int first = EnvInt("VARNETH_DAMAGE_SEED", kDefaultFirstSeed);

    test::ScratchDir work;
    int failures = 0;
    int withError = 0;
    for (int i = 0; i < cases; ++i) {
        const uint64_t seed = static_cast<uint64_t>(first) + static_cast<uint64_t>(i);
        const test::DamageCase damage = test::MakeDamageCase(source, seed);
        const test::DamageOutcome outcome = test::RunDamageCase(source, damage, work.Path(), options);
        if (outcome.errorLines > 0) ++withError;
        printf("%s\n", outcome.summary.c_str());
        fflush(stdout);
        if (!outcome.ok) {
            ++failures;
            ADD_FAILURE() << outcome.summary << "\n" << outcome.detail;
        }
    }
    printf("damaged productions: %d cases from seed %d, %d failed, %d logged an error\n", cases, first, failures,
           withError);
}

// A folder the player runs in, with its own lock and settings folders, and
// a production small enough to start in a moment: an engine.ini of
// kWidth x kHeight without letterbox bars.
struct PlayerRun {
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr int kHangSeconds = 120;
    test::ScratchDir dir;
    std::string work = dir.File("work");
    std::string runtime = dir.File("runtime");
    test::ChildOptions options;

    PlayerRun()
    {
        fs::create_directories(work);
        test::MakeRuntimeFolder(runtime);
        options.cwd = work;
        options.runtime = runtime;
        options.output = work + "/output.txt";
        test::WriteFile(work + "/data/languages/language_eng.txt",
                        test::ReadFileText(VARNETH_SOURCE_DIR "/data/languages/language_eng.txt"));
        test::WriteFile(work + "/data/scripts/engine.ini",
                        "SetScreenMode(false, " + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
                            ", 32, 16, 0, false, false)\r\nSetFogging(true, false, $203040, 0, 1.0)\r\n");
        test::WriteFile(work + "/data/scripts/scene.ini", "");
        test::WriteFile(work + "/data/scripts/specialfx.ini", "");
    }
    std::vector<std::string> Args(const std::vector<std::string>& extra) const
    {
        std::vector<std::string> args = {VARNETH_BINARY_DIR "/varneth", "--headless", "--log"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    int Run(const std::vector<std::string>& extra)
    {
        return test::RunChild(Args(extra), options, kHangSeconds).status;
    }
    pid_t Start(const std::vector<std::string>& extra)
    {
        const pid_t pid = test::StartChild(Args(extra), options);
        if (pid > 0) running.push_back(pid);
        return pid;
    }
    test::ChildResult Wait(pid_t pid)
    {
        running.erase(std::remove(running.begin(), running.end(), pid), running.end());
        return test::WaitChild(pid, kHangSeconds);
    }
    // A player a failed assertion left running is ended with the test.
    ~PlayerRun()
    {
        for (pid_t pid : running) {
            kill(pid, SIGKILL);
            test::WaitChild(pid, kHangSeconds);
        }
    }
    std::vector<pid_t> running;
    std::string Output() const { return test::ReadFileText(options.output); }
    std::string Log() const { return test::ReadFileText(work + "/errorlog.html"); }
    std::string File(const std::string& name) const { return work + "/" + name; }

    // Waits (up to the hang limit) until the log holds text.
    bool WaitForLog(const std::string& text) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool WaitForFile(const std::string& name) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
        while (!fs::exists(File(name))) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Every picture in screenshots/ is a whole file of the run's size, and no
// part file is left; returns how many there are.
int CheckScreenshots(const PlayerRun& run)
{
    const std::string folder = run.File("screenshots");
    if (!fs::exists(folder)) return 0;
    const uintmax_t whole = kBmpHeaderSize + static_cast<uintmax_t>(BmpRowSize(PlayerRun::kWidth)) * PlayerRun::kHeight;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().extension(), ".bmp") << entry.path();
        EXPECT_EQ(entry.file_size(), whole) << entry.path();
        ++count;
    }
    return count;
}

// The log file is closed by the error log's destructor, late in the
// shutdown: a run that wrote its closing lines went through all of it.
bool LogClosed(const PlayerRun& run)
{
    const std::string log = run.Log();
    return log.size() > 9 && log.compare(log.size() - 9, 9, "</html>\r\n") == 0;
}

TEST(PlayerFaults, CaptureOnAFullDiskStopsAndLeavesNoCutPicture)
{
    // Each file may hold fewer bytes than one picture: the first picture of
    // the capture is refused part way, as on a disk that fills up.
    PlayerRun run;
    run.options.fileSizeLimit = 20000;
    EXPECT_EQ(run.Run({"--capture", "--frames", "5"}), 1) << run.Output();
    const std::string out = run.Output();
    EXPECT_NE(out.find("capture stopped after 0 frames: screenshots/shot0.bmp could not be written: File too large"),
              std::string::npos)
        << out;
    EXPECT_EQ(CheckScreenshots(run), 0);
    EXPECT_NE(run.Log().find("Cannot write screenshots/shot0.bmp: File too large"), std::string::npos);
    EXPECT_TRUE(LogClosed(run));

    // With room on the disk the same capture writes its five pictures.
    run.options.fileSizeLimit = 0;
    EXPECT_EQ(run.Run({"--capture", "--frames", "5"}), 0) << run.Output();
    EXPECT_EQ(CheckScreenshots(run), 5);
}

TEST(PlayerFaults, NoSoundDevicePlaysSilentlyWithOneWarning)
{
    PlayerRun run;
    // One second of a quiet 16-bit mono tone.
    std::string wav = "RIFF";
    const auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
    const auto u16 = [&wav](uint32_t v) { for (int i = 0; i < 2; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
    u32(36 + 44100);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(22050);
    u32(44100);
    u16(2);
    u16(16);
    wav += "data";
    u32(44100);
    for (int i = 0; i < 22050; ++i) u16(static_cast<uint16_t>((i / 25) % 2 ? 1000 : -1000));
    test::WriteFile(run.File("tone.wav"), wav);
    test::WriteFile(run.File("data/scripts/scene.ini"), "AddMusic(\"tone.wav\", 0.0, true)\r\n");
    run.options.environment.push_back({"SDL_AUDIODRIVER", "nosuchdriver"});
    EXPECT_EQ(run.Run({"--frames", "5"}), 0) << run.Output();
    const std::string log = run.Log();
    EXPECT_EQ(CountOf(log, "No sound output ("), 1) << log;
    // No error: these folders hold no archive, which is a production of
    // loose files.
    EXPECT_EQ(CountOf(log, "<font color=#ff6060>"), 0) << log;
}

struct SignalCase {
    int signal;
    bool capture;
    int exitCode;
};

TEST(PlayerFaults, StopSignalsEndPlaybackAndCaptureThroughTheShutdown)
{
    const SignalCase cases[] = {
        {SIGINT, false, 0},
        {SIGTERM, false, 0},
        {SIGINT, true, 128 + SIGINT},
        {SIGTERM, true, 128 + SIGTERM},
    };
    for (const SignalCase& c : cases) {
        PlayerRun run;
        const pid_t player = run.Start(c.capture ? std::vector<std::string>{"--capture"} : std::vector<std::string>{});
        // Playing: in capture mode a second picture is there; in playback
        // the loading has reached its last script.
        const bool running = c.capture ? run.WaitForFile("screenshots/shot1.bmp")
                                       : run.WaitForLog("Reading script data/scripts/specialfx.ini");
        ASSERT_TRUE(running) << run.Output();
        kill(player, c.signal);
        const test::ChildResult result = run.Wait(player);
        EXPECT_EQ(result.status, c.exitCode) << strsignal(c.signal) << (c.capture ? " in capture" : "");
        const std::string out = run.Output();
        if (c.capture) {
            EXPECT_NE(out.find(std::string("capture stopped by ") + strsignal(c.signal)), std::string::npos) << out;
            EXPECT_GE(CheckScreenshots(run), 2);
        } else {
            EXPECT_EQ(out, "");
        }
        EXPECT_TRUE(LogClosed(run)) << strsignal(c.signal);
        // The lock went with the player: the next run plays.
        fs::remove(run.File("errorlog.html"));
        EXPECT_EQ(run.Run({"--frames", "1"}), 0);
        EXPECT_TRUE(LogClosed(run));
    }
}

TEST(PlayerFaults, StopSignalWhileLoadingSkipsTheRestOfTheLoading)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    // Ten copies of one of the production's objects, each loaded apart.
    constexpr int kCopies = 10;
    PlayerRun run;
    std::string scene = "SetObjectPath(\"data/objects/\")\r\nSetTexturePath(\"data/textures/\")\r\n";
    for (int i = 0; i < kCopies; ++i) {
        test::WriteFile(run.File("data/objects/copy" + std::to_string(i) + ".fob"), source.Bytes("data/objects/hall.fob"));
        scene += "AddObject(0, \"copy" + std::to_string(i) + ".fob\", 0.0)\r\n";
    }
    for (const auto& [name, bytes] : source.files)
        if (name.rfind("data/textures/", 0) == 0 || name.rfind("data/languages/", 0) == 0) test::WriteFile(run.File(name), bytes);
    test::WriteFile(run.File("data/scripts/scene.ini"), scene);
    const pid_t player = run.Start({});
    ASSERT_TRUE(run.WaitForLog("Loading object data/objects/copy0.fob")) << run.Output();
    kill(player, SIGINT);
    EXPECT_EQ(run.Wait(player).status, 0);
    const std::string log = run.Log();
    EXPECT_NE(log.find("Loading stopped"), std::string::npos) << log;
    EXPECT_LT(CountOf(log, "Loading object data/objects/copy"), kCopies) << log;
    EXPECT_TRUE(LogClosed(run));
}

// A copy of the sample production as the player finds it: the archive and
// the language file beside it.
void WriteProduction(const test::DamageSource& source, const std::string& folder)
{
    for (const char* name : {"invitation.far", "data/languages/language_eng.txt"})
        test::WriteFile(folder + "/" + name, source.Bytes(name));
}

TEST(LongRun, TenPassesKeepResidentMemoryFlat)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    if (test::SanitizerBuild()) GTEST_SKIP() << "the sanitizer's own bookkeeping grows the resident memory";
    PlayerRun run;
    WriteProduction(source, run.work);
    fs::remove(run.File("data/scripts/scene.ini"));
    fs::remove(run.File("data/scripts/specialfx.ini"));
    fs::remove(run.File("data/scripts/engine.ini"));
    test::PlaythroughOptions options;
    options.passes = 10;
    options.width = 160;
    options.height = 120;
    options.stepMs = 250.0f;
    if (const char* size = getenv("VARNETH_LONG_RUN_SIZE")) sscanf(size, "%dx%d", &options.width, &options.height);
    if (const char* step = getenv("VARNETH_LONG_RUN_STEP_MS")) options.stepMs = strtof(step, nullptr);
    ASSERT_GT(options.stepMs, 0.0f);
    const test::PlaythroughResult result = test::PlayThrough(run.options, options, 4 * 3600);
    ASSERT_EQ(result.child.status, 0) << test::StatusText(result.child.status) << "\n" << run.Output();
    ASSERT_EQ(result.residentKb.size(), 10u);
    const long first = result.residentKb.front();
    const long last = result.residentKb.back();
    std::string passes;
    for (long kb : result.residentKb) passes += " " + std::to_string(kb);
    printf("ten passes at %dx%d, %.0f ms steps: resident kB after each pass:%s; growth after the first pass %.2f%%; "
           "peak %ld kB\n",
           options.width, options.height, static_cast<double>(options.stepMs), passes.c_str(),
           100.0 * static_cast<double>(last - first) / static_cast<double>(first), result.child.maxResidentKb);
    EXPECT_LT(static_cast<double>(last - first), 0.02 * static_cast<double>(first)) << passes;
}

TEST(LongRun, WholeHeadlessRunLeaksNothing)
{
    if (!test::SanitizerBuild()) GTEST_SKIP() << "needs the sanitizer build's leak checker";
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    PlayerRun run;
    WriteProduction(source, run.work);
    fs::remove(run.File("data/scripts/scene.ini"));
    fs::remove(run.File("data/scripts/specialfx.ini"));
    fs::remove(run.File("data/scripts/engine.ini"));
    // Mesa's GL libraries keep blocks for the life of the process and are
    // unloaded at the end, before the leak check runs, which would make
    // those blocks look lost. Loaded from the start they stay mapped, and
    // the check sees that they are still held.
    std::string preload = "libglapi.so.0 libEGL_mesa.so.0";
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so",
                               "/usr/lib/dri/swrast_dri.so"}) {
        if (fs::exists(driver)) {
            preload += std::string(" ") + driver;
            break;
        }
    }
    run.options.environment.push_back({"LD_PRELOAD", preload});
    const char* asan = getenv("ASAN_OPTIONS");
    run.options.environment.push_back(
        {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=1:abort_on_error=1:verify_asan_link_order=0"});
    EXPECT_EQ(run.Run({"--frames", "10"}), 0) << run.Output();
    EXPECT_EQ(run.Output().find("LeakSanitizer"), std::string::npos) << run.Output();
}

} // namespace
} // namespace varneth
