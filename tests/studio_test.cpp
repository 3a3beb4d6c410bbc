// The studio (--studio): its transport against the pictures a capture shows,
// the in-place edit of scene.ini's switch times, and the overlay in a real
// window driven by synthetic input.

#include "application/main_loop.h"
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "platform/app_window.h"
#include "platform/gl_api.h"
#include "platform/gl_device.h"
#include "platform/keyboard_mouse.h"
#include "platform/music.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "studio/scene_script_edit.h"
#include "studio/studio.h"
#include "studio/transport.h"
#include "support/gl_test_context.h"
#include "support/input_events.h"
#include "support/player_process.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

// Tests the studio at four levels, from the bottom up. First the in-place edit of switch times, in
// scene.ini text and in the file. Then the transport, run headless, against pictures from a
// capture-like run. Then the overlay in a real window fed with synthetic SDL events. Last, the
// player process run with and without --studio. Each fixture copies the built sample production
// into a scratch folder, puts its own archive in gArchive and resets gConfig, and restores both in
// TearDown. Pictures are read back from the back buffer and compared byte for byte.
const std::string kBuiltProduction = VARNETH_BINARY_DIR "/production";
// The archive key. Both fixtures pass it to OpenArchive.
constexpr const char* kPassword = "bramwick!";

// Tests needing the production skip unless both the packed archive and the loose scene script were
// built.
bool ProductionBuilt()
{
    return fs::exists(kBuiltProduction + "/invitation.far") && fs::exists(kBuiltProduction + "/data/scripts/scene.ini");
}

// Rows come back bottom first, as GL gives them. Pack alignment 1 keeps each row at exactly
// width*4 bytes, so a 256x256 read fills 262144 bytes.
std::vector<uint8_t> ReadBack(int width, int height)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // The back buffer holds the frame just drawn, because every caller reads it before
    // SwapBuffers.
    qgl.ReadBuffer(GL_BACK);
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    qgl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// With VARNETH_STUDIO_PICTURES=DIR the pictures a test looks at are kept
// there as PPM files (bottom row first), to be looked at.
void KeepPicture(const std::string& name, const std::vector<uint8_t>& rgba, int width, int height)
{
    // Nothing is written unless the variable is set, so a normal run leaves no files.
    const char* folder = getenv("VARNETH_STUDIO_PICTURES");
    if (!folder) return;
    std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
    // Binary PPM header, followed by 3 bytes per pixel.
    out << "P6 " << width << " " << height << " 255\n";
    // Walks from the last GL row, which is the top of the picture, down to row 0, because PPM
    // stores the top row first; only RGB is written and alpha is dropped.
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x)
            out.write(reinterpret_cast<const char*>(&rgba[(static_cast<size_t>(y) * width + x) * 4]), 3);
}

// ---------------------------------------------------------------- scene.ini edits

TEST(SceneScriptEdit, MovingASwitchChangesOnlyItsNumber)
{
    // A switch is counted only among uncommented AddSceneSwitch calls. `from` is the time the
    // caller believes the file holds, `to` is the new time, both in seconds, and `after` is the
    // exact whole text expected.
    struct Case {
        const char* name;
        std::string before;
        int index;
        float from;
        float to;
        std::string after;
    };
    // The exponent case works because 4.8e1 reads as 48, which matches `from`; it is then written
    // as 48.016. In the decimals case, 48.00 becomes 47.00 and keeps the text's two places.
    const Case cases[] = {
        {"plain, CRLF", "AddSceneSwitch(0, 0.0, 0.00, 1.50)\r\nAddSceneSwitch(1, 16.0, 0.50, 0.50)\r\n", 1, 16.0f, 16.5f,
         "AddSceneSwitch(0, 0.0, 0.00, 1.50)\r\nAddSceneSwitch(1, 16.5, 0.50, 0.50)\r\n"},
        {"blanks and tabs around the fields", "  AddSceneSwitch( 2 ,\t 12.50 ,1,1)\n", 0, 12.5f, 9.25f,
         "  AddSceneSwitch( 2 ,\t 9.25 ,1,1)\n"},
        {"a comment after it holding a number", "AddSceneSwitch(1, 3.0, 0, 0) ; was 3.0, 4.0\n", 0, 3.0f, 4.125f,
         "AddSceneSwitch(1, 4.125, 0, 0) ; was 3.0, 4.0\n"},
        {"commented-out switches are not counted",
         "; AddSceneSwitch(scene, time, fade out, fade in)\n;AddSceneSwitch(1, 1.0, 0, 0)\nAddSceneSwitch(1, 2.0, 0, 0)\n",
         0, 2.0f, 2.5f,
         "; AddSceneSwitch(scene, time, fade out, fade in)\n;AddSceneSwitch(1, 1.0, 0, 0)\nAddSceneSwitch(1, 2.5, 0, 0)\n"},
        {"other commands and a line without a call in between",
         "AddObject(1, \"a.fob\", 0.0, 3)\nAddSceneSwitch without parentheses, 5.0\nAddSceneSwitch(1, 5, 0, 0)", 0, 5.0f,
         7.0f, "AddObject(1, \"a.fob\", 0.0, 3)\nAddSceneSwitch without parentheses, 5.0\nAddSceneSwitch(1, 7, 0, 0)"},
        {"a longer command name is another command", "AddSceneSwitches(1, 1.0, 0, 0)\nAddSceneSwitch(1, 1.0, 0, 0)\n", 0,
         1.0f, 1.75f, "AddSceneSwitches(1, 1.0, 0, 0)\nAddSceneSwitch(1, 1.75, 0, 0)\n"},
        {"the text's decimals stay, milliseconds kept", "AddSceneSwitch(3, 48.00, 0.5, 0.5)\n", 0, 48.0f, 47.0f,
         "AddSceneSwitch(3, 47.00, 0.5, 0.5)\n"},
        {"an exponent is replaced by plain decimals", "AddSceneSwitch(3, 4.8e1, 0.5, 0.5)\n", 0, 48.0f, 48.016f,
         "AddSceneSwitch(3, 48.016, 0.5, 0.5)\n"},
        {"the third of three, no line end at the file's end",
         "AddSceneSwitch(1,1.0,0,0)\r\nAddSceneSwitch(2,2.0,0,0)\r\nAddSceneSwitch(3,3.0,0,0)", 2, 3.0f, 0.0f,
         "AddSceneSwitch(1,1.0,0,0)\r\nAddSceneSwitch(2,2.0,0,0)\r\nAddSceneSwitch(3,0.0,0,0)"},
    };
    // Each case edits a fresh copy. The zeroed error buffer prints empty if the call wrote no
    // message.
    for (const Case& c : cases) {
        std::string text = c.before;
        char error[SceneScriptEdit::kErrorSize] = {};
        EXPECT_TRUE(SceneScriptEdit::SetSwitchTime(&text, c.index, c.from, c.to, error, sizeof error))
            << c.name << ": " << error;
        // The whole text is compared, so a change to any byte outside the number fails.
        EXPECT_EQ(text, c.after) << c.name;
    }
}

// Each refusal must return false, give a message starting with the expected text, and leave the
// text untouched.
TEST(SceneScriptEdit, RefusesWhatItCannotChangeSafely)
{
    // `error` is a prefix: the real message may go on past it.
    struct Case {
        const char* name;
        std::string text;
        int index;
        float from;
        float to;
        const char* error;
    };
    const Case cases[] = {
        {"no such switch", "AddSceneSwitch(1, 1.0, 0, 0)\n", 1, 1.0f, 2.0f, "no such scene switch"},
        {"the file moved on meanwhile", "AddSceneSwitch(1, 1.0, 0, 0)\nAddSceneSwitch(2, 9.0, 0, 0)\n", 1, 8.0f, 2.0f,
         "line 2: the switch's time in the file is not the one moved"},
        {"the time is not a plain number", "AddSceneSwitch(1, abc, 0, 0)\n", 0, 0.0f, 2.0f,
         "line 1: the switch's time is not a plain number"},
        {"the time is missing", "AddSceneSwitch(1)\n", 0, 0.0f, 2.0f, "line 1: the switch's time is not a plain number"},
        {"a negative time", "AddSceneSwitch(1, 1.0, 0, 0)\n", 0, 1.0f, -1.0f, "a switch time must be 0 or later"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        char error[SceneScriptEdit::kErrorSize] = {};
        // The result is false and the text is still c.text, checked below.
        EXPECT_FALSE(SceneScriptEdit::SetSwitchTime(&text, c.index, c.from, c.to, error, sizeof error)) << c.name;
        // rfind from position 0 can only match at 0, so this is a starts-with test.
        EXPECT_EQ(std::string(error).rfind(c.error, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(text, c.text) << c.name << ": the text changed";
    }
}

// Checks the file variant: every other byte kept, and no path + ".part" left behind, both on
// success and on refusal.
TEST(SceneScriptEdit, FileKeepsEveryOtherByteAndLeavesNoTemporaryFile)
{
    test::ScratchDir dir;
    test::LogCapture log;
    const std::string path = dir.File("scene.ini");
    const std::string head = "; the sample's switches\r\nSetLoading(true)\r\n\r\nAddSceneSwitch(0, 0.0, 0.00, 1.50)\r\n";
    const std::string tail = ", 0.50, 0.50)   ; the garden\r\nAddSceneSwitch(2, 32.0, 0.50, 0.50)\r\nSetEnd(65.0)\r\n";
    test::WriteFile(path, head + "AddSceneSwitch(1, 16.0" + tail);
    // The log is dumped on failure, since the file variant reports through it rather than through
    // a buffer.
    ASSERT_TRUE(SceneScriptEdit::SetSwitchTimeInFile(path.c_str(), 1, 16.0f, 17.35f)) << log.Dump();
    EXPECT_EQ(test::ReadFileText(path), head + "AddSceneSwitch(1, 17.35" + tail);
    EXPECT_FALSE(fs::exists(path + ".part"));
    // A refused move leaves the file as it was, and says where.
    EXPECT_FALSE(SceneScriptEdit::SetSwitchTimeInFile(path.c_str(), 1, 16.0f, 18.0f));
    EXPECT_EQ(test::ReadFileText(path), head + "AddSceneSwitch(1, 17.35" + tail);
    EXPECT_NE(log.Dump().find("scene.ini: line 5:"), std::string::npos) << log.Dump();
}

// ---------------------------------------------------------------- the transport

// The sample production from a folder holding its archive (and, for edits,
// its loose tree), on the headless context.
class StudioPlayback : public ::testing::Test {
protected:
    // Side of the square viewport; it is also set as gConfig's screen size.
    static constexpr int kSize = 256;
    // Order matters here. The archive is copied in, then the test changes into the folder so the
    // relative name opens. gArchive is swapped before OpenArchive. The defaults are reset before
    // engine.ini is applied, and the size is overwritten last.
    void SetUp() override
    {
        if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
        // The GL context is checked before any qgl call, so a machine without GL skips instead of
        // failing.
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        qgl.MatrixMode(GL_PROJECTION);
        qgl.LoadIdentity();
        qgl.Viewport(0, 0, kSize, kSize);
        // Only the archive is copied; a test that edits copies the loose tree itself.
        fs::copy_file(kBuiltProduction + "/invitation.far", dir.File("invitation.far"));
        dir.ChangeInto();
        // Saved so TearDown can put back whatever archive was global before.
        previousArchive = gArchive;
        gArchive = &archive;
        ASSERT_TRUE(archive.OpenArchive("invitation.far", kPassword));
        SetConfigDefaults(&gConfig);
        ASSERT_TRUE(ApplyEngineScript(&gConfig, "data/scripts/engine.ini")) << log.Dump();
        gConfig.screenWidth = kSize;
        gConfig.screenHeight = kSize;
    }
    void TearDown() override
    {
        // Restores gArchive only if SetUp got as far as saving it or installing ours; a skip
        // before either leaves it untouched.
        if (previousArchive || gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    std::unique_ptr<SceneManager> Load()
    {
        // A manager with no device and no input, as in headless playback.
        auto manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
        // EXPECT, not ASSERT, so the manager is still returned and the caller fails on its own
        // checks.
        EXPECT_TRUE(LoadScenes(manager.get(), nullptr)) << log.Dump();
        return manager;
    }
    // What a capture from the start shows at each of the times (on its grid
    // of 25 ms frames), in one run made as an export runs the frames before
    // its first: animated only, and drawn in the second before each time.
    std::map<double, std::vector<uint8_t>> CapturePictures(const std::vector<double>& times)
    {
        // Precondition: every time must be a multiple of kFrameMs, or the exact find below never
        // matches and captured.at throws later. For times 9000, 17000 and 16000 with 25 ms frames,
        // k runs 0 to 680.
        std::map<double, std::vector<uint8_t>> pictures;
        auto manager = Load();
        manager->Start();
        const double last = *std::max_element(times.begin(), times.end());
        for (int64_t k = 0; k <= std::llround(last / Transport::kFrameMs); ++k) {
            const double t = static_cast<double>(k) * Transport::kFrameMs;
            // A frame is drawn when it falls in (at-1000, at] for some requested time. For 9000
            // that means the frames from 8025 to 9000; every other frame only advances.
            const bool drawn = std::any_of(times.begin(), times.end(), [&](double at) { return t <= at && t > at - 1000.0; });
            if (drawn) manager->FrameAt(t);
            else manager->AdvanceTo(t);
            // The equality is exact because k*kFrameMs is an integer number of milliseconds in a
            // double.
            if (std::find(times.begin(), times.end(), t) != times.end()) pictures[t] = ReadBack(kSize, kSize);
        }
        return pictures;
    }

    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
};

// Every seek is checked against one capture run, and each case gets its own fresh manager.
TEST_F(StudioPlayback, SeekShowsThePictureACaptureShowsThere)
{
    struct Case {
        const char* name;
        double playedTo;  // where the studio was before the seek (ms)
        double seekTo;
    };
    const Case cases[] = {
        {"forward in the hall", 1000.0, 9000.0},
        {"forward across a switch into the garden, a second after it", 2000.0, 17000.0},
        {"back across switches onto the garden's switch", 60000.0, 16000.0},
    };
    std::vector<double> times;
    for (const Case& c : cases) times.push_back(c.seekTo);
    // One capture run for all cases, since each later run would only repeat the earlier frames.
    const std::map<double, std::vector<uint8_t>> captured = CapturePictures(times);
    for (const Case& c : cases) {
        const std::vector<uint8_t>& expected = captured.at(c.seekTo);
        auto manager = Load();
        Studio studio(manager.get(), nullptr, kSceneScriptFile);
        // Without a window, Ok() is false, but Frame and the transport still work.
        EXPECT_FALSE(studio.Ok());  // no window: the transport alone
        // Starting 500 ms early and running ten 50 ms frames lands exactly on playedTo. For
        // example, 500 + 10*50 = 1000.
        manager->Start(static_cast<float>(c.playedTo - 500.0));
        for (int i = 0; i < 10; ++i) studio.Frame(50.0f);
        ASSERT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), c.playedTo) << c.name;
        studio.GetTransport().Seek(c.seekTo);
        // One frame after the seek draws the new time.
        studio.Frame(16.0f);
        EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), c.seekTo) << c.name;
        const std::vector<uint8_t> seen = ReadBack(kSize, kSize);
        KeepPicture(std::string("seek-") + std::to_string(static_cast<int>(c.seekTo)), seen, kSize, kSize);
        KeepPicture(std::string("capture-") + std::to_string(static_cast<int>(c.seekTo)), expected, kSize, kSize);
        // Byte-for-byte equality, so the seek must rebuild everything a capture drawing from the
        // start would have.
        EXPECT_TRUE(seen == expected) << c.name << ": the picture after the seek is not the capture's";
    }
    // Checked once, after all the cases.
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// Starts at 20 s, then plays 0 + 40 ms to reach 20040.
TEST_F(StudioPlayback, PauseHoldsPictureClockAndMusicAndStepMovesOneFrame)
{
    auto manager = Load();
    Studio studio(manager.get(), nullptr, kSceneScriptFile);
    Transport& transport = studio.GetTransport();
    manager->Start(20000.0f);
    studio.Frame(0.0f);
    studio.Frame(40.0f);
    transport.SetPaused(true);
    // The frame after SetPaused does not advance, so `held` is still 20040.
    studio.Frame(40.0f);
    const double held = manager->GetTimeline().DemoTime();
    EXPECT_DOUBLE_EQ(held, 20040.0);
    const std::vector<uint8_t> picture = ReadBack(kSize, kSize);
    for (int i = 0; i < 5; ++i) {
        studio.Frame(40.0f);
        EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), held) << "paused frame " << i;
        EXPECT_TRUE(ReadBack(kSize, kSize) == picture) << "paused frame " << i << " changed the picture";
    }
    // Music is only checked when the manager has one that is initialised.
    if (Music* music = manager->GetMusic(); music && music->IsInitialised()) {
        EXPECT_TRUE(music->Paused());
    }

    // One step on is one capture frame, drawn as a capture draws it; one
    // step back returns to the held picture.
    transport.Step(1);
    // The step takes effect on the next Frame and moves one kFrameMs whatever frame time is
    // passed, here 40.
    studio.Frame(40.0f);
    EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), held + Transport::kFrameMs);
    // The step is drawn with a capture's frame step, not the 40 ms given to Frame.
    EXPECT_DOUBLE_EQ(manager->GetTimeline().FrameStep(), Transport::kFrameMs);
    EXPECT_TRUE(transport.Paused());
    transport.Step(-1);
    studio.Frame(40.0f);
    EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), held);

    // Playing on at half speed: the clock moves by half the frame time; the
    // music stays held until it plays at its own speed again.
    transport.SetSpeed(0.5f);
    transport.SetPaused(false);
    studio.Frame(40.0f);
    EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), held + 20.0);
    // Music stays paused at half speed and plays again only once speed is back to 1.
    if (Music* music = manager->GetMusic(); music && music->IsInitialised()) {
        EXPECT_TRUE(music->Paused());
        transport.SetSpeed(1.0f);
        studio.Frame(40.0f);
        EXPECT_FALSE(music->Paused());
    }
}

// Jumps go from 20 s to the next switch (32 s, then 48 s) and back through 32 s, 16 s and 0. A
// jump back from 0 stays at 0.
TEST_F(StudioPlayback, SwitchJumpsAndTheLoopFollowTheTimeline)
{
    auto manager = Load();
    Studio studio(manager.get(), nullptr, kSceneScriptFile);
    Transport& transport = studio.GetTransport();
    manager->Start(20000.0f);
    transport.SetPaused(true);
    studio.Frame(0.0f);
    const struct {
        int direction;
        double expected;
    } jumps[] = {{1, 32000.0}, {1, 48000.0}, {-1, 32000.0}, {-1, 16000.0}, {-1, 0.0}, {-1, 0.0}};
    for (const auto& jump : jumps) {
        transport.JumpToSwitch(jump.direction);
        studio.Frame(10.0f);
        EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), jump.expected);
    }
    // Played into the loop's end, the clock goes back to its start.
    transport.SetLoop(10000.0, 10100.0);
    transport.Seek(10000.0);
    transport.SetPaused(false);
    studio.Frame(10.0f);
    for (int i = 0; i < 2; ++i) studio.Frame(40.0f);
    EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), 10080.0);
    studio.Frame(40.0f);
    EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), 10000.0);
    // Played into the production's end (65 s), the studio holds there.
    transport.ClearLoop();
    // From 64980, one 40 ms frame goes past the 65 s end.
    transport.Seek(64980.0, true);
    studio.Frame(10.0f);
    studio.Frame(40.0f);
    EXPECT_TRUE(manager->ReachedEnd());
    EXPECT_TRUE(transport.Paused());
    // Once at the end, the transport is paused, so further frames leave the clock where it
    // stopped.
    const double end = manager->GetTimeline().DemoTime();
    studio.Frame(40.0f);
    EXPECT_DOUBLE_EQ(manager->GetTimeline().DemoTime(), end);
}

TEST_F(StudioPlayback, MovedSwitchTakesEffectAtOnceAndIsWrittenIntoTheScript)
{
    // The loose tree is what the studio edits.
    fs::copy(kBuiltProduction + "/data", "data", fs::copy_options::recursive);
    // The loose tree is read first, so the studio reads and writes data/scripts/scene.ini in the
    // scratch folder, not the archive.
    archive.SetLooseFirst(true);
    const std::string before = test::ReadFileText("data/scripts/scene.ini");
    auto manager = Load();
    Studio studio(manager.get(), nullptr, kSceneScriptFile);
    manager->Start(15000.0f);
    studio.Frame(0.0f);
    EXPECT_EQ(manager->CurrentScene(), 0);
    // The garden's switch from 16 s to 14.5 s: at 15 s the garden shows.
    ASSERT_TRUE(studio.Timeline().MoveSwitch(1, 14.5f));
    EXPECT_EQ(manager->CurrentScene(), 1);
    EXPECT_FLOAT_EQ(manager->GetTimeline().Switch(1).time, 14500.0f);
    EXPECT_EQ(manager->GetTimeline().Switch(1).scene, 1);
    EXPECT_EQ(manager->GetTimeline().Switch(2).time, 32000.0f);  // the others stay
    // SaveSwitch is given the time the file still holds (16.0). The file edit checks that before
    // it writes.
    ASSERT_TRUE(studio.Timeline().SaveSwitch(1, 16.0f)) << log.Dump();
    std::string expected = before;
    const size_t at = expected.find("AddSceneSwitch(1, 16.0,");
    ASSERT_NE(at, std::string::npos);
    // The expected file is the original with that one number replaced.
    expected.replace(at, strlen("AddSceneSwitch(1, 16.0,"), "AddSceneSwitch(1, 14.5,");
    EXPECT_EQ(test::ReadFileText("data/scripts/scene.ini"), expected);
    // Read again (as --watch does), the script gives the timeline it has.
    auto again = Load();
    EXPECT_FLOAT_EQ(again->GetTimeline().Switch(1).time, 14500.0f);
}

// ---------------------------------------------------------------- the overlay in a window

// The studio over the sample production in a real window (Xvfb), driven by
// input events pushed into SDL's queue and read by the window's pump.
class StudioWindow : public ::testing::Test {
protected:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    // Order matters here: the production is copied and the archive opened before the window, the
    // pixel format is requested before the window, and the window before the device. The input is
    // attached to the window before the scene uses it.
    void SetUp() override
    {
        if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display (scripts/test.sh starts Xvfb)";
        // This test's process draws into a window on the display.
        unsetenv("SDL_VIDEODRIVER");
        fs::copy_file(kBuiltProduction + "/invitation.far", dir.File("invitation.far"));
        fs::copy(kBuiltProduction + "/data", dir.File("data"), fs::copy_options::recursive);
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;
        ASSERT_TRUE(archive.OpenArchive("invitation.far", kPassword));
        archive.SetLooseFirst(true);
        SetConfigDefaults(&gConfig);
        ASSERT_TRUE(ApplyEngineScript(&gConfig, "data/scripts/engine.ini")) << log.Dump();
        gConfig.screenWidth = kWidth;
        gConfig.screenHeight = kHeight;
        GLDevice::RequestPixelFormat(32, 24, 8);
        window = std::make_unique<AppWindow>("Varneth-Engine", 0, 0, kWidth, kHeight, false, false);
        // A window or context that can't be made skips the test rather than failing it.
        if (!window->Handle()) GTEST_SKIP() << "no window: " << SDL_GetError();
        device = std::make_unique<GLDevice>(window->Handle(), kWidth, kHeight, 32, 24, 8, false, false);
        if (!device->HasContext()) GTEST_SKIP() << "no GL context";
        input = std::make_unique<KeyboardMouse>(kWidth, kHeight);
        window->SetInput(input.get());
        scene = std::make_unique<SceneManager>(device.get(), input.get(), kWidth, kHeight, 8, true);
        ASSERT_TRUE(LoadScenes(scene.get(), nullptr)) << log.Dump();
        // Drops events queued during setup, so the only events the test's frames read are the ones
        // it pushes.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        // The hook is removed first so no pumped event reaches a studio being destroyed. The rest
        // are reset in the reverse order of creation.
        if (window) window->SetEventHook(nullptr, nullptr);
        studio.reset();
        scene.reset();
        input.reset();
        device.reset();
        window.reset();
        if (previousArchive || gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    void OpenStudio()
    {
        // The hook is set only after Ok() holds, and it receives the studio's own pointer.
        studio = std::make_unique<Studio>(scene.get(), window.get(), kSceneScriptFile);
        ASSERT_TRUE(studio->Ok()) << log.Dump();
        window->SetEventHook(Studio::EventHook, studio.get());
    }
    void Push(SDL_Event event)
    {
        // A pushed event is read only at the next PumpMessages, which runs at the end of RunFrame.
        SDL_PushEvent(&event);
    }
    // One frame as the main loop runs it; the picture before the overlay
    // (the screenshot's) and after it, read from the back buffer.
    void RunFrame(float frameTime)
    {
        // With no studio, the scene's own Frame runs and no overlay is drawn.
        if (studio) studio->Frame(frameTime);
        else scene->Frame(frameTime);
        // Read before DrawOverlay, so scenePicture is the picture a screenshot would save.
        scenePicture = ReadBack(kWidth, kHeight);
        if (studio) studio->DrawOverlay();
        shownPicture = ReadBack(kWidth, kHeight);
        device->SwapBuffers();
        // Pumped last, so events pushed before this frame are acted on in the following one. That
        // is why taps and releases run two frames.
        window->PumpMessages();
    }
    // The pixel at window coordinates (top row 0).
    static const uint8_t* At(const std::vector<uint8_t>& rgba, float x, float y)
    {
        // Window rows count from the top and GL rows from the bottom. For example, y=0 reads GL
        // row 599.
        const int px = static_cast<int>(x);
        const int py = kHeight - 1 - static_cast<int>(y);
        return &rgba[(static_cast<size_t>(py) * kWidth + static_cast<size_t>(px)) * 4];
    }
    // Pixels of a rectangle's rows [y0, y1) that are one of the colours.
    static int CountColour(const std::vector<uint8_t>& rgba, const Studio::Rect& r, float y0, float y1,
                           std::initializer_list<uint32_t> colours)
    {
        // Colours are 0xRRGGBB, and each channel may be off by 2. The panel's first and last
        // columns are skipped.
        int n = 0;
        for (float y = y0; y < y1; y += 1.0f)
            for (float x = r.x + 1.0f; x < r.x + r.w - 1.0f; x += 1.0f) {
                const uint8_t* p = At(rgba, x, y);
                for (uint32_t c : colours) {
                    if (std::abs(p[0] - static_cast<int>(c >> 16 & 255)) <= 2 &&
                        std::abs(p[1] - static_cast<int>(c >> 8 & 255)) <= 2 &&
                        std::abs(p[2] - static_cast<int>(c & 255)) <= 2)
                        ++n;
                }
            }
        return n;
    }

    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<GLDevice> device;
    std::unique_ptr<KeyboardMouse> input;
    std::unique_ptr<SceneManager> scene;
    std::unique_ptr<Studio> studio;
    std::vector<uint8_t> scenePicture;
    std::vector<uint8_t> shownPicture;
};

// The title bars' colours (studio.cpp's style) and the timeline's ground.
constexpr uint32_t kTitle = 0x333d57;        // 0.20, 0.24, 0.34
// Either title colour counts, whichever panel is active.
constexpr uint32_t kTitleActive = 0x425c8f;  // 0.26, 0.36, 0.56
constexpr uint32_t kTimelineGround = 0x14161c;

// Paused at 20 s, so the picture under the overlay holds still while it is measured.
TEST_F(StudioWindow, OverlayShowsItsPanelsOverThePictureAndADragSeeks)
{
    OpenStudio();
    scene->Start(20000.0f);
    studio->GetTransport().SetPaused(true);
    RunFrame(0.0f);
    RunFrame(16.0f);
    KeepPicture("studio-overlay", shownPicture, kWidth, kHeight);
    const Studio::Rect timeline = studio->TimelineRect();
    const Studio::Rect inspector = studio->InspectorRect();
    const Studio::Rect tracks = studio->TracksRect();
    // Bottom strip and right column, inside the window.
    EXPECT_NEAR(timeline.y + timeline.h, kHeight, 1.0f);
    EXPECT_NEAR(timeline.w, kWidth, 1.0f);
    EXPECT_NEAR(inspector.x + inspector.w, kWidth, 1.0f);
    EXPECT_LT(tracks.y, timeline.y);
    // Each panel's title bar shows, where the picture alone has none of it.
    const float titleRows = 6.0f;
    for (const Studio::Rect& panel : {timeline, inspector, tracks}) {
        // More than 2*w matching pixels means over half of the four rows' pixels show the title
        // colour.
        EXPECT_GT(CountColour(shownPicture, panel, panel.y + 2.0f, panel.y + titleRows, {kTitle, kTitleActive}),
                  panel.w * 2.0f);
        EXPECT_EQ(CountColour(scenePicture, panel, panel.y + 2.0f, panel.y + titleRows, {kTitle, kTitleActive}), 0);
    }
    // The timeline's own ground and coloured scene spans.
    const TimelinePanel::Area area = studio->TimelineArea();
    ASSERT_GT(area.w, 100.0f);
    ASSERT_GT(area.h, 20.0f);
    // The timeline's drawing area, wrapped as a Rect so CountColour can scan it.
    const Studio::Rect band = {area.x, area.y, area.w, area.h};
    // The lower half, short of its last 2 rows, must be mostly ground colour: more than one row's
    // width of pixels.
    EXPECT_GT(CountColour(shownPicture, band, area.y + area.h * 0.5f, area.y + area.h - 2.0f, {kTimelineGround}),
              area.w);
    int coloured = 0;
    for (float x = area.x + 2.0f; x < area.x + area.w - 2.0f; x += 1.0f) {
        const uint8_t* p = At(shownPicture, x, area.y + area.h * 0.3f);
        // A pixel counts as coloured when its channels differ by more than 20, so grey or black
        // pixels don't count.
        if (std::abs(p[0] - p[1]) > 20 || std::abs(p[1] - p[2]) > 20) ++coloured;
    }
    EXPECT_GT(coloured, area.w / 2.0f) << "no coloured scene spans in the timeline";

    // Press in the waveform's band at one place, drag, let go: the clock
    // follows the pointer to where it was let go.
    const int y = static_cast<int>(area.y + area.h * 0.75f);
    const int x0 = static_cast<int>(area.x + area.w * 0.20f);
    const int x1 = static_cast<int>(area.x + area.w * 0.60f);
    // The pointer moves over the press point before the button goes down.
    Push(test::MotionEvent(x0, y, 0, 0));
    RunFrame(16.0f);
    Push(test::ButtonEvent(SDL_BUTTON_LEFT, true, x0, y));
    RunFrame(16.0f);
    // 40 px steps with a matching relative motion. The last step may stop short of x1, so a final
    // motion to x1 follows.
    for (int x = x0; x <= x1; x += 40) {
        Push(test::MotionEvent(x, y, 40, 0));
        RunFrame(16.0f);
    }
    Push(test::MotionEvent(x1, y, 0, 0));
    RunFrame(16.0f);
    Push(test::ButtonEvent(SDL_BUTTON_LEFT, false, x1, y));
    RunFrame(16.0f);
    // The release, pumped at the end of the frame before, is acted on here.
    RunFrame(16.0f);
    // The position maps linearly onto the span from 0. At 60% of the width, the expected time is
    // 0.6*SpanMs, within one pixel's worth of milliseconds.
    const double expected = (x1 - area.x) / area.w * studio->Timeline().SpanMs();
    const double msPerPixel = studio->Timeline().SpanMs() / area.w;
    EXPECT_NEAR(scene->GetTimeline().DemoTime(), expected, msPerPixel);
    KeepPicture("studio-after-drag", shownPicture, kWidth, kHeight);
    // The player saw none of the presses the overlay took.
    KeyboardMouse::Click click;
    // No left click reached the player's input, because the overlay took the press.
    EXPECT_FALSE(input->TakeClick(SDL_BUTTON_LEFT, &click));
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

TEST_F(StudioWindow, DraggingASwitchHandleMovesTheSwitchAndSavesIt)
{
    OpenStudio();
    // Paused at 10 s, which lies before the 16 s switch being dragged.
    scene->Start(10000.0f);
    studio->GetTransport().SetPaused(true);
    RunFrame(0.0f);
    RunFrame(16.0f);
    const std::string before = test::ReadFileText("data/scripts/scene.ini");
    const TimelinePanel::Area area = studio->TimelineArea();
    const double span = studio->Timeline().SpanMs();
    // The garden's switch (16 s), grabbed in the scenes' band.
    const int y = static_cast<int>(area.y + 4.0f);
    // The pixel where 16000 ms falls on the span. The drag moves 60 px right in three 20 px steps.
    const int x0 = static_cast<int>(std::lround(area.x + 16000.0 / span * area.w));
    const int x1 = x0 + 60;
    Push(test::MotionEvent(x0, y, 0, 0));
    RunFrame(16.0f);
    Push(test::ButtonEvent(SDL_BUTTON_LEFT, true, x0, y));
    RunFrame(16.0f);
    for (int x = x0 + 20; x <= x1; x += 20) {
        Push(test::MotionEvent(x, y, 20, 0));
        RunFrame(16.0f);
    }
    Push(test::ButtonEvent(SDL_BUTTON_LEFT, false, x1, y));
    RunFrame(16.0f);
    // The release is acted on in this second frame.
    RunFrame(16.0f);
    const float moved = scene->GetTimeline().Switch(1).time;
    const double expected = (x1 - area.x) / area.w * span;
    // Within one pixel's worth of milliseconds, plus 10 ms.
    EXPECT_NEAR(moved, expected, span / area.w + 10.0);
    EXPECT_DOUBLE_EQ(scene->GetTimeline().DemoTime(), 10000.0) << "moving a switch is no seek";
    // scene.ini: that number alone changed.
    const std::string after = test::ReadFileText("data/scripts/scene.ini");
    std::string expectedText = before;
    const size_t at = expectedText.find("AddSceneSwitch(1, 16.0,");
    ASSERT_NE(at, std::string::npos);
    // Replaces the four characters "16.0" with FormatSeconds's text for the moved time in seconds.
    expectedText.replace(at + strlen("AddSceneSwitch(1, "), 4, SceneScriptEdit::FormatSeconds(moved / 1000.0f, 1));
    EXPECT_EQ(after, expectedText);
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// tap pushes a press and a release, then runs two frames: one to pump the events, one to act on
// them.
TEST_F(StudioWindow, StudioKeysDriveTheTransportAndThePlayersKeysStillWork)
{
    OpenStudio();
    scene->Start(20000.0f);
    RunFrame(0.0f);
    const auto tap = [&](SDL_Keycode key) {
        Push(test::KeyEvent(key, true));
        Push(test::KeyEvent(key, false));
        RunFrame(16.0f);  // the pump reads them
        RunFrame(16.0f);  // the transport acts on them
    };
    tap(SDLK_SPACE);
    EXPECT_TRUE(studio->GetTransport().Paused());
    const double held = scene->GetTimeline().DemoTime();
    // `]` steps one capture frame on.
    tap(SDLK_RIGHTBRACKET);
    EXPECT_DOUBLE_EQ(scene->GetTimeline().DemoTime(), held + Transport::kFrameMs);
    // PageDown goes from about 20 s to the next switch at 32 s; PageUp goes back to the switch
    // before, at 16 s.
    tap(SDLK_PAGEDOWN);
    EXPECT_DOUBLE_EQ(scene->GetTimeline().DemoTime(), 32000.0);
    tap(SDLK_PAGEUP);
    EXPECT_DOUBLE_EQ(scene->GetTimeline().DemoTime(), 16000.0);
    // The studio's keys are its own; F1 (and the other player keys) pass.
    EXPECT_FALSE(input->WasPressed(SDLK_SPACE));
    EXPECT_FALSE(input->WasPressed(SDLK_PAGEDOWN));
    Push(test::KeyEvent(SDLK_F1, true));
    Push(test::KeyEvent(SDLK_F1, false));
    // Pumped directly, with no frame run, so F1 reaches the input as soon as it is read.
    window->PumpMessages();
    EXPECT_TRUE(input->WasPressed(SDLK_F1));
    // F3 hides the overlay: the window shows the picture alone.
    tap(SDLK_F3);
    EXPECT_FALSE(studio->Visible());
    // Hidden, nothing is drawn over the scene, so both read-backs match.
    EXPECT_TRUE(shownPicture == scenePicture);
    tap(SDLK_F3);
    EXPECT_TRUE(studio->Visible());
    // Shown again, the overlay changes the picture.
    EXPECT_FALSE(shownPicture == scenePicture);
}

TEST_F(StudioWindow, WithoutTheStudioNothingOfItShows)
{
    // No OpenStudio, so RunFrame calls the scene's Frame and never DrawOverlay.
    scene->Start(20000.0f);
    RunFrame(0.0f);
    // Not one pixel is the overlay's: the shown picture is the scene's.
    EXPECT_TRUE(shownPicture == scenePicture);
    const Studio::Rect whole = {0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)};
    // The whole window is scanned, from column 1 to 798 and row 0 to 599.
    EXPECT_EQ(CountColour(shownPicture, whole, 0.0f, kHeight, {kTitle, kTitleActive}), 0);
}

// ---------------------------------------------------------------- the player with --studio

// A capture with the studio open saves the pictures of one without: the
// overlay comes after the screenshot.
TEST(StudioPlayer, CaptureWithTheStudioSavesThePlainPictures)
{
    // Each run gets its own environment, with the archive copied into its working folder.
    if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
    // Index 0 is the run without the studio, index 1 the run with it.
    std::vector<uint8_t> pictures[2];
    for (int withStudio = 0; withStudio < 2; ++withStudio) {
        test::PlayerEnv env;
        fs::copy_file(kBuiltProduction + "/invitation.far", env.work + "/invitation.far");
        // Headless capture of two frames, starting at 20.
        std::vector<std::string> args = {"--headless", "--capture", "--frames", "2", "--start", "20"};
        if (withStudio) args.push_back("--studio");
        // On a non-zero exit, the player's stderr is shown.
        ASSERT_EQ(test::RunPlayer(env, env.work, args), 0) << test::ReadFileText(env.work + "/stderr.txt");
        pictures[withStudio] = test::ReadFileBytes(env.work + "/screenshots/shot1.bmp");
        ASSERT_FALSE(pictures[withStudio].empty());
    }
    // The saved BMP files must match byte for byte.
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

TEST(StudioPlayer, ExportRefusesTheStudio)
{
    test::PlayerEnv env;
    // Exit code 2, and stderr names the refused flag.
    EXPECT_EQ(test::RunPlayer(env, env.work, {"--studio", "--export", "out.mp4"}), 2);
    EXPECT_NE(test::ReadFileText(env.work + "/stderr.txt").find("--studio"), std::string::npos);
}

} // namespace
} // namespace varneth
