// Platform layer: the keyboard and mouse kept from SDL events (by hand and
// through a real window's queue), the stored key numbers' mapping, the timer, the game controller on a
// virtual device, the audio output probe, the BMP writer and screenshots
// read back from a real GL context.
#include "platform/audio_output.h"
#include "platform/file_watch.h"
#include "platform/game_controller.h"
#include "platform/gl_device.h"
#include "platform/heap_tuning.h"
#include "platform/keyboard_mouse.h"
#include "platform/app_window.h"
#include "platform/virtual_keys.h"
#include "platform/timer.h"
#include "image/bmp_writer.h"
#include "platform/gl_api.h"
#include "render/screenshot.h"
#include "support/child_process.h"
#include "support/gl_test_context.h"
#include "support/input_events.h"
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

// A KeyboardMouse fed events by hand, as the window's pump feeds it.
struct EventInput : ::testing::Test {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    KeyboardMouse input{kWidth, kHeight};
};

// Ten quick presses, all recorded before anything reads the queue: the key ends up released, yet
// the test expects each of the ten presses to stay queued and to be taken one per WasPressed call.
TEST_F(EventInput, APressReleasedBeforeTheFrameAsksIsStillCounted)
{
    for (int i = 0; i < 10; ++i) test::Tap(input, SDLK_F1);
    EXPECT_FALSE(input.IsHeld(SDLK_F1));
    int presses = 0;
    while (input.WasPressed(SDLK_F1)) ++presses;
    // Each successful WasPressed call removes one queued press, so the loop stops once the ten are
    // used up and the next call finds none.
    EXPECT_EQ(presses, 10);
    EXPECT_FALSE(input.WasPressed(SDLK_F1));
}

TEST_F(EventInput, HeldKeyIsOnePressUnlessRepeatIsOn)
{
    struct Case {
        bool repeat;
        int presses;
    } cases[] = {{false, 1}, {true, 4}};
    for (const Case& c : cases) {
        // A fresh KeyboardMouse for each case, so the first case's queued press cannot leak into
        // the second case's count.
        KeyboardMouse keys(kWidth, kHeight);
        keys.SetRepeat(c.repeat);
        keys.Record(test::KeyEvent(SDLK_a, true));
        // The extra true marks these events as the system's own repeats, as opposed to new
        // presses.
        for (int i = 0; i < 3; ++i) keys.Record(test::KeyEvent(SDLK_a, true, true));  // the system's repeats
        EXPECT_TRUE(keys.IsHeld(SDLK_a));
        // The buffer is sized to kQueueSize, so one TakeTypedKeys call can empty the whole queue.
        int32_t typed[KeyboardMouse::kQueueSize];
        EXPECT_EQ(keys.TakeTypedKeys(typed, KeyboardMouse::kQueueSize), c.presses) << c.repeat;
        keys.Record(test::KeyEvent(SDLK_a, false));
        EXPECT_FALSE(keys.IsHeld(SDLK_a));
    }
}

TEST_F(EventInput, QueueKeepsItsOrderAndAFullQueueDropsTheOldest)
{
    // kQueueSize + 2 taps cycle through a..z, relying on SDL's letter key codes being consecutive.
    // The queue overflows by two, so a and b (i = 0, 1) are dropped and the oldest kept entry is c
    // (i = 2).
    for (int i = 0; i < KeyboardMouse::kQueueSize + 2; ++i) test::Tap(input, SDLK_a + i % 26);
    int32_t typed[KeyboardMouse::kQueueSize];
    // Taken in two parts: what does not fit stays queued.
    ASSERT_EQ(input.TakeTypedKeys(typed, 10), 10);
    EXPECT_EQ(typed[0], SDLK_c);  // the two oldest went
    // The tenth entry kept is i = 11, which is SDLK_a + 11, the letter l.
    EXPECT_EQ(typed[9], SDLK_l);
    // The second call gets everything left: kQueueSize - 10 entries.
    EXPECT_EQ(input.TakeTypedKeys(typed, KeyboardMouse::kQueueSize), KeyboardMouse::kQueueSize - 10);
    // Once drained, the queue reports 0.
    EXPECT_EQ(input.TakeTypedKeys(typed, KeyboardMouse::kQueueSize), 0);
    // WasPressed takes the oldest entry of its key and closes the queue up.
    test::Tap(input, SDLK_b);
    test::Tap(input, SDLK_c);
    test::Tap(input, SDLK_b);
    // Only the first b is removed. The entries after it move up, leaving c then b in their
    // original order.
    EXPECT_TRUE(input.WasPressed(SDLK_b));
    ASSERT_EQ(input.TakeTypedKeys(typed, KeyboardMouse::kQueueSize), 2);
    EXPECT_EQ(typed[0], SDLK_c);
    EXPECT_EQ(typed[1], SDLK_b);
}

TEST_F(EventInput, HeldListKeepsItsCapacity)
{
    // kMaxHeld + 4 distinct keys are held at once. The test expects only the first kMaxHeld of
    // them to be recorded; later ones are not stored.
    for (int i = 0; i < KeyboardMouse::kMaxHeld + 4; ++i) test::Hold(input, SDLK_F1 + i, true);
    EXPECT_TRUE(input.IsHeld(SDLK_F1));
    EXPECT_TRUE(input.IsHeld(SDLK_F1 + KeyboardMouse::kMaxHeld - 1));
    // The first key past capacity: a full held list ignores it rather than pushing out an older
    // key.
    EXPECT_FALSE(input.IsHeld(SDLK_F1 + KeyboardMouse::kMaxHeld));
}

TEST_F(EventInput, EachClickKeepsItsButtonAndPlace)
{
    // Clicks are kept per button in arrival order, each with its own position, so the two left
    // clicks come back as (10, 20) then (50, 60).
    test::Click(input, SDL_BUTTON_LEFT, 10, 20);
    test::Click(input, SDL_BUTTON_MIDDLE, 30, 40);
    test::Click(input, SDL_BUTTON_LEFT, 50, 60);
    KeyboardMouse::Click click;
    ASSERT_TRUE(input.TakeClick(SDL_BUTTON_LEFT, &click));
    EXPECT_EQ(click.x, 10.0f);
    EXPECT_EQ(click.y, 20.0f);
    ASSERT_TRUE(input.TakeClick(SDL_BUTTON_LEFT, &click));
    EXPECT_EQ(click.x, 50.0f);
    // Only two left clicks were recorded; the middle click sits in a separate list and is still
    // there afterwards.
    EXPECT_FALSE(input.TakeClick(SDL_BUTTON_LEFT, &click));
    ASSERT_TRUE(input.TakeClick(SDL_BUTTON_MIDDLE, &click));
    EXPECT_EQ(click.y, 40.0f);
    // The pointer position follows the last button event's place, which is the second left click
    // at (50, 60).
    float x = 0.0f, y = 0.0f;
    input.MousePosition(&x, &y);
    EXPECT_EQ(x, 50.0f);
    EXPECT_EQ(y, 60.0f);
    // A press with no release leaves the button held.
    input.Record(test::ButtonEvent(SDL_BUTTON_RIGHT, true, 1, 1));
    EXPECT_TRUE(input.MouseButtonHeld(SDL_BUTTON_RIGHT));
    // The steps alternate +1, -1, +1, -1, +1 and sum to +1; the later +3 brings the total to 4.
    for (int i = 0; i < 5; ++i) input.Record(test::WheelEvent(i % 2 ? -1 : 1));
    input.Record(test::WheelEvent(3));
    // TakeWheel hands back the summed steps and resets the sum, so the next call gives 0.
    EXPECT_EQ(input.TakeWheel(), 4);
    EXPECT_EQ(input.TakeWheel(), 0);
}

TEST_F(EventInput, InactiveRecordsNothingAndLetsGoOfHeldKeys)
{
    test::Hold(input, SDLK_UP, true);
    // Going inactive releases keys that are held, not only future ones.
    input.SetActive(false);
    EXPECT_FALSE(input.IsHeld(SDLK_UP));
    // A tap while inactive is not queued at all, so it cannot turn up as a press after
    // reactivation.
    test::Tap(input, SDLK_F1);
    EXPECT_FALSE(input.WasPressed(SDLK_F1));
    input.SetActive(true);
    // After SetActive(true), recording resumes with the next event.
    test::Tap(input, SDLK_F1);
    EXPECT_TRUE(input.WasPressed(SDLK_F1));
}

TEST_F(EventInput, MotionIsTakenOncePerFrameSmoothedAndClamped)
{
    // Two events in one frame are one step; screen y up is positive.
    input.Record(test::MotionEvent(0, 0, 3, -2));
    // The relative parts add to (7, -4) within one frame. The delta reports y flipped, so dy is 4.
    input.Record(test::MotionEvent(0, 0, 4, -2));
    // EndOfEvents closes the frame; MouseDelta then reads the step taken at that point.
    input.EndOfEvents();
    float dx = 0.0f, dy = 0.0f;
    input.MouseDelta(&dx, &dy);
    EXPECT_FLOAT_EQ(dx, 7.0f);
    EXPECT_FLOAT_EQ(dy, 4.0f);
    // With smoothing a step spreads over four frames.
    KeyboardMouse smooth(kWidth, kHeight);
    // The second flag turns smoothing on here, as the case below expects.
    smooth.SetMouseOptions(1.0f, true, false, false);
    smooth.Record(test::MotionEvent(0, 0, 8, 0));
    // A step of 8 spread over four frames gives 2 in each. The fifth frame has nothing left, so it
    // gives 0.
    for (int frame = 0; frame < 4; ++frame) {
        smooth.EndOfEvents();
        smooth.MouseDelta(&dx, &dy);
        EXPECT_FLOAT_EQ(dx, 2.0f) << frame;
    }
    smooth.EndOfEvents();
    smooth.MouseDelta(&dx, &dy);
    EXPECT_FLOAT_EQ(dx, 0.0f);
    // Clamped to the window.
    KeyboardMouse clamped(kWidth, kHeight);
    // Clamping on. Motion is limited so the pointer, starting at the origin, stays inside the
    // window.
    clamped.SetMouseOptions(1.0f, false, true, true);
    clamped.Record(test::MotionEvent(0, 0, 5000, -5000));
    clamped.EndOfEvents();
    clamped.MouseDelta(&dx, &dy);
    // From x = 0, a move of +5000 stops at 639, which is kWidth - 1. The upward y move from 0
    // stops at 0, so dy is 0.
    EXPECT_FLOAT_EQ(dx, kWidth - 1.0f);
    EXPECT_FLOAT_EQ(dy, 0.0f);
}

// The key numbers engine.ini stores are mapped to key codes once; codes
// above 127 also come as their signed byte, as older files store them.
TEST(VirtualKeys, StoredNumbersMapToKeyCodesAndBack)
{
    struct Case {
        int32_t stored;
        SDL_Keycode key;
    };
    const Case cases[] = {
        {65, SDLK_a},       {90, SDLK_z},         {49, SDLK_1},          {48, SDLK_0},       {27, SDLK_ESCAPE},
        {112, SDLK_F1},     {113, SDLK_F2},       {188, SDLK_COMMA},     {190, SDLK_PERIOD}, {8, SDLK_BACKSPACE},
        {38, SDLK_UP},      {40, SDLK_DOWN},      {101, SDLK_KP_5},      {96, SDLK_KP_0},    {220, SDLK_BACKSLASH},
        {160, SDLK_LSHIFT}, {163, SDLK_RCTRL},    {33, SDLK_PAGEUP},     {123, SDLK_F12},    {13, SDLK_RETURN},
    };
    // Each stored number must map to its key and that key must map back to the same number.
    for (const Case& c : cases) {
        EXPECT_EQ(KeyCodeOfVirtualKey(c.stored), c.key) << c.stored;
        EXPECT_EQ(VirtualKeyOfKeyCode(c.key), c.stored) << c.stored;
        if (c.stored > 127) {
            // Values above 127 are also accepted as their signed byte, for example 188 read as -68
            // gives SDLK_COMMA.
            EXPECT_EQ(KeyCodeOfVirtualKey(c.stored - 256), c.key) << c.stored;
        }
    }
    // 16 is accepted on input only: SDLK_LSHIFT maps back to 160, so this mapping is not
    // one-to-one.
    EXPECT_EQ(KeyCodeOfVirtualKey(16), SDLK_LSHIFT);  // the generic Shift
    // Unmapped numbers, small or out of range, give SDLK_UNKNOWN, and an unmapped key code gives
    // 0.
    EXPECT_EQ(KeyCodeOfVirtualKey(7), SDLK_UNKNOWN);
    EXPECT_EQ(KeyCodeOfVirtualKey(100000), SDLK_UNKNOWN);
    EXPECT_EQ(VirtualKeyOfKeyCode(SDLK_AUDIOPLAY), 0);
}

// Synthetic events of 1 ms each, pushed into SDL's queue and read by a real
// window's pump on this thread: every press, click and wheel step counts.
TEST(WindowInput, QuickPressesClicksAndWheelStepsThroughTheWindowAllCount)
{
    // Video must be up before AppWindow is built. It is shut down only after the inner block has
    // destroyed the window.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        AppWindow window("input", 0, 0, 320, 240, false, false);
        ASSERT_NE(window.Handle(), nullptr) << SDL_GetError();
        KeyboardMouse input(320, 240);
        // From here on, the window's pump records every event it reads into this KeyboardMouse.
        window.SetInput(&input);
        const Uint32 id = SDL_GetWindowID(window.Handle());
        // The window id is stamped on each event so the window treats it as its own. The 1 ms
        // sleep gives each event its own moment. An ASSERT failure inside the lambda returns from
        // the lambda only.
        auto push = [&](SDL_Event event) {
            switch (event.type) {
            case SDL_KEYDOWN: case SDL_KEYUP: event.key.windowID = id; break;
            case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: event.button.windowID = id; break;
            case SDL_MOUSEWHEEL: event.wheel.windowID = id; break;
            default: break;
            }
            ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        window.PumpMessages();
        for (int i = 0; i < 10; ++i) {
            push(test::KeyEvent(SDLK_F1, true));
            push(test::KeyEvent(SDLK_F1, false));
        }
        for (int i = 0; i < 3; ++i) {
            push(test::ButtonEvent(SDL_BUTTON_LEFT, true, 100 + i, 50));
            push(test::ButtonEvent(SDL_BUTTON_LEFT, false, 100 + i, 50));
        }
        for (int i = 0; i < 7; ++i) push(test::WheelEvent(1));
        push(test::KeyEvent(SDLK_ESCAPE, true));
        push(test::KeyEvent(SDLK_ESCAPE, false));
        // The pump reads the whole batch at once. Its return stays false even with Escape in the
        // batch; the Escape appears only as a queued press.
        EXPECT_FALSE(window.PumpMessages());
        int presses = 0;
        while (input.WasPressed(SDLK_F1)) ++presses;
        EXPECT_EQ(presses, 10);
        EXPECT_TRUE(input.WasPressed(SDLK_ESCAPE));
        int clicks = 0;
        KeyboardMouse::Click click;
        while (input.TakeClick(SDL_BUTTON_LEFT, &click)) EXPECT_EQ(click.x, 100.0f + static_cast<float>(clicks++));
        EXPECT_EQ(clicks, 3);
        EXPECT_EQ(input.TakeWheel(), 7);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The input follows the window's focus in the order the events come: keys
// that arrive in the same batch as the focus count, keys while the window is
// in the background do not.
TEST(WindowInput, KeysCountFromTheFocusEventOnInTheSameBatch)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        AppWindow window("focus", 0, 0, 320, 240, false, false);
        ASSERT_NE(window.Handle(), nullptr) << SDL_GetError();
        KeyboardMouse input(320, 240);
        window.SetInput(&input);
        const Uint32 id = SDL_GetWindowID(window.Handle());
        // Focus and key events go straight to HandleEvent, not through SDL's queue, so the order
        // they are seen in is exactly the call order.
        auto focus = [&](Uint8 change) {
            SDL_Event event = {};
            event.type = SDL_WINDOWEVENT;
            event.window.windowID = id;
            event.window.event = change;
            window.HandleEvent(event);
        };
        auto key = [&](SDL_Keycode code) {
            SDL_Event event = test::KeyEvent(code, true);
            event.key.windowID = id;
            window.HandleEvent(event);
        };
        focus(SDL_WINDOWEVENT_FOCUS_LOST);
        // This F1 arrives while focus is lost, so it must not be queued.
        key(SDLK_F1);
        focus(SDL_WINDOWEVENT_FOCUS_GAINED);
        // This Escape follows the regained focus in the same batch, so it counts.
        key(SDLK_ESCAPE);
        EXPECT_FALSE(input.WasPressed(SDLK_F1));
        EXPECT_TRUE(input.WasPressed(SDLK_ESCAPE));
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Timer, MeasuresMillisecondsAndNeverGoesBack)
{
    Timer timer;
    const double first = timer.Elapsed();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    const double second = timer.Elapsed();
    // sleep_for waits at least the requested time, so the difference is at least 16 ms.
    EXPECT_GE(second - first, 16.0);
    EXPECT_LT(second - first, 250.0);  // generous: the machine may be busy
    double previous = timer.Elapsed();
    bool fraction = false;
    // Over 10000 back-to-back reads, time never goes back. Any step between 0 and 1 ms shows
    // resolution finer than a millisecond.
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
    // The order matters: the last entry is the fallback, and the two 1024x768 modes differ only in
    // colour depth.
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
    // Expected indexes: an exact match picks 2, 1 and 3. A size with no mode at the asked depth
    // picks that size (0). An unknown size picks the last mode (4).
    const Case cases[] = {
        {1024, 768, 32, 2}, {1024, 768, 16, 1}, {800, 600, 24, 3},
        {1600, 1200, 16, 0},  // no 16-bit mode of that size: the size wins
        {1280, 1024, 32, 4},  // no such size: the last mode listed
    };
    for (const Case& c : cases) {
        // The 5 is the length of the modes array.
        EXPECT_EQ(GLDevice::ChooseDisplayMode(modes, 5, c.width, c.height, c.colorBits), c.expected)
            << c.width << "x" << c.height << "x" << c.colorBits;
    }
    // With an empty list there is nothing to choose, so the result is -1.
    EXPECT_EQ(GLDevice::ChooseDisplayMode(modes, 0, 640, 480, 32), -1);
}

// SDL's virtual joystick stands in for a real game controller.
struct VirtualController {
    // The index returned by the attach call. It stays -1 when the joystick subsystem did not
    // start.
    int index = -1;
    bool joystickStarted = false;

    explicit VirtualController(Uint32 axisMask)
    {
        // Recorded so the destructor shuts down only a subsystem this object started.
        joystickStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (!joystickStarted) return;
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        // Every controller axis and button slot is declared. The masks then choose which of them
        // actually exist.
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.axis_mask = axisMask;
        // Only the A and B buttons exist on this pad.
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_B);
        desc.name = "Varneth test pad";
        index = SDL_JoystickAttachVirtualEx(&desc);
    }
    ~VirtualController()
    {
        // Detaching comes before the subsystem is shut down.
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        if (joystickStarted) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
};

TEST(GameController, AxesOfTheFirstControllerFillTheThreeSlots)
{
    {
        // The probe is scoped so it is detached before the real cases. Seeing more than one
        // joystick after attaching the probe means another device is present and would come first.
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
    // The mask bit for one SDL controller axis.
    const auto bit = [](SDL_GameControllerAxis axis) { return 1u << axis; };
    // Adding RIGHTX to the left stick changes slot 0 from 1 to 4 while slot 1 stays 2, which shows
    // the later axis taking over the earlier one's slot.
    const Case cases[] = {
        // The rotations come after X, Y, Z and take over their slots.
        {"all six", 0x3fu, {4, 5, 6}},
        {"left stick only", bit(SDL_CONTROLLER_AXIS_LEFTX) | bit(SDL_CONTROLLER_AXIS_LEFTY), {1, 2, 0}},
        {"left stick and right x",
         bit(SDL_CONTROLLER_AXIS_LEFTX) | bit(SDL_CONTROLLER_AXIS_LEFTY) | bit(SDL_CONTROLLER_AXIS_RIGHTX),
         {4, 2, 0}},
    };
    for (const Case& c : cases) {
        // A fresh pad each case. Its destructor detaches it at the end of the iteration.
        VirtualController pad(c.axisMask);
        ASSERT_GE(pad.index, 0) << SDL_GetError();
        GameController controller;
        EXPECT_TRUE(controller.IsReady()) << c.what;
        for (int slot = 0; slot < GameController::kAxisSlots; ++slot) {
            EXPECT_EQ(controller.AxisCode(slot), c.codes[slot]) << c.what << " slot " << slot;
        }
        // A slot outside 0..kAxisSlots-1 gives 0 instead of failing.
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
        // A fresh scratch directory per case, so files from one case cannot count in the next.
        test::ScratchDir dir;
        const std::string devices = dir.File("snd");
        const std::string runtime = dir.File("runtime");
        std::filesystem::create_directories(devices);
        std::filesystem::create_directories(runtime);
        // The files are created empty: the expectations depend on the names alone.
        for (const std::string& name : c.devices) test::WriteFile(devices + "/" + name, "");
        for (const std::string& name : c.runtime) test::WriteFile(runtime + "/" + name, "");
        EXPECT_EQ(AudioOutputPresent(devices.c_str(), runtime.c_str(), c.pulseServer), c.present) << c.what;
    }
    // Missing directories, and a runtime directory that is not absolute.
    EXPECT_FALSE(AudioOutputPresent("/nonexistent/snd", nullptr, nullptr));
    test::ScratchDir dir;
    // A relative runtime directory is refused even though it holds pulse/native.
    dir.ChangeInto();
    test::WriteFile("pulse/native", "");
    EXPECT_FALSE(AudioOutputPresent(nullptr, ".", nullptr));
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    // Reads a little-endian 32-bit value. The top byte is widened to uint32_t first so shifting it
    // by 24 cannot overflow an int.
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
            // Pixels are stored row by row, 4 bytes each, with y = 0 as the first row in memory.
            uint8_t* p = &rgba[(y * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(200 + y);
            p[3] = 9;
        }
    }
    std::vector<uint8_t> bgra = rgba;
    // Swapping bytes 0 and 2 gives the same picture in BGRA order. Written with rgbaOrder false,
    // it must produce the same file as the RGBA one.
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
        // 5 pixels × 3 bytes = 15 bytes, rounded up to the next multiple of 4, which is 16.
        constexpr int kRow = 16;  // 15 data bytes, 1 fill byte
        ASSERT_EQ(BmpRowSize(kWidth), kRow);
        // 54 header bytes (a 14-byte file header plus a 40-byte info header) + 16 × 3 = 102 bytes.
        ASSERT_EQ(file.size(), static_cast<size_t>(54 + kRow * kHeight));
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // Offset 2 holds the total file size, offset 10 where the pixel data begins, and offset 14
        // the info header's size.
        EXPECT_EQ(U32At(file, 2), file.size());
        EXPECT_EQ(U32At(file, 10), 54u);
        EXPECT_EQ(U32At(file, 14), 40u);
        EXPECT_EQ(U32At(file, 18), static_cast<uint32_t>(kWidth));
        // A positive height means the rows are stored bottom-up.
        EXPECT_EQ(U32At(file, 22), static_cast<uint32_t>(kHeight));
        EXPECT_EQ(file[26] | file[27] << 8, 1);
        // One plane and 24 bits per pixel: alpha is dropped.
        EXPECT_EQ(file[28] | file[29] << 8, 24);
        EXPECT_EQ(U32At(file, 30), 0u);
        // Compression 0, and an image size of 16 × 3 = 48 bytes including padding.
        EXPECT_EQ(U32At(file, 34), static_cast<uint32_t>(kRow * kHeight));
        for (int fileRow = 0; fileRow < kHeight; ++fileRow) {
            // For kHeight = 3, file row 0 is y = 2 and file row 2 is y = 0.
            const int y = kHeight - 1 - fileRow;  // the first stored row is the bottom one
            for (int x = 0; x < kWidth; ++x) {
                // Each stored pixel is 3 bytes in blue, green, red order.
                const uint8_t* p = &file[54 + fileRow * kRow + x * 3];
                EXPECT_EQ(p[0], 200 + y) << c.name;  // blue
                EXPECT_EQ(p[1], y) << c.name;        // green
                EXPECT_EQ(p[2], x) << c.name;        // red
            }
            // Byte 15 of each row is the fill byte and must be 0.
            EXPECT_EQ(file[54 + fileRow * kRow + 15], 0);
        }
    }
}

TEST(WriteBMP, RefusesUnusableSizesAndPaths)
{
    test::ScratchDir dir;
    const uint8_t pixel[4] = {};
    // A zero width and a negative height are both refused.
    EXPECT_FALSE(WriteBMP(dir.File("zero.bmp").c_str(), pixel, 0, 1, true));
    EXPECT_FALSE(WriteBMP(dir.File("neg.bmp").c_str(), pixel, 1, -1, true));
    // A missing parent folder makes the write fail; WriteBMP does not create it.
    EXPECT_FALSE(WriteBMP(dir.File("missing/dir/x.bmp").c_str(), pixel, 1, 1, true));
    // A refused size leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("zero.bmp")));
}

// The BMP's top screen row is the last row in the file.
TEST(Screenshot, TopOfTheFrameIsTheLastRowInTheFile)
{
    // Needs a current GL context; without one the test is skipped rather than failed.
    if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
    test::ScratchDir dir;
    // The screenshot path is relative, so it lands in the scratch directory.
    dir.ChangeInto();
    constexpr int kSize = 256;  // the test context's size
    // The scissor is off so the blue clear covers the whole frame.
    qgl.Disable(GL_SCISSOR_TEST);
    qgl.ClearColor(0.0f, 0.0f, 1.0f, 1.0f);  // bottom half blue
    qgl.Clear(GL_COLOR_BUFFER_BIT);
    qgl.Enable(GL_SCISSOR_TEST);
    // The scissor starts at row 128 counted from the bottom, so only the top half is cleared red.
    qgl.Scissor(0, kSize / 2, kSize, kSize / 2);  // GL rows count from the bottom
    qgl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);       // top half red
    qgl.Clear(GL_COLOR_BUFFER_BIT);
    qgl.Disable(GL_SCISSOR_TEST);

    int counter = 0;
    // shot0 already exists. The expected counter of 2 means the picture goes to shot1 and the
    // counter moves past it.
    test::WriteFile("screenshots/shot0.bmp", "an earlier run's picture");
    ASSERT_TRUE(SaveNumberedScreenshot("screenshots/shot%d.bmp", &counter, kSize, kSize));
    EXPECT_EQ(counter, 2);
    EXPECT_EQ(test::ReadFileText("screenshots/shot0.bmp"), "an earlier run's picture");
    const std::vector<uint8_t> file = test::ReadFileBytes("screenshots/shot1.bmp");
    const size_t row = static_cast<size_t>(BmpRowSize(kSize));
    // 256 × 3 = 768 bytes, already a multiple of 4, so rows have no padding.
    ASSERT_EQ(file.size(), 54 + row * kSize);
    const uint8_t* firstRow = &file[54];                      // bottom of the screen
    const uint8_t* lastRow = &file[54 + row * (kSize - 1)];  // top of the screen
    // In a stored pixel, byte 0 is blue and byte 2 is red.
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
    // The watched names are relative, so they resolve inside the scratch directory.
    dir.ChangeInto();
    test::WriteFile("data/scripts/scene.ini", "a");
    test::WriteFile("data/textures/a.bmp", "a");
    test::WriteFile("data/textures/other.bmp", "a");
    test::WriteFile("top.ini", "a");
    FileWatch watch;
    ASSERT_TRUE(watch.Ok());
    // Names in a folder that does not exist yet, or that are not yet present, are still accepted.
    for (const char* name : {"data/scripts/scene.ini", "data/textures/a.bmp", "top.ini", "data/missing/m.ogg",
                             "data/textures/later.bmp"})
        EXPECT_TRUE(watch.Add(name)) << name;
    // Adding a name again succeeds without adding a second entry, so the count stays 5.
    EXPECT_TRUE(watch.Add("top.ini"));  // once
    EXPECT_EQ(watch.FileCount(), 5);
    // Adding names is not a change, so the first poll is empty.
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
    // All cases share one watch and run in order, so each starts from the state the previous one
    // left.
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(watch.Poll(), c.reported) << c.what;
        // An immediate second poll finds nothing: each change is reported once.
        EXPECT_TRUE(watch.Poll().empty()) << c.what;
    }
}

// The kernel's huge-page mode: "always", "madvise" or "never" (empty when unknown).
std::string HugePageMode()
{
    // The active mode is the word in brackets, for example "always madvise [never]" gives "never".
    const std::string modes = test::ReadFileText("/sys/kernel/mm/transparent_hugepage/enabled");
    const size_t open = modes.find('[');
    // The search for ']' starts at the '[' position. If the file is unreadable or has no brackets,
    // npos leads to the empty result.
    const size_t close = modes.find(']', open);
    return open == std::string::npos || close == std::string::npos ? "" : modes.substr(open + 1, close - open - 1);
}

// 1 when the mapping holding address may take huge pages, 0 when not, -1
// when /proc/self/smaps does not say.
int HugePagesAllowedAt(uintptr_t address)
{
    std::ifstream smaps("/proc/self/smaps");
    // Tracks whether the mapping whose fields are being read contains address.
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long low = 0, high = 0;
        // A mapping's first line is its address range; its fields follow as "Name: value".
        if (sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2) {
            // Each new range line resets inside, so only the THPeligible line of the mapping that
            // holds address is returned.
            inside = address >= low && address < high;
        } else if (inside && line.rfind("THPeligible:", 0) == 0) {
            // The number after the colon, read by atoi.
            return atoi(line.c_str() + strlen("THPeligible:"));
        }
    }
    // The address was not found in any mapping, or that mapping has no THPeligible line.
    return -1;
}

TEST(HeapTuning, BlocksAfterTheSettingsComeFromTheHugePageSpan)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator takes the place of glibc's heap";
#endif
    // Covers sanitizer builds that the compile-time check above does not see.
    if (test::SanitizerBuild()) GTEST_SKIP() << "the sanitizer's allocator takes the place of glibc's heap";
    const std::string mode = HugePageMode();
    // Only these two modes can give huge pages on request, so anything else skips.
    if (mode != "madvise" && mode != "always") GTEST_SKIP() << "no huge pages on request here: " << mode;
    struct Case {
        const char* defaultMalloc;  // VARNETH_DEFAULT_MALLOC ("" unset)
        bool marked;
        int allowed;
    };
    // Unset (marked by Apply): the 8 MiB block expects huge pages. With the variable set to "1",
    // Apply must report no marking, and huge pages appear only in "always" mode.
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
        // ForkChild returns 0 in the child and the child's pid in the parent.
        const pid_t pid = test::ForkChild(options);
        if (pid == 0) {
            // Exit code 2 reports that Apply's result did not match the case.
            if (HeapTuning::Apply() != c.marked) _exit(2);
            constexpr size_t kBlock = 8u * 1024 * 1024;
            char* block = static_cast<char*>(malloc(kBlock));
            if (!block) _exit(3);
            // Writing every byte makes the kernel actually back the block with pages before smaps
            // is read.
            memset(block, 1, kBlock);
            // The middle: the span's first huge page may start after the block does.
            _exit(10 + HugePagesAllowedAt(reinterpret_cast<uintptr_t>(block) + kBlock / 2));
        }
        ASSERT_GT(pid, 0);
        const test::ChildResult result = test::WaitChild(pid, 30);
        // The exit code carries the child's verdict; the text after it explains each code.
        EXPECT_EQ(result.status, 10 + c.allowed) << "VARNETH_DEFAULT_MALLOC=" << c.defaultMalloc << ": "
                                                 << test::StatusText(result.status) << " (2: marking, 3: no block, "
                                                 << "9: smaps silent, 10: no huge pages, 11: huge pages)";
    }
}

} // namespace
} // namespace varneth
