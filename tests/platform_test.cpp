// Platform layer: keyboard and mouse polling rules (driven through a test
// state source), the SDL key mapping, the timer, the game controller on a
// virtual device, the audio output probe, the BMP writer and screenshots
// read back from a real GL context.
#include "platform/audio_output.h"
#include "platform/file_watch.h"
#include "platform/game_controller.h"
#include "platform/gl_device.h"
#include "platform/heap_tuning.h"
#include "platform/keyboard_mouse.h"
#include "platform/sdl_input_state.h"
#include "platform/timer.h"
#include "image/bmp_writer.h"
#include "platform/gl_api.h"
#include "render/screenshot.h"
#include "support/child_process.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace varneth {
namespace {

// What the pollers read: keys down now and a cursor the test moves.
struct FakeInput {
    uint8_t down[256] = {};
    int cursorX = 0;
    int cursorY = 0;
    int moves = 0;

    static void ReadKeys(void* user, uint8_t out[256]) { memcpy(out, static_cast<FakeInput*>(user)->down, 256); }
    static void ReadCursor(void* user, int* x, int* y)
    {
        *x = static_cast<FakeInput*>(user)->cursorX;
        *y = static_cast<FakeInput*>(user)->cursorY;
    }
    static void MoveCursor(void* user, int x, int y)
    {
        FakeInput* self = static_cast<FakeInput*>(user);
        self->cursorX = x;
        self->cursorY = y;
        ++self->moves;
    }
    InputStateSource Source()
    {
        InputStateSource source;
        source.readKeys = ReadKeys;
        source.readCursor = ReadCursor;
        source.moveCursor = MoveCursor;
        source.user = this;
        return source;
    }
};

// A KeyboardMouse whose pollers the test steps by hand (one step = one
// 20 ms keyboard poll or one 10 ms mouse poll).
struct ManualInput : ::testing::Test {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    FakeInput fake;
    KeyboardMouse input{kWidth, kHeight, fake.Source(), false};

    void Polls(int count)
    {
        for (int i = 0; i < count; ++i) input.PollKeyboard();
    }
};

TEST_F(ManualInput, TapBetweenTwoPollsIsNotSeen)
{
    input.PollKeyboard();
    fake.down['A'] = 1;  // down and up again before the next poll
    fake.down['A'] = 0;
    input.PollKeyboard();
    EXPECT_FALSE(input.IsHeld('A'));
    EXPECT_FALSE(input.WasPressed('A'));
}

TEST_F(ManualInput, LongHoldWithoutRepeatIsReportedOnce)
{
    fake.down['A'] = 1;
    int reports = 0;
    for (int poll = 0; poll < 100; ++poll) {  // two seconds
        input.PollKeyboard();
        EXPECT_TRUE(input.IsHeld('A'));
        if (input.WasPressed('A')) ++reports;
    }
    EXPECT_EQ(reports, 1);
    fake.down['A'] = 0;
    input.PollKeyboard();
    EXPECT_FALSE(input.IsHeld('A'));
}

TEST_F(ManualInput, AutoRepeatStartsAfterDelayThenFollowsRate)
{
    input.SetRepeat(true, 25, 500);
    fake.down['B'] = 1;
    std::vector<int> queuedAt;
    for (int poll = 0; poll < 40; ++poll) {
        input.PollKeyboard();
        while (input.WasPressed('B')) queuedAt.push_back(poll);
    }
    // The press, then every second poll (40 ms) once the counter passes 25.
    EXPECT_EQ(queuedAt, (std::vector<int>{0, 26, 28, 30, 32, 34, 36, 38}));
}

TEST_F(ManualInput, NewPressIsQueuedOnceWhenRepeatWouldAlsoFire)
{
    input.SetRepeat(true, 50, 20);
    Polls(10);  // counter well past the delay, on a repeat poll
    fake.down['C'] = 1;
    input.PollKeyboard();
    uint8_t typed[KeyboardMouse::kListSize];
    EXPECT_EQ(input.TakeTypedKeys(typed), 1);
}

TEST_F(ManualInput, RepeatRateOutsideItsRangeIsBounded)
{
    input.SetRepeat(true, 0, 0);  // would divide by zero
    fake.down['D'] = 1;
    Polls(60);
    uint8_t typed[KeyboardMouse::kListSize];
    EXPECT_GT(input.TakeTypedKeys(typed), 1);
}

TEST_F(ManualInput, SeventeenthPressEmptiesTheQueue)
{
    for (int i = 0; i < 17; ++i) {
        fake.down['A' + i] = 1;
        input.PollKeyboard();
        fake.down['A' + i] = 0;
        input.PollKeyboard();
    }
    uint8_t typed[KeyboardMouse::kListSize];
    ASSERT_EQ(input.TakeTypedKeys(typed), 1);
    EXPECT_EQ(typed[0], 'A' + 16);
    EXPECT_EQ(input.TakeTypedKeys(typed), 0);
}

TEST_F(ManualInput, SixteenPressesAreKeptInOrder)
{
    for (int i = 0; i < 16; ++i) {
        fake.down['A' + i] = 1;
        input.PollKeyboard();
        fake.down['A' + i] = 0;
        input.PollKeyboard();
    }
    EXPECT_TRUE(input.WasPressed('C'));
    uint8_t typed[KeyboardMouse::kListSize];
    ASSERT_EQ(input.TakeTypedKeys(typed), 15);
    EXPECT_EQ(typed[0], 'A');
    EXPECT_EQ(typed[1], 'B');
    EXPECT_EQ(typed[2], 'D');
}

TEST_F(ManualInput, HeldListKeepsSixteenKeys)
{
    for (int code = 'A'; code < 'A' + 20; ++code) fake.down[code] = 1;
    input.PollKeyboard();
    EXPECT_TRUE(input.IsHeld('A' + 15));
    EXPECT_FALSE(input.IsHeld('A' + 16));
}

TEST_F(ManualInput, CodesAboveOneTwentySevenAreNamedBySignedValue)
{
    fake.down[188] = 1;  // comma
    input.PollKeyboard();
    EXPECT_TRUE(input.IsHeld(-68));
    EXPECT_TRUE(input.WasPressed(-68));
}

TEST_F(ManualInput, MiddleButtonIsKeyCodeFour)
{
    fake.down[4] = 1;
    input.PollKeyboard();
    EXPECT_TRUE(input.MouseButtonHeld(3));
    EXPECT_FALSE(input.MouseButtonHeld(2));
    fake.down[4] = 0;
    input.PollKeyboard();
    fake.down[4] = 1;
    input.PollKeyboard();
    // Two clicks queued: one click query removes both.
    EXPECT_TRUE(input.MouseButtonClicked(3));
    EXPECT_FALSE(input.MouseButtonClicked(3));
    EXPECT_FALSE(input.WasPressed(4));
}

TEST_F(ManualInput, InactiveSeesNoKeysAndLeavesTheCursorFree)
{
    input.SetActive(false);
    fake.down['A'] = 1;
    fake.cursorX = 5;
    input.PollKeyboard();
    input.PollMouse();
    EXPECT_FALSE(input.IsHeld('A'));
    EXPECT_FALSE(input.WasPressed('A'));
    EXPECT_EQ(fake.moves, 0);
    EXPECT_EQ(fake.cursorX, 5);
}

TEST_F(ManualInput, MouseStepsAreAddedAndTheCursorGoesBackToThePin)
{
    struct Case {
        bool keepScreenY;
        float expectY;
    };
    const Case cases[] = {{false, 10.0f}, {true, -10.0f}};  // moving up is positive by default
    for (const Case& c : cases) {
        KeyboardMouse mouse(kWidth, kHeight, fake.Source(), false);
        mouse.SetMouseOptions(2.0f, false, c.keepScreenY, false);
        fake.cursorX = kWidth / 2 + 3;
        fake.cursorY = kHeight / 2 - 5;
        mouse.PollMouse();
        EXPECT_EQ(fake.cursorX, kWidth / 2);
        EXPECT_EQ(fake.cursorY, kHeight / 2);
        float x = 0.0f;
        float y = 0.0f;
        mouse.MousePosition(&x, &y);
        EXPECT_FLOAT_EQ(x, 6.0f);
        EXPECT_FLOAT_EQ(y, c.expectY);
        float dx = 0.0f;
        float dy = 0.0f;
        mouse.MouseDelta(&dx, &dy);
        EXPECT_FLOAT_EQ(dx, 6.0f);
        mouse.MouseDelta(&dx, &dy);
        EXPECT_FLOAT_EQ(dx, 0.0f);
        EXPECT_FALSE(mouse.MouseStill());
    }
}

TEST_F(ManualInput, SmoothingSpreadsAStepOverFourPolls)
{
    input.SetMouseOptions(1.0f, true, false, false);
    fake.cursorX = kWidth / 2 + 8;
    fake.cursorY = kHeight / 2;
    input.PollMouse();
    float x = 0.0f;
    float y = 0.0f;
    input.MousePosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 2.0f);
    for (int i = 0; i < 3; ++i) input.PollMouse();
    input.MousePosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 8.0f);
    for (int i = 0; i < 40; ++i) input.PollMouse();
    EXPECT_TRUE(input.MouseStill());
}

TEST_F(ManualInput, ClampingKeepsThePositionOnScreen)
{
    input.SetMouseOptions(0.75f, true, true, true);
    const int moves[][2] = {{500, 400}, {-900, -700}, {300, -20}};
    for (const auto& move : moves) {
        for (int i = 0; i < 10; ++i) {
            fake.cursorX = kWidth / 2 + move[0];
            fake.cursorY = kHeight / 2 + move[1];
            input.PollMouse();
            float x = 0.0f;
            float y = 0.0f;
            input.MousePosition(&x, &y);
            EXPECT_GE(x, 0.0f);
            EXPECT_LE(x, kWidth - 1.0f);
            EXPECT_GE(y, 0.0f);
            EXPECT_LE(y, kHeight - 1.0f);
        }
    }
    float x = 0.0f;
    float y = 0.0f;
    input.MousePosition(&x, &y);
    EXPECT_FLOAT_EQ(x, kWidth - 1.0f);
    EXPECT_FLOAT_EQ(y, 0.0f);
}

TEST(KeyboardMouseThreads, PollersPickUpAHeldKeyAndStopOnDeletion)
{
    FakeInput fake;
    fake.down[27] = 1;
    auto input = std::make_unique<KeyboardMouse>(800, 600, fake.Source());
    bool held = false;
    for (int i = 0; i < 100 && !held; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        held = input->IsHeld(27);
    }
    EXPECT_TRUE(held);
    EXPECT_TRUE(input->WasPressed(27));
    const auto start = std::chrono::steady_clock::now();
    input.reset();  // joins both threads
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST(SdlInputState, ScancodesAndButtonsBecomeVirtualKeys)
{
    struct Case {
        SDL_Scancode scancode;
        int code;
        int generic;  // the either-side code that must come with it, or 0
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 65, 0},       {SDL_SCANCODE_Z, 90, 0},      {SDL_SCANCODE_1, 49, 0},
        {SDL_SCANCODE_0, 48, 0},       {SDL_SCANCODE_ESCAPE, 27, 0}, {SDL_SCANCODE_F1, 112, 0},
        {SDL_SCANCODE_F2, 113, 0},     {SDL_SCANCODE_COMMA, 188, 0}, {SDL_SCANCODE_PERIOD, 190, 0},
        {SDL_SCANCODE_BACKSPACE, 8, 0}, {SDL_SCANCODE_UP, 38, 0},    {SDL_SCANCODE_KP_5, 101, 0},
        {SDL_SCANCODE_LSHIFT, 160, 16}, {SDL_SCANCODE_RCTRL, 163, 17}, {SDL_SCANCODE_LALT, 164, 18},
    };
    for (const Case& c : cases) {
        SdlInputState state;
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = c.scancode;
        state.Record(event);
        InputStateSource source = state.Source();
        uint8_t down[256] = {};
        source.readKeys(source.user, down);
        EXPECT_EQ(down[c.code], 1) << "scancode " << c.scancode;
        if (c.generic) {
            EXPECT_EQ(down[c.generic], 1) << "scancode " << c.scancode;
        }
        event.type = SDL_KEYUP;
        state.Record(event);
        memset(down, 0, sizeof down);
        source.readKeys(source.user, down);
        EXPECT_EQ(down[c.code], 0);
    }
    const int buttons[][2] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 4}};
    for (const auto& button : buttons) {
        SdlInputState state;
        SDL_Event event = {};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = static_cast<Uint8>(button[0]);
        state.Record(event);
        InputStateSource source = state.Source();
        uint8_t down[256] = {};
        source.readKeys(source.user, down);
        EXPECT_EQ(down[button[1]], 1);
    }
}

TEST(SdlInputState, MotionArrivingBetweenReadAndPinIsKept)
{
    SdlInputState state;
    state.PlaceCursor(100, 100);
    InputStateSource source = state.Source();
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 7;
    motion.motion.yrel = -3;
    state.Record(motion);
    int x = 0;
    int y = 0;
    source.readCursor(source.user, &x, &y);
    EXPECT_EQ(x, 107);
    EXPECT_EQ(y, 97);
    state.Record(motion);  // after the read, before the cursor goes back
    source.moveCursor(source.user, 100, 100);
    source.readCursor(source.user, &x, &y);
    EXPECT_EQ(x, 107);
    EXPECT_EQ(y, 97);
}

TEST(Timer, MeasuresMillisecondsAndNeverGoesBack)
{
    Timer timer;
    const double first = timer.Elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    const double second = timer.Elapsed();
    EXPECT_GE(second - first, 16.0);
    EXPECT_LT(second - first, 250.0);  // generous: the machine may be busy
    double previous = timer.Elapsed();
    bool fraction = false;
    for (int i = 0; i < 10000; ++i) {
        const double now = timer.Elapsed();
        ASSERT_GE(now, previous);
        if (now != previous && now - previous < 1.0) fraction = true;
        previous = now;
    }
    EXPECT_TRUE(fraction);  // sub-millisecond resolution
}

TEST(GLDevice, FullScreenModeSearchPrefersExactThenSameSizeThenLast)
{
    const SDL_DisplayMode modes[] = {
        {SDL_PIXELFORMAT_RGB888, 1600, 1200, 60, nullptr},  // 8-8-8 plus padding: a 32-bit mode
        {SDL_PIXELFORMAT_RGB565, 1024, 768, 60, nullptr},
        {SDL_PIXELFORMAT_RGB888, 1024, 768, 60, nullptr},
        {SDL_PIXELFORMAT_RGB24, 800, 600, 60, nullptr},
        {SDL_PIXELFORMAT_RGB888, 640, 480, 60, nullptr},
    };
    struct Case {
        int width;
        int height;
        int colorBits;
        int expected;
    };
    const Case cases[] = {
        {1024, 768, 32, 2}, {1024, 768, 16, 1}, {800, 600, 24, 3},
        {1600, 1200, 16, 0},  // no 16-bit mode of that size: the size wins
        {1280, 1024, 32, 4},  // no such size: the last mode listed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GLDevice::ChooseDisplayMode(modes, 5, c.width, c.height, c.colorBits), c.expected)
            << c.width << "x" << c.height << "x" << c.colorBits;
    }
    EXPECT_EQ(GLDevice::ChooseDisplayMode(modes, 0, 640, 480, 32), -1);
}

// SDL's virtual joystick stands in for a real game controller.
struct VirtualController {
    int index = -1;
    bool joystickStarted = false;

    explicit VirtualController(Uint32 axisMask)
    {
        joystickStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (!joystickStarted) return;
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.axis_mask = axisMask;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_B);
        desc.name = "Varneth test pad";
        index = SDL_JoystickAttachVirtualEx(&desc);
    }
    ~VirtualController()
    {
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        if (joystickStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
};

TEST(GameController, AxesOfTheFirstControllerFillTheThreeSlots)
{
    {
        VirtualController probe(0);
        if (probe.index >= 0 && SDL_NumJoysticks() > 1) GTEST_SKIP() << "a real joystick is attached";
    }
    {
        // Nothing attached: not ready, no axes.
        GameController none;
        EXPECT_FALSE(none.IsReady());
        for (int slot = 0; slot < GameController::kAxisSlots; ++slot) EXPECT_EQ(none.AxisCode(slot), 0);
    }
    struct Case {
        const char* what;
        Uint32 axisMask;
        int codes[GameController::kAxisSlots];
    };
    const auto bit = [](SDL_GameControllerAxis axis) { return 1u << axis; };
    const Case cases[] = {
        // The rotations come after X, Y, Z and take over their slots.
        {"all six", 0x3fu, {4, 5, 6}},
        {"left stick only", bit(SDL_CONTROLLER_AXIS_LEFTX) | bit(SDL_CONTROLLER_AXIS_LEFTY), {1, 2, 0}},
        {"left stick and right x",
         bit(SDL_CONTROLLER_AXIS_LEFTX) | bit(SDL_CONTROLLER_AXIS_LEFTY) | bit(SDL_CONTROLLER_AXIS_RIGHTX),
         {4, 2, 0}},
    };
    for (const Case& c : cases) {
        VirtualController pad(c.axisMask);
        ASSERT_GE(pad.index, 0) << SDL_GetError();
        GameController controller;
        EXPECT_TRUE(controller.IsReady()) << c.what;
        for (int slot = 0; slot < GameController::kAxisSlots; ++slot) {
            EXPECT_EQ(controller.AxisCode(slot), c.codes[slot]) << c.what << " slot " << slot;
        }
        EXPECT_EQ(controller.AxisCode(-1), 0);
        EXPECT_EQ(controller.AxisCode(GameController::kAxisSlots), 0);
    }
}

TEST(AudioOutput, ASoundServerOrPlaybackDeviceCounts)
{
    struct Case {
        const char* what;
        std::vector<std::string> devices;  // entries of the sound device directory
        std::vector<std::string> runtime;  // files in the runtime directory
        const char* pulseServer;
        bool present;
    };
    const Case cases[] = {
        {"nothing", {}, {}, nullptr, false},
        {"control and capture only", {"controlC0", "pcmC0D0c", "timer"}, {}, "", false},
        {"playback device", {"controlC0", "pcmC0D0c", "pcmC0D3p"}, {}, nullptr, true},
        {"PulseAudio socket", {}, {"pulse/native"}, nullptr, true},
        {"PipeWire socket", {}, {"pipewire-0"}, nullptr, true},
        {"named server", {}, {}, "tcp:soundhost", true},
        {"unrelated runtime files", {"seq"}, {"pulse/pid", "bus"}, nullptr, false},
    };
    for (const Case& c : cases) {
        test::ScratchDir dir;
        const std::string devices = dir.File("snd");
        const std::string runtime = dir.File("runtime");
        std::filesystem::create_directories(devices);
        std::filesystem::create_directories(runtime);
        for (const std::string& name : c.devices) test::WriteFile(devices + "/" + name, "");
        for (const std::string& name : c.runtime) test::WriteFile(runtime + "/" + name, "");
        EXPECT_EQ(AudioOutputPresent(devices.c_str(), runtime.c_str(), c.pulseServer), c.present) << c.what;
    }
    // Missing directories, and a runtime directory that is not absolute.
    EXPECT_FALSE(AudioOutputPresent("/nonexistent/snd", nullptr, nullptr));
    test::ScratchDir dir;
    dir.ChangeInto();
    test::WriteFile("pulse/native", "");
    EXPECT_FALSE(AudioOutputPresent(nullptr, ".", nullptr));
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

TEST(WriteBMP, RowsAreStoredBottomUpPaddedToFourBytes)
{
    test::ScratchDir dir;
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    // Pixel (x, y) has red x, green y, blue 200 + y, alpha 9.
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba[(y * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(200 + y);
            p[3] = 9;
        }
    }
    std::vector<uint8_t> bgra = rgba;
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* pixels;
        bool rgbaOrder;
    };
    const Case cases[] = {{"rgba.bmp", &rgba, true}, {"bgra.bmp", &bgra, false}};
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(WriteBMP(path.c_str(), c.pixels->data(), kWidth, kHeight, c.rgbaOrder));
        const std::vector<uint8_t> file = test::ReadFileBytes(path);
        constexpr int kRow = 16;  // 15 data bytes, 1 fill byte
        ASSERT_EQ(BmpRowSize(kWidth), kRow);
        ASSERT_EQ(file.size(), static_cast<size_t>(54 + kRow * kHeight));
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(U32At(file, 2), file.size());
        EXPECT_EQ(U32At(file, 10), 54u);
        EXPECT_EQ(U32At(file, 14), 40u);
        EXPECT_EQ(U32At(file, 18), static_cast<uint32_t>(kWidth));
        EXPECT_EQ(U32At(file, 22), static_cast<uint32_t>(kHeight));
        EXPECT_EQ(file[26] | file[27] << 8, 1);
        EXPECT_EQ(file[28] | file[29] << 8, 24);
        EXPECT_EQ(U32At(file, 30), 0u);
        EXPECT_EQ(U32At(file, 34), static_cast<uint32_t>(kRow * kHeight));
        for (int fileRow = 0; fileRow < kHeight; ++fileRow) {
            const int y = kHeight - 1 - fileRow;  // the first stored row is the bottom one
            for (int x = 0; x < kWidth; ++x) {
                const uint8_t* p = &file[54 + fileRow * kRow + x * 3];
                EXPECT_EQ(p[0], 200 + y) << c.name;  // blue
                EXPECT_EQ(p[1], y) << c.name;        // green
                EXPECT_EQ(p[2], x) << c.name;        // red
            }
            EXPECT_EQ(file[54 + fileRow * kRow + 15], 0);
        }
    }
}

TEST(WriteBMP, RefusesUnusableSizesAndPaths)
{
    test::ScratchDir dir;
    const uint8_t pixel[4] = {};
    EXPECT_FALSE(WriteBMP(dir.File("zero.bmp").c_str(), pixel, 0, 1, true));
    EXPECT_FALSE(WriteBMP(dir.File("neg.bmp").c_str(), pixel, 1, -1, true));
    EXPECT_FALSE(WriteBMP(dir.File("missing/dir/x.bmp").c_str(), pixel, 1, 1, true));
    EXPECT_FALSE(std::filesystem::exists(dir.File("zero.bmp")));
}

// The BMP's top screen row is the last row in the file.
TEST(Screenshot, TopOfTheFrameIsTheLastRowInTheFile)
{
    if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
    test::ScratchDir dir;
    dir.ChangeInto();
    constexpr int kSize = 256;  // the test context's size
    qgl.Disable(GL_SCISSOR_TEST);
    qgl.ClearColor(0.0f, 0.0f, 1.0f, 1.0f);  // bottom half blue
    qgl.Clear(GL_COLOR_BUFFER_BIT);
    qgl.Enable(GL_SCISSOR_TEST);
    qgl.Scissor(0, kSize / 2, kSize, kSize / 2);  // GL rows count from the bottom
    qgl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);       // top half red
    qgl.Clear(GL_COLOR_BUFFER_BIT);
    qgl.Disable(GL_SCISSOR_TEST);

    int counter = 0;
    test::WriteFile("screenshots/shot0.bmp", "an earlier run's picture");
    ASSERT_TRUE(SaveNumberedScreenshot("screenshots/shot%d.bmp", &counter, kSize, kSize));
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(test::ReadFileText("screenshots/shot0.bmp"), "an earlier run's picture");
    const std::vector<uint8_t> file = test::ReadFileBytes("screenshots/shot1.bmp");
    const size_t row = static_cast<size_t>(BmpRowSize(kSize));
    ASSERT_EQ(file.size(), 54 + row * kSize);
    const uint8_t* firstRow = &file[54];                      // bottom of the screen
    const uint8_t* lastRow = &file[54 + row * (kSize - 1)];  // top of the screen
    EXPECT_EQ(firstRow[0], 255);  // blue
    EXPECT_EQ(firstRow[2], 0);
    EXPECT_EQ(lastRow[0], 0);
    EXPECT_EQ(lastRow[2], 255);  // red
}

// The watch reports a file when its new content is complete: written in
// place, or renamed into place as editors save; reading, other files and
// folders that do not exist are no change. Each changed file once a poll.
TEST(FileWatch, ReportsWrittenAndRenamedFilesOnce)
{
    test::ScratchDir dir;
    dir.ChangeInto();
    test::WriteFile("data/scripts/scene.ini", "a");
    test::WriteFile("data/textures/a.bmp", "a");
    test::WriteFile("data/textures/other.bmp", "a");
    test::WriteFile("top.ini", "a");
    FileWatch watch;
    ASSERT_TRUE(watch.Ok());
    for (const char* name : {"data/scripts/scene.ini", "data/textures/a.bmp", "top.ini", "data/missing/m.ogg",
                             "data/textures/later.bmp"})
        EXPECT_TRUE(watch.Add(name)) << name;
    EXPECT_TRUE(watch.Add("top.ini"));  // once
    EXPECT_EQ(watch.FileCount(), 5);
    EXPECT_TRUE(watch.Poll().empty());

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> reported;
    } cases[] = {
        {"written in place", [] { test::WriteFile("data/scripts/scene.ini", "b"); }, {"data/scripts/scene.ini"}},
        {"written twice, reported once",
         [] {
             test::WriteFile("top.ini", "b");
             test::WriteFile("top.ini", "c");
         },
         {"top.ini"}},
        {"renamed over the old one",
         [] {
             test::WriteFile("data/textures/a.bmp.part", "b");
             std::filesystem::rename("data/textures/a.bmp.part", "data/textures/a.bmp");
         },
         {"data/textures/a.bmp"}},
        {"read only", [] { (void)test::ReadFileText("data/textures/a.bmp"); }, {}},
        {"a file not watched", [] { test::WriteFile("data/textures/other.bmp", "b"); }, {}},
        {"a watched name that appears", [] { test::WriteFile("data/textures/later.bmp", "b"); },
         {"data/textures/later.bmp"}},
        {"two files, in order",
         [] {
             test::WriteFile("data/textures/a.bmp", "c");
             test::WriteFile("data/scripts/scene.ini", "c");
         },
         {"data/textures/a.bmp", "data/scripts/scene.ini"}},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(watch.Poll(), c.reported) << c.what;
        EXPECT_TRUE(watch.Poll().empty()) << c.what;
    }
}

// The kernel's huge-page mode: "always", "madvise" or "never" (empty when unknown).
std::string HugePageMode()
{
    const std::string modes = test::ReadFileText("/sys/kernel/mm/transparent_hugepage/enabled");
    const size_t open = modes.find('[');
    const size_t close = modes.find(']', open);
    return open == std::string::npos || close == std::string::npos ? "" : modes.substr(open + 1, close - open - 1);
}

// 1 when the mapping holding address may take huge pages, 0 when not, -1
// when /proc/self/smaps does not say.
int HugePagesAllowedAt(uintptr_t address)
{
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long low = 0, high = 0;
        // A mapping's first line is its address range; its fields follow as "Name: value".
        if (sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) {
            inside = address >= low && address < high;
        } else if (inside && line.rfind("THPeligible:", 0) == 0) {
            return atoi(line.c_str() + strlen("THPeligible:"));
        }
    }
    return -1;
}

TEST(HeapTuning, BlocksAfterTheSettingsComeFromTheHugePageSpan)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator takes the place of glibc's heap";
#endif
    if (test::SanitizerBuild()) GTEST_SKIP() << "the sanitizer's allocator takes the place of glibc's heap";
    const std::string mode = HugePageMode();
    if (mode != "madvise" && mode != "always") GTEST_SKIP() << "no huge pages on request here: " << mode;
    struct Case {
        const char* defaultMalloc;  // VARNETH_DEFAULT_MALLOC ("" unset)
        bool marked;
        int allowed;
    };
    const Case cases[] = {
        {"", true, 1},
        // glibc's defaults: an 8 MiB block is a mapping of its own, which
        // takes huge pages only where the kernel gives them everywhere.
        {"1", false, mode == "always" ? 1 : 0},
    };
    test::ScratchDir dir;
    for (const Case& c : cases) {
        test::ChildOptions options;
        options.output = dir.File("child.txt");
        options.environment = {{"VARNETH_DEFAULT_MALLOC", c.defaultMalloc}};
        const pid_t pid = test::ForkChild(options);
        if (pid == 0) {
            if (HeapTuning::Apply() != c.marked) _exit(2);
            constexpr size_t kBlock = 8u * 1024 * 1024;
            char* block = static_cast<char*>(malloc(kBlock));
            if (!block) _exit(3);
            memset(block, 1, kBlock);
            // The middle: the span's first huge page may start after the block does.
            _exit(10 + HugePagesAllowedAt(reinterpret_cast<uintptr_t>(block) + kBlock / 2));
        }
        ASSERT_GT(pid, 0);
        const test::ChildResult result = test::WaitChild(pid, 30);
        EXPECT_EQ(result.status, 10 + c.allowed) << "VARNETH_DEFAULT_MALLOC=" << c.defaultMalloc << ": "
                                                 << test::StatusText(result.status) << " (2: marking, 3: no block, "
                                                 << "9: smaps silent, 10: no huge pages, 11: huge pages)";
    }
}

} // namespace
} // namespace varneth
