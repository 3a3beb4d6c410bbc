// The player: the real `varneth` binary (second copy, install directory,
// headless capture, no display, command line), and the main loop run
// in-process on an off-screen window with injected SDL events.
#include "application/command_line.h"
#include "config/engine_config.h"
#include "application/main_loop.h"
#include "scene/scene_manager.h"
#include "platform/audio_output.h"
#include "platform/app_window.h"
#include "platform/gl_device.h"
#include "platform/instance_lock.h"
#include "platform/keyboard_mouse.h"
#include "platform/process_signals.h"
#include "platform/timer.h"
#include "image/bmp_writer.h"
#include "support/player_process.h"
#include "support/input_events.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cerrno>
#include <dlfcn.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

using test::Child;
using test::PlayerEnv;
using test::PlayerOptions;
using test::RunPlayer;
using test::StartPlayer;
using test::WaitForFile;
using test::WaitPlayer;

// Letterbox bars off, so that the whole picture shows the background. The
// clear takes each colour byte / 256: channels below 128 come back exactly.
// The production needs a scene.ini: an empty one unless there is one.
void WriteEngineIni(const std::string& dataRoot, int width, int height, int background)
{
    test::WriteFile(dataRoot + "/data/scripts/engine.ini",
                    "SetScreenMode(false, " + std::to_string(width) + ", " + std::to_string(height) +
                        ", 32, 16, 0, false, false)\r\nSetFogging(true, false, " + std::to_string(background) +
                        ", 0, 1.0)\r\n");
    if (!fs::exists(dataRoot + "/data/scripts/scene.ini")) test::WriteFile(dataRoot + "/data/scripts/scene.ini", "");
}

struct Bmp {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    // Blue, green, red of a pixel, y counted from the top of the picture.
    uint32_t Pixel(int x, int y) const
    {
        const size_t row = static_cast<size_t>(BmpRowSize(width));
        const uint8_t* p = &bytes[54 + row * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3];
        return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    }
};

Bmp ReadBmp(const std::string& path)
{
    Bmp bmp;
    bmp.bytes = test::ReadFileBytes(path);
    if (bmp.bytes.size() < 54) return bmp;
    memcpy(&bmp.width, &bmp.bytes[18], 4);
    memcpy(&bmp.height, &bmp.bytes[22], 4);
    return bmp;
}

// A solid 64 x 64 picture in 0xRRGGBB, for the heads-up display's bar images.
void WriteSolidBmp(const std::string& path, uint32_t colour)
{
    std::vector<uint8_t> rgba(64 * 64 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(colour >> 16);
        rgba[i + 1] = static_cast<uint8_t>(colour >> 8);
        rgba[i + 2] = static_cast<uint8_t>(colour);
        rgba[i + 3] = 255;
    }
    ASSERT_TRUE(WriteBMP(path.c_str(), rgba.data(), 64, 64, true));
}

TEST(Player, HeadlessCaptureWritesNumberedFramesOfTheConfiguredSize)
{
    PlayerEnv env;
    constexpr uint32_t kBackground = 0x336655;
    constexpr uint32_t kTop = 0x7f0000;
    constexpr uint32_t kBottom = 0x00007f;
    // Letterbox bars on, with a red image on the top bar and a blue one on
    // the bottom bar: a picture flipped upside down shows at once.
    test::WriteFile(env.work + "/data/scripts/engine.ini",
                    "SetScreenMode(false, 320, 240, 32, 16, 0, true, false)\r\n"
                    "SetFogging(true, false, " + std::to_string(kBackground) + ", 0, 1.0)\r\n");
    test::WriteFile(env.work + "/data/scripts/scene.ini", "SetHUD(\"\", \"top.bmp\", \"bottom.bmp\", \"\")\r\n");
    WriteSolidBmp(env.work + "/top.bmp", kTop);
    WriteSolidBmp(env.work + "/bottom.bmp", kBottom);
    ASSERT_EQ(RunPlayer(env, env.work, {"--headless", "--capture", "--frames", "3"}), 0)
        << test::ReadFileText(env.work + "/stderr.txt");
    for (int i = 0; i < 3; ++i) {
        const Bmp shot = ReadBmp(env.work + "/screenshots/shot" + std::to_string(i) + ".bmp");
        ASSERT_EQ(shot.width, 320) << i;
        ASSERT_EQ(shot.height, 240) << i;
        ASSERT_EQ(shot.bytes.size(), static_cast<size_t>(54 + BmpRowSize(320) * 240));
        EXPECT_EQ(shot.Pixel(0, 0), kTop) << i;
        EXPECT_EQ(shot.Pixel(319, 10), kTop) << i;
        EXPECT_EQ(shot.Pixel(160, 120), kBackground) << i;
        EXPECT_EQ(shot.Pixel(0, 239), kBottom) << i;
        EXPECT_EQ(shot.Pixel(319, 229), kBottom) << i;
    }
    EXPECT_FALSE(fs::exists(env.work + "/screenshots/shot3.bmp"));

    // A second run keeps the first run's pictures and numbers on after the
    // highest of them, never into a gap, and says where it began.
    fs::remove(env.work + "/screenshots/shot1.bmp");
    ASSERT_EQ(RunPlayer(env, env.work, {"--headless", "--capture", "--frames", "2"}), 0);
    EXPECT_FALSE(fs::exists(env.work + "/screenshots/shot1.bmp"));
    EXPECT_TRUE(fs::exists(env.work + "/screenshots/shot3.bmp"));
    EXPECT_TRUE(fs::exists(env.work + "/screenshots/shot4.bmp"));
    EXPECT_FALSE(fs::exists(env.work + "/screenshots/shot5.bmp"));
    EXPECT_EQ(test::ReadFileText(env.work + "/stderr.txt"), "varneth: saving pictures from screenshots/shot3.bmp on\n");
}

// What a run cannot do without ends it with exit code 1 and a line naming
// the file; what it can do without it only reports.
TEST(Player, MissingFilesEndTheRunWithTheirNames)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string engineIni;
        bool sceneIni;
        int exitCode;
        const char* stderrHas;
    } cases[] = {
        {"viewer object missing", {"--headless", "--frames", "1", "nosuch.fob"}, "", true, 1, "nosuch.fob"},
        {"viewer object missing, no scene.ini either", {"--headless", "--frames", "1", "nosuch.fob"}, "", false, 1,
         "nosuch.fob"},
        {"scene.ini missing", {"--headless", "--frames", "1"}, "", false, 1, "data/scripts/scene.ini"},
        {"setup.ini missing while the menu is on", {"--headless", "--frames", "1"}, "SetMenu(true, 64, 48)\r\n", true,
         1, "data/scripts/setup.ini"},
        {"engine.ini and specialfx.ini are optional", {"--headless", "--frames", "1"}, "", true, 0, ""},
    };
    for (const Case& c : cases) {
        PlayerEnv env;
        if (!c.engineIni.empty()) test::WriteFile(env.work + "/data/scripts/engine.ini", c.engineIni);
        if (c.sceneIni) test::WriteFile(env.work + "/data/scripts/scene.ini", "");
        EXPECT_EQ(RunPlayer(env, env.work, c.args), c.exitCode) << c.what;
        const std::string err = test::ReadFileText(env.work + "/stderr.txt");
        if (c.stderrHas[0]) {
            // Without a language file the message is its key and its file.
            EXPECT_EQ(err.rfind("varneth: error: ", 0), 0u) << c.what << "\n" << err;
            EXPECT_NE(err.find(c.stderrHas), std::string::npos) << c.what << "\n" << err;
        } else {
            EXPECT_EQ(err, "") << c.what;
        }
        EXPECT_FALSE(fs::exists(env.work + "/screenshots")) << c.what;
    }
}

// With the setup menu on, a run nobody can click (headless: a run, a
// capture, an export) takes the menu's current choices and goes on instead
// of waiting for a click for ever.
TEST(Player, HeadlessRunsPassTheSetupMenuWithItsChoices)
{
    PlayerEnv env;
    // Shadows preselected: the menu's choice asks for a stencil buffer,
    // which engine.ini alone does not.
    test::WriteFile(env.work + "/data/scripts/engine.ini",
                    "SetScreenMode(false, 64, 48, 32, 16, 0, false, false)\r\nSetMenu(true, 64, 48)\r\n");
    test::WriteFile(env.work + "/data/scripts/setup.ini",
                    "AddRadioGroup(1020, 0)\r\nAddButton(1021, 1, 1020)\r\nAddButton(1022, 1, 1020)\r\n"
                    "AddButton(1050, 0, -1)\r\nAddButton(1051, 0, -1)\r\n");
    test::WriteFile(env.work + "/data/scripts/scene.ini", "SetEnd(0.2)\r\n");
    const std::vector<std::string> runs[] = {
        {"--headless", "--frames", "1"},
        {"--headless", "--capture", "--frames", "2"},
        {"--export", "menu.mp4", "--fps", "25"},
    };
    for (const auto& args : runs) {
        EXPECT_EQ(RunPlayer(env, env.work, args, {}, 30000), 0)
            << args[0] << " " << args[1] << ": " << test::ReadFileText(env.work + "/stderr.txt");
        // The shadows' 32-bit depth buffer is not offered: the first window
        // fails and the 24-bit one is made. That is no error to report.
        const std::string err = test::ReadFileText(env.work + "/stderr.txt");
        EXPECT_EQ(err.find("error"), std::string::npos) << args[0] << ": " << err;
    }
    const Bmp shot = ReadBmp(env.work + "/screenshots/shot1.bmp");
    EXPECT_EQ(shot.width, 64);
    EXPECT_EQ(shot.height, 48);
    EXPECT_TRUE(fs::exists(env.work + "/menu.mp4"));
}

// A typo in scene.ini reaches stderr once, with the file and the line as an
// editor counts it; the lines before it still apply and the run goes on.
TEST(Player, ScriptMistakesReachStderrWithFileAndLine)
{
    PlayerEnv env;
    WriteEngineIni(env.work, 64, 48, 0x102030);
    test::WriteFile(env.work + "/data/scripts/scene.ini",
                    "; scenes\r\nAddSceneSwitch(0, 0.0, -1.0, 0.0)\r\nAddSceneSwitch(1, abc, 0.0, 0.0)\r\n"
                    "\r\nAddSceneSwitsh(2, 2.0, 0.0, 0.0)\r\nAddMusic(\"x.ogg\", 0.0, false)\r\n");
    test::WriteFile(env.work + "/data/languages/language_eng.txt",
                    test::ReadFileText(std::string(VARNETH_SOURCE_DIR) + "/data/languages/language_eng.txt"));
    EXPECT_EQ(RunPlayer(env, env.work, {"--headless", "--frames", "1"}), 0);
    EXPECT_EQ(test::ReadFileText(env.work + "/stderr.txt"),
              "data/scripts/scene.ini:3: error: AddSceneSwitch: parameter 2 is \"abc\" (float expected): the engine "
              "reads 0\n"
              "data/scripts/scene.ini:5: error: Unknown command \"AddSceneSwitsh\": this line and the rest of the "
              "script are ignored\n");
    // --verbose adds the warnings.
    EXPECT_EQ(RunPlayer(env, env.work, {"--headless", "--frames", "1", "--verbose"}), 0);
    const std::string verbose = test::ReadFileText(env.work + "/stderr.txt");
    EXPECT_NE(verbose.find("data/scripts/scene.ini:2: warning: AddSceneSwitch: parameter 3 is -1, not 0 or more: the "
                           "engine uses 0\n"),
              std::string::npos)
        << verbose;
    EXPECT_NE(verbose.find("data/scripts/scene.ini:5: error: Unknown"), std::string::npos);
}

// The lock keeps windowed copies apart; headless runs neither take nor obey
// it, so a capture runs while a window is open, and two captures run at once.
TEST(Player, OnlyWindowedCopiesKeepToOneAtATime)
{
    PlayerEnv env;
    char lockPath[InstanceLock::kPathSize];
    snprintf(lockPath, sizeof lockPath, "%s/varneth-%u.lock", env.runtime.c_str(), static_cast<unsigned>(getuid()));
    InstanceLock windowed;  // stands for a copy playing in a window
    ASSERT_TRUE(windowed.AcquireFile(lockPath));

    // Two headless captures into one folder at the same time: every frame
    // of both is kept, none overwrites another.
    WriteEngineIni(env.work, 64, 48, 0x102030);
    Child first = StartPlayer(env, env.work, {"--headless", "--capture", "--frames", "6"});
    Child second = StartPlayer(env, env.work, {"--headless", "--capture", "--frames", "6"});
    EXPECT_EQ(WaitPlayer(first, 60000), 0);
    EXPECT_EQ(WaitPlayer(second, 60000), 0);
    for (int i = 0; i < 12; ++i) {
        const Bmp shot = ReadBmp(env.work + "/screenshots/shot" + std::to_string(i) + ".bmp");
        EXPECT_EQ(shot.width, 64) << i;
    }
    EXPECT_FALSE(fs::exists(env.work + "/screenshots/shot12.bmp"));

    // A second windowed copy ends at once, with one line saying why.
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (scripts/test.sh starts Xvfb)";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunPlayer(env, env.work, {"--capture", "--frames", "1"}, {.keepDisplay = true}), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string err = test::ReadFileText(env.work + "/stderr.txt");
    EXPECT_NE(err.find("another copy"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(env.work + "/screenshots/shot12.bmp"));
}

// --logwindow feeds a running varneth-logview: the run's error line shows
// there, in the error colour, with its file and line. (The mistake is in the
// last script read, so that no message follows it closely enough to
// overtake it in the one-record channel.)
TEST(Player, LogWindowShowsTheRunsMessagesLive)
{
    const std::string viewer = VARNETH_BINARY_DIR "/varneth-logview";
    if (access(viewer.c_str(), X_OK) != 0) GTEST_SKIP() << "varneth-logview not built";
    PlayerEnv env;
    WriteEngineIni(env.work, 64, 48, 0x102030);
    test::WriteFile(env.work + "/data/scripts/specialfx.ini", "SetGlowSize(1.0)\r\nAddGlo(\"x.bmp\")\r\n");
    const std::string channel = "/varneth-logwindow-test-player-" + std::to_string(getpid());
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t view = fork();
    ASSERT_GE(view, 0);
    if (view == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        execl(viewer.c_str(), viewer.c_str(), "--channel", channel.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    // The viewer makes the channel; the player only opens it.
    const std::string mapping = "/dev/shm" + channel + "-mapping";
    ASSERT_TRUE(WaitForFile(mapping, 10000));
    setenv("VARNETH_LOGWINDOW_CHANNEL", channel.c_str(), 1);
    EXPECT_EQ(RunPlayer(env, env.work, {"--headless", "--frames", "2", "--logwindow"}), 0)
        << test::ReadFileText(env.work + "/stderr.txt");
    unsetenv("VARNETH_LOGWINDOW_CHANNEL");
    // Everything the run logged has been handed over by now (as plain
    // lines: the viewer writes into a pipe, not to a terminal).
    std::string output;
    const std::string expected = "data/scripts/specialfx.ini:2: txt_SyntaxError (AddGlo)\n";
    for (int i = 0; i < 500 && output.find(expected) == std::string::npos; ++i) {
        pollfd p = {pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    kill(view, SIGINT);
    int status = 0;
    waitpid(view, &status, 0);
    close(pipeFds[0]);
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    // The same line reached stderr.
    EXPECT_NE(test::ReadFileText(env.work + "/stderr.txt").find("data/scripts/specialfx.ini:2: error: txt_SyntaxError"),
              std::string::npos);
}

TEST(Player, InstallPathSettingMovesTheWorkingDirectory)
{
    PlayerEnv env;
    const std::string install = env.dir.File("install");
    WriteEngineIni(install, 160, 120, 0x102030);
    test::WriteFile(env.config + "/varneth/settings.ini", "path = " + install + "\n");
    ASSERT_EQ(RunPlayer(env, env.work, {"--headless", "--capture", "--frames", "1"}), 0);
    // engine.ini and the screenshot both resolve against the install directory.
    const Bmp shot = ReadBmp(install + "/screenshots/shot0.bmp");
    EXPECT_EQ(shot.width, 160);
    EXPECT_EQ(shot.height, 120);
    EXPECT_FALSE(fs::exists(env.work + "/screenshots"));
}

TEST(Player, WithoutADisplayItSaysSoInOneLineAndFails)
{
    PlayerEnv env;
    const int code = RunPlayer(env, env.work, {});
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    const std::string err = test::ReadFileText(env.work + "/stderr.txt");
    EXPECT_NE(err.find("--headless"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(fs::exists(env.work + "/screenshots"));
}

// One second of a quiet tone as a 16-bit mono WAV file.
std::string ToneWav()
{
    constexpr uint32_t kRate = 22050;
    constexpr uint32_t kSamples = kRate;
    std::string wav;
    const auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
    const auto u16 = [&wav](uint32_t v) { for (int i = 0; i < 2; ++i) wav.push_back(static_cast<char>(v >> (8 * i))); };
    wav += "RIFF";
    u32(36 + kSamples * 2);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(kSamples * 2);
    for (uint32_t i = 0; i < kSamples; ++i) u16(static_cast<uint16_t>((i / 25) % 2 ? 2000 : -2000));
    return wav;
}

TEST(Player, HeadlessWithoutAnAudioDevicePlaysMusicQuietly)
{
    // The player's runtime directory is the test's own, so only a sound card
    // or a named sound server of this machine could count as an output.
    if (AudioOutputPresent("/dev/snd", nullptr, getenv("PULSE_SERVER"))) {
        GTEST_SKIP() << "this machine has an audio output";
    }
    PlayerEnv env;
    WriteEngineIni(env.work, 160, 120, 0x102030);
    test::WriteFile(env.work + "/tone.wav", ToneWav());
    test::WriteFile(env.work + "/data/scripts/scene.ini", "AddMusic(\"tone.wav\", 0.0, true)\r\n");
    EXPECT_EQ(RunPlayer(env, env.work, {"--headless", "--frames", "5"}, {.keepDisplay = false, .chooseAudio = false}), 0);
    // No audio back end tried and complained: music went to the dummy driver.
    EXPECT_EQ(test::ReadFileText(env.work + "/stderr.txt"), "");
}

TEST(Player, StatsFileHoldsTheStartAndEveryFrame)
{
    PlayerEnv env;
    WriteEngineIni(env.work, 160, 120, 0);
    ASSERT_EQ(RunPlayer(env, env.work, {"--headless", "--frames", "4", "--stats", "times.txt"}), 0)
        << test::ReadFileText(env.work + "/stderr.txt");
    const std::string text = test::ReadFileText(env.work + "/times.txt");
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line[0], '#');
    std::map<std::string, double> summary;
    std::vector<int> frames;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        double value = -1.0;
        words >> key >> value;
        if (isdigit(static_cast<unsigned char>(key[0]))) {
            double cpu = -1.0;
            words >> cpu;
            EXPECT_GT(value, 0.0) << line;
            EXPECT_GE(cpu, 0.0) << line;
            frames.push_back(std::stoi(key));
        } else {
            summary[key] = value;
        }
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(summary["frames"], 4.0);
    EXPECT_GT(summary["start"], 0.0);
    EXPECT_LE(summary["minimum"], summary["average"]);
    EXPECT_LE(summary["average"], summary["maximum"]);
    EXPECT_EQ(summary.count("cpu_average"), 1u);
}

TEST(Player, BadOptionsAreRefusedInOneLine)
{
    const std::vector<std::vector<std::string>> cases = {{"--frames"},    {"--frames", "0"},
                                                         {"--frames", "12x"}, {"--fast"},
                                                         {"--headless", "a.fob", "b.fob"}, {"a.fob", "--headless", "-x"},
                                                         {"--stats"}};
    for (const auto& args : cases) {
        PlayerEnv env;
        EXPECT_EQ(RunPlayer(env, env.work, args), 2) << args[0];
        const std::string said = test::ReadFileText(env.work + "/stderr.txt");
        EXPECT_EQ(said.rfind("varneth: ", 0), 0u) << said;
        EXPECT_NE(said.find("(try varneth --help)\n"), std::string::npos) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
    }
}

TEST(Player, WindowedRunOnTheDisplayEndsAfterItsFrames)
{
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display (scripts/test.sh starts Xvfb)";
    PlayerEnv env;
    WriteEngineIni(env.work, 200, 100, 0x007f00);
    ASSERT_EQ(RunPlayer(env, env.work, {"--capture", "--frames", "2"}, {.keepDisplay = true}), 0)
        << test::ReadFileText(env.work + "/stderr.txt");
    const Bmp shot = ReadBmp(env.work + "/screenshots/shot1.bmp");
    EXPECT_EQ(shot.width, 200);
    EXPECT_EQ(shot.Pixel(100, 50), 0x007f00u);
}

// A few Xlib calls, loaded at run time so that the tests need no X11 link:
// they find the player's window by its process id and send it a key press or
// a window-manager close request, as a desktop would.
struct XClient {
    void* library = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Status (*queryTree)(Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*getWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*setInputFocus)(Display*, Window, int, Time) = nullptr;
    int (*freeData)(void*) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    XErrorHandler previousHandler = nullptr;

    // Windows come and go while the tree is walked (the player makes and
    // drops helper windows as it starts): a request on a window that is
    // already gone fails, which only means "not this one".
    static int IgnoreError(Display*, XErrorEvent*) { return 0; }

    XClient()
    {
        library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(dlsym(library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(library, "XCloseDisplay"));
        queryTree = reinterpret_cast<decltype(queryTree)>(dlsym(library, "XQueryTree"));
        getWindowProperty = reinterpret_cast<decltype(getWindowProperty)>(dlsym(library, "XGetWindowProperty"));
        internAtom = reinterpret_cast<decltype(internAtom)>(dlsym(library, "XInternAtom"));
        sendEvent = reinterpret_cast<decltype(sendEvent)>(dlsym(library, "XSendEvent"));
        keysymToKeycode = reinterpret_cast<decltype(keysymToKeycode)>(dlsym(library, "XKeysymToKeycode"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(library, "XFlush"));
        setInputFocus = reinterpret_cast<decltype(setInputFocus)>(dlsym(library, "XSetInputFocus"));
        freeData = reinterpret_cast<decltype(freeData)>(dlsym(library, "XFree"));
        setErrorHandler = reinterpret_cast<decltype(setErrorHandler)>(dlsym(library, "XSetErrorHandler"));
        if (openDisplay && closeDisplay && queryTree && getWindowProperty && internAtom && sendEvent &&
            keysymToKeycode && flush && setInputFocus && freeData && setErrorHandler) {
            display = openDisplay(nullptr);
            if (display) previousHandler = setErrorHandler(IgnoreError);
        }
    }
    ~XClient()
    {
        if (display) {
            closeDisplay(display);
            setErrorHandler(previousHandler);
        }
        if (library) dlclose(library);
    }

    // The top-level window whose _NET_WM_PID is pid, or 0.
    Window FindWindow(pid_t pid)
    {
        return FindTopLevel(internAtom(display, "_NET_WM_PID", False), XA_CARDINAL,
                            [pid](const unsigned char* data, unsigned long items, int format) {
                                return items == 1 && format == 32 &&
                                       static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data)) == pid;
                            });
    }

    // The top-level window titled name (WM_NAME, Latin-1 or UTF-8), or 0.
    Window FindWindowNamed(const std::string& name)
    {
        return FindTopLevel(XA_WM_NAME, AnyPropertyType, [&name](const unsigned char* data, unsigned long items, int format) {
            return format == 8 && std::string(reinterpret_cast<const char*>(data), items) == name;
        });
    }

    // The first top-level window whose property (of type) matches.
    Window FindTopLevel(Atom property, Atom propertyType,
                        const std::function<bool(const unsigned char*, unsigned long, int)>& matches)
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (!queryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (getWindowProperty(display, children[i], property, 0, 64, False, propertyType, &type, &format,
                                  &items, &after, &data) == Success &&
                data) {
                if (matches(data, items, format)) found = children[i];
                freeData(data);
            }
        }
        if (children) freeData(children);
        return found;
    }

    void PressKey(Window window, KeySym key)
    {
        // Without a window manager the focus follows the pointer, which other
        // tests' windows may hold: give it to the player, which only reads
        // keys while active.
        setInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XEvent event = {};
        event.xkey.type = KeyPress;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.same_screen = True;
        event.xkey.keycode = keysymToKeycode(display, key);
        sendEvent(display, window, True, KeyPressMask, &event);
        flush(display);
    }

    // A press and its release, as a keyboard sends them.
    void TapKey(Window window, KeySym key)
    {
        setInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XEvent event = {};
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.same_screen = True;
        event.xkey.keycode = keysymToKeycode(display, key);
        event.xkey.type = KeyPress;
        sendEvent(display, window, True, KeyPressMask, &event);
        event.xkey.type = KeyRelease;
        sendEvent(display, window, True, KeyReleaseMask, &event);
        flush(display);
    }

    void RequestClose(Window window)
    {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        sendEvent(display, window, False, NoEventMask, &event);
        flush(display);
    }
};

TEST(Player, EscapeAndWindowCloseEndTheWindowedPlayer)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    XClient x;
    if (!x.display) GTEST_SKIP() << "cannot reach the X display";
    for (int closeRequest = 0; closeRequest < 2; ++closeRequest) {
        PlayerEnv env;
        WriteEngineIni(env.work, 160, 120, 0x204080);
        Child player = StartPlayer(env, env.work, {}, {.keepDisplay = true});
        Window window = 0;
        for (int i = 0; i < 1500 && !window; ++i) {
            window = x.FindWindow(player.pid);
            if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(window, 0u) << "no window; " << test::ReadFileText(env.work + "/stderr.txt");
        // The player runs until told to stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        ASSERT_EQ(waitpid(player.pid, &status, WNOHANG), 0);
        // Sent again every half second while the player runs: a window that
        // is still settling (focus arriving after the event, on a loaded
        // machine) drops the keyboard state it had.
        int exitCode = -1;
        for (int attempt = 0; attempt < 40 && exitCode < 0; ++attempt) {
            if (closeRequest) {
                x.RequestClose(window);
            } else {
                x.PressKey(window, XK_Escape);  // pressed and never released: held
            }
            for (int i = 0; i < 50; ++i) {
                if (waitpid(player.pid, &status, WNOHANG) == player.pid) {
                    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (exitCode < 0) exitCode = WaitPlayer(player, 0);
        EXPECT_EQ(exitCode, 0) << (closeRequest ? "close" : "Escape");
    }
}

// Started as from the desktop (a window asked for, stderr not a terminal), a
// player that cannot start says why in a message box as well as on stderr;
// the box goes with Escape and the player ends with its failure.
TEST(Player, FailedStartWithoutATerminalShowsAMessageBox)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    XClient x;
    if (!x.display) GTEST_SKIP() << "cannot reach the X display";
    PlayerEnv env;  // an empty folder: no scene.ini
    Child player = StartPlayer(env, env.work, {}, {.keepDisplay = true});
    Window box = 0;
    for (int i = 0; i < 1500 && !box; ++i) {
        box = x.FindWindowNamed("Varneth");
        if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(box, 0u) << "no message box; " << test::ReadFileText(env.work + "/stderr.txt");
    int status = 0;
    EXPECT_EQ(waitpid(player.pid, &status, WNOHANG), 0) << "the player waits for the box";
    int exitCode = -1;
    for (int attempt = 0; attempt < 20 && exitCode < 0; ++attempt) {
        x.TapKey(box, XK_Escape);
        for (int i = 0; i < 50 && exitCode < 0; ++i) {
            if (waitpid(player.pid, &status, WNOHANG) == player.pid) {
                exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    if (exitCode < 0) exitCode = WaitPlayer(player, 0);
    EXPECT_EQ(exitCode, 1);
    EXPECT_NE(test::ReadFileText(env.work + "/stderr.txt").find("data/scripts/scene.ini"), std::string::npos);
}

TEST(AppWindowOnDisplay, WindowedClientAreaIsExactlyTheRequestedSize)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
    const char* driver = getenv("SDL_VIDEODRIVER");
    const std::string previous = driver ? driver : "";
    unsetenv("SDL_VIDEODRIVER");
    {
        GLDevice::RequestPixelFormat(16, 16, 0);
        AppWindow window("Varneth-Engine", 0, 0, 800, 600, false);
        ASSERT_NE(window.Handle(), nullptr) << SDL_GetError();
        GLDevice device(window.Handle(), 800, 600, 16, 16, 0, false, true);
        ASSERT_TRUE(device.HasContext());
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(window.Handle(), &width, &height);
        EXPECT_EQ(width, 800);
        EXPECT_EQ(height, 600);
        const Uint32 flags = SDL_GetWindowFlags(window.Handle());
        EXPECT_FALSE(flags & SDL_WINDOW_RESIZABLE);
        EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
        EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
        EXPECT_TRUE(window.IsActive());  // active from creation
        EXPECT_FALSE(window.PumpMessages());
    }
    if (!previous.empty()) setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
}

TEST(CommandLine, ObjectNameLosesOnlySurroundingQuotes)
{
    struct Case {
        const char* arg;
        const char* name;
    };
    const Case cases[] = {
        {"data/objects/ship.fob", "data/objects/ship.fob"},
        {"\"data/objects/ship.fob\"", "data/objects/ship.fob"},
        {"\"half quoted.fob", "\"half quoted.fob"},
        {"\"\"", ""},
        {"\"", "\""},
    };
    for (const Case& c : cases) {
        CommandLine line;
        char* argv[] = {const_cast<char*>("varneth"), const_cast<char*>("--capture"), const_cast<char*>(c.arg)};
        ASSERT_TRUE(line.Parse(3, argv)) << c.arg;
        EXPECT_STREQ(line.objectName, c.name);
        EXPECT_TRUE(line.capture);
    }
    CommandLine tooLong;
    const std::string name(CommandLine::kNameSize, 'x');
    char* argv[] = {const_cast<char*>("varneth"), const_cast<char*>(name.c_str())};
    EXPECT_FALSE(tooLong.Parse(2, argv));
    EXPECT_EQ(tooLong.exitCode, 2);
}

TEST(CommandLine, OptionsStandBeforeOrAfterTheObjectFile)
{
    struct Case {
        std::vector<std::string> words;
        const char* name;
        bool headless;
        int frames;
    };
    const Case cases[] = {
        {{"garden.fob", "--headless"}, "garden.fob", true, 0},
        {{"--frames", "5", "garden.fob", "--headless"}, "garden.fob", true, 5},
        {{"--frames=7", "--headless"}, "", true, 7},
        {{"--headless", "--", "-h"}, "-h", true, 0},  // a file really called "-h"
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "varneth");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        CommandLine line;
        ASSERT_TRUE(line.Parse(static_cast<int>(argv.size()), argv.data())) << c.words[0] << " " << line.error;
        EXPECT_STREQ(line.objectName, c.name);
        EXPECT_EQ(line.headless, c.headless);
        EXPECT_EQ(line.frames, c.frames);
    }
}

// "-h" is help, never an object called "-h" that the player would look for
// while playing on and on.
TEST(Player, HelpEndsAtOnceWhereverItStands)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "-h"}, std::vector<std::string>{"garden.fob", "--help", "--headless"}}) {
        PlayerEnv env;
        EXPECT_EQ(WaitPlayer(StartPlayer(env, env.work, args), 10000), 0) << args[1];
        EXPECT_EQ(test::ReadFileText(env.work + "/stderr.txt"), "");
        EXPECT_FALSE(fs::exists(env.work + "/screenshots"));
    }
}

TEST(CommandLine, ExportOptionsAreCheckedTogether)
{
    struct Case {
        std::vector<const char*> args;
        bool ok;
        const char* says;  // part of the error, when refused
    };
    const Case cases[] = {
        {{"--export", "a.mp4"}, true, ""},
        {{"--export", "a.mkv", "--size", "1920x1080", "--fps", "30", "--from", "1.5", "--to", "9", "--crf", "0"}, true, ""},
        {{"--print-span", "--fps", "24"}, true, ""},
        {{"--export", "a.mp4", "--size", "1920"}, false, "WIDTHxHEIGHT"},
        {{"--export", "a.mp4", "--size", "0x10"}, false, "WIDTHxHEIGHT"},
        {{"--export", "a.mp4", "--fps", "0"}, false, "--fps needs"},
        {{"--export", "a.mp4", "--from", "-1"}, false, "--from needs seconds"},
        {{"--export", "a.mp4", "--to", "nan"}, false, "--to needs seconds"},
        {{"--export", "a.mp4", "--from", "3", "--to", "3"}, false, "--to must come after --from"},
        {{"--export", "a.mp4", "--crf", "64"}, false, "--crf needs"},
        {{"--export"}, false, "--export needs a value"},
        {{"--export", "a.mp4", "--frames", "10"}, false, "leave out --frames"},
        {{"--export", "a.mp4", "--print-span"}, false, "give one of them"},
        {{"--export", "a.mp4", "ship.fob"}, false, "not the object \"ship.fob\""},
        {{"--size", "64x64"}, false, "--size is an export option"},
        {{"--export", "a.mp4", "--start", "30"}, false, "not at --start"},
        {{"--export", "a.mp4", "--watch"}, false, "not in an export"},
        {{"--export", "a.mp4", "--stats", "times.txt"}, false, "not of an export"},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("varneth")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        CommandLine line;
        EXPECT_EQ(line.Parse(static_cast<int>(argv.size()), argv.data()), c.ok) << c.args[0] << " " << line.error;
        if (!c.ok) {
            EXPECT_NE(std::string(line.error).find(c.says), std::string::npos) << line.error;
        }
    }
    CommandLine line;
    char* argv[] = {const_cast<char*>("varneth"), const_cast<char*>("--export"), const_cast<char*>("out/a.webm"),
                    const_cast<char*>("--size"), const_cast<char*>("640x360"), const_cast<char*>("--from"),
                    const_cast<char*>("2.25")};
    ASSERT_TRUE(line.Parse(7, argv));
    EXPECT_TRUE(line.Exporting());
    EXPECT_STREQ(line.exportPath, "out/a.webm");
    EXPECT_EQ(line.exportWidth, 640);
    EXPECT_EQ(line.exportHeight, 360);
    EXPECT_EQ(line.fps, CommandLine::kDefaultFps);
    EXPECT_EQ(line.crf, CommandLine::kDefaultCrf);
    EXPECT_DOUBLE_EQ(line.from, 2.25);
    EXPECT_LT(line.to, 0.0) << "no --to: the production's end";
}

// The main loop in this process on an off-screen window: events are
// injected into SDL's queue and reach the loop through the window's pump.
struct MainLoopFixture : ::testing::Test {
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    test::ScratchDir dir;
    AppWindow* window = nullptr;
    GLDevice* device = nullptr;
    Timer timer;
    KeyboardMouse* input = nullptr;
    SceneManager* scene = nullptr;
    MainLoop* loop = nullptr;

    void SetUp() override
    {
        dir.ChangeInto();
        SetConfigDefaults(&gConfig);
        GLDevice::RequestPixelFormat(32, 16, 0);
        window = new AppWindow("Varneth-Engine", 0, 0, kWidth, kHeight, false);
        if (!window->Handle()) GTEST_SKIP() << "no window: " << SDL_GetError();
        device = new GLDevice(window->Handle(), kWidth, kHeight, 32, 16, 0, false, false);
        if (!device->HasContext()) GTEST_SKIP() << "no GL context";
        input = new KeyboardMouse(kWidth, kHeight);
        window->SetInput(input);
        scene = new SceneManager(device, input, kWidth, kHeight, 0, device->HasContext());
        loop = new MainLoop(PlayerDisplay{window, device, &timer, input}, scene);
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        delete loop;
        delete scene;
        delete input;
        delete device;
        delete window;
    }
    void Push(const SDL_Event& event) { SDL_PushEvent(const_cast<SDL_Event*>(&event)); }
    void PushKey(SDL_Keycode key, bool down)
    {
        SDL_Event event = test::KeyEvent(key, down);
        event.key.windowID = SDL_GetWindowID(window->Handle());
        Push(event);
    }
    int Run(int maxFrames) { return loop->Run(maxFrames); }
};

TEST_F(MainLoopFixture, WindowCloseEndsTheLoopOnTheNextPass)
{
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window->Handle());
    Push(close);
    EXPECT_EQ(Run(1000), 1);
    EXPECT_EQ(loop->quitRequested, 1);
}

TEST_F(MainLoopFixture, HeldEscapeEndsTheLoop)
{
    PushKey(SDLK_ESCAPE, true);
    const int frames = Run(100000);
    EXPECT_LT(frames, 100000);
    EXPECT_EQ(loop->quitRequested, 0);
}

TEST_F(MainLoopFixture, CaptureStepsTwentyFiveMillisecondsAndSavesEveryFrame)
{
    loop->captureMode = 1;
    EXPECT_EQ(Run(4), 4);
    // The first frame runs with frame time 0, every later one with 25 ms.
    EXPECT_FLOAT_EQ(scene->DemoTime(), 75.0f);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(fs::exists("screenshots/shot" + std::to_string(i) + ".bmp")) << i;
    EXPECT_FALSE(fs::exists("screenshots/shot4.bmp"));
}

TEST_F(MainLoopFixture, F2SwitchesCaptureAndF1InCaptureAddsNoPicture)
{
    // F2 and F1 pressed together: F2 turns capture on, F1's one picture and
    // the capture picture of the same frame are one file.
    PushKey(SDLK_F2, true);
    PushKey(SDLK_F1, true);
    int frames = 0;
    while (!loop->captureMode && frames < 2000) {
        frames += Run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(loop->captureMode, 1);
    const int before = static_cast<int>(std::distance(fs::directory_iterator("screenshots"), fs::directory_iterator()));
    EXPECT_LE(before, 1);
    EXPECT_EQ(Run(3), 3);
    const int after = static_cast<int>(std::distance(fs::directory_iterator("screenshots"), fs::directory_iterator()));
    EXPECT_EQ(after, before + 3);
}

TEST_F(MainLoopFixture, ProductionEndStopsTheLoopOnceItsFrameIsShown)
{
    // 100 ms at 25 ms a frame: demo times 0, 25, 50, 75 and 100 are shown
    // and saved, then the loop ends by itself.
    loop->captureMode = true;
    scene->SetEnd(0.1f);
    EXPECT_EQ(Run(1000), 5);
    EXPECT_FLOAT_EQ(scene->DemoTime(), 100.0f);
    EXPECT_TRUE(fs::exists("screenshots/shot4.bmp"));
    EXPECT_FALSE(fs::exists("screenshots/shot5.bmp"));
    EXPECT_FALSE(loop->quitRequested);
}

int CountScreenshots()
{
    if (!fs::exists("screenshots")) return 0;
    return static_cast<int>(std::distance(fs::directory_iterator("screenshots"), fs::directory_iterator()));
}

TEST_F(MainLoopFixture, F1SavesOnePicturePerPress)
{
    PushKey(SDLK_F1, true);  // pressed and held
    int frames = 0;
    while (CountScreenshots() == 0 && frames < 2000) {
        frames += Run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(CountScreenshots(), 1);
    // Held through several frames: still the one picture.
    for (int i = 0; i < 5; ++i) {
        Run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(CountScreenshots(), 1);
    EXPECT_EQ(loop->captureMode, 0);
}

// Presses 1 ms long, all pushed before a frame reads them: ten F1 presses
// are ten pictures (one a frame), and a quick Escape ends the loop after them.
TEST_F(MainLoopFixture, QuickPressesAreNeverLost)
{
    for (int i = 0; i < 10; ++i) {
        PushKey(SDLK_F1, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PushKey(SDLK_F1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int frame = 0; frame < 12; ++frame) Run(1);
    EXPECT_EQ(CountScreenshots(), 10);
    PushKey(SDLK_ESCAPE, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PushKey(SDLK_ESCAPE, false);
    Run(1);  // reads the events
    EXPECT_LT(Run(100000), 100000) << "the quick Escape was lost";
    EXPECT_EQ(CountScreenshots(), 10);
}

TEST_F(MainLoopFixture, InactiveWindowWaitsForAnEventAndTheClockCatchesUp)
{
    // Pass 1 loses the focus in its pump. Pass 2 marks the input inactive
    // and its pump sleeps until an event comes: the focus coming back,
    // 300 ms later. Pass 3 runs with that whole wait as its frame time.
    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.windowID = SDL_GetWindowID(window->Handle());
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    Push(focus);
    constexpr int kWaitMs = 300;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    bool inputWentInactive = false;
    std::thread waker([&] {
        // Pass 2 marks the input inactive just before its pump.
        for (int i = 0; i < 5000 && !inputWentInactive; ++i) {
            inputWentInactive = !input->IsActive();
            if (!inputWentInactive) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitMs));
        SDL_PushEvent(&focus);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(3), 3);
    const auto took = std::chrono::steady_clock::now() - start;
    waker.join();
    EXPECT_TRUE(inputWentInactive);
    EXPECT_GE(took, std::chrono::milliseconds(kWaitMs));
    EXPECT_TRUE(window->IsActive());
    EXPECT_TRUE(input->IsActive());
    // The demo clock caught up by the waiting time in one step.
    EXPECT_GE(scene->DemoTime(), static_cast<float>(kWaitMs) - 1.0f);
}

TEST_F(MainLoopFixture, F1ThreeTimesWritesThreeNumberedPictures)
{
    // Each press is held until its frame has saved the picture, then let go.
    auto frames = [this](int count) {
        for (int i = 0; i < count; ++i) {
            Run(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    for (int i = 0; i < 3; ++i) {
        const std::string shot = "screenshots/shot" + std::to_string(i) + ".bmp";
        PushKey(SDLK_F1, true);
        for (int n = 0; n < 2000 && !fs::exists(shot); ++n) frames(1);
        ASSERT_TRUE(fs::exists(shot)) << shot;
        PushKey(SDLK_F1, false);
        for (int n = 0; n < 2000 && input->IsHeld(kKeyF1); ++n) frames(1);
        ASSERT_FALSE(input->IsHeld(kKeyF1));
    }
    frames(10);
    EXPECT_FALSE(fs::exists("screenshots/shot3.bmp"));
    EXPECT_EQ(loop->captureMode, 0);
}

// Less than one 64 x 48 picture (9270 bytes).
constexpr long kFullDisk = 4000;

TEST_F(MainLoopFixture, F1OnAFullDiskLogsTheErrorAndPlaysOn)
{
    test::TextTableScope texts;
    test::LogCapture log;
    test::FileSizeLimit full(kFullDisk);
    PushKey(SDLK_F1, true);
    for (int frames = 0; frames < 2000 && !log.Contains("Cannot write screenshots/shot0.bmp"); ++frames) {
        Run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(log.Contains("Cannot write screenshots/shot0.bmp: File too large")) << log.Dump();
    EXPECT_EQ(Run(3), 3);
    EXPECT_FALSE(loop->captureFailed);
    // Neither the cut picture nor its part file is left.
    EXPECT_EQ(CountScreenshots(), 0);
}

TEST_F(MainLoopFixture, CaptureOnAFullDiskStopsAtThePictureThatFailed)
{
    test::LogCapture log;
    test::FileSizeLimit full(kFullDisk);
    loop->captureMode = 1;
    EXPECT_EQ(Run(5), 1);
    EXPECT_TRUE(loop->captureFailed);
    EXPECT_EQ(loop->captureError, EFBIG);
    EXPECT_EQ(loop->capturedFrames, 0);
    EXPECT_EQ(CountScreenshots(), 0);
}

TEST_F(MainLoopFixture, StopSignalEndsTheLoopLikeAClose)
{
    {
        ProcessSignals signals;
        raise(SIGTERM);
        EXPECT_EQ(ProcessSignals::StopRequested(), SIGTERM);
        EXPECT_EQ(Run(1000), 1);
        EXPECT_TRUE(loop->quitRequested);
    }
    // The signal is forgotten with the handlers.
    EXPECT_EQ(ProcessSignals::StopRequested(), 0);
}

TEST_F(MainLoopFixture, LoadingPollStopsOnCloseEscapeOrSignal)
{
    PlayerDisplay display{window, device, &timer, input};
    EXPECT_FALSE(PollWhileLoading(&display));
    // Escape held, seen once the keyboard thread has read it.
    PushKey(SDLK_ESCAPE, true);
    bool stop = false;
    for (int i = 0; i < 2000 && !stop; ++i) {
        stop = PollWhileLoading(&display);
        if (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(stop) << "Escape";
    PushKey(SDLK_ESCAPE, false);
    for (int i = 0; i < 2000 && stop; ++i) {
        stop = PollWhileLoading(&display);
        if (stop) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(stop) << "Escape let go";
    {
        ProcessSignals signals;
        raise(SIGINT);
        EXPECT_TRUE(PollWhileLoading(&display)) << "stop signal";
    }
    EXPECT_FALSE(PollWhileLoading(&display));
    // A close request: the window's quit flag stays set.
    SDL_Event close = {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window->Handle());
    Push(close);
    EXPECT_TRUE(PollWhileLoading(&display)) << "close";
    EXPECT_TRUE(PollWhileLoading(&display)) << "close";
}

} // namespace
} // namespace varneth
