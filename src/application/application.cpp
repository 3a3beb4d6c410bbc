#include "application/application.h"

#include "application/command_line.h"
#include "application/frame_time_log.h"
#include "application/main_loop.h"
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "platform/app_window.h"
#include "platform/audio_output.h"
#include "platform/game_controller.h"
#include "platform/gl_device.h"
#include "platform/install_settings.h"
#include "platform/instance_lock.h"
#include "platform/keyboard_mouse.h"
#include "platform/timer.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/language_file.h"
#include "resources/services.h"
#include "resources/text_table.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <unistd.h>

namespace varneth {

namespace {

constexpr const char* kWindowName = "Varneth-Engine";
constexpr int kFallbackDepthBits = 24;

// Mesa's software renderer allocates and frees large blocks many times per
// frame; with glibc's defaults the heap top is trimmed and grown back each
// time, which makes frames up to four times slower. Keep freed memory up to
// kTrimThreshold and serve blocks below kMmapThreshold from the heap.
// VARNETH_DEFAULT_MALLOC=1 keeps glibc's defaults (to measure both ways).
constexpr int kTrimThreshold = 256 * 1024 * 1024;
constexpr int kMmapThreshold = 32 * 1024 * 1024;  // glibc's upper limit on 64-bit

void TuneHeap()
{
    const char* keep = getenv("VARNETH_DEFAULT_MALLOC");
    if (keep && keep[0] == '1') return;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}

bool HaveDisplay()
{
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

void SetMouseOptions(KeyboardMouse* input)
{
    // Sensitivity 1.0, smoothing on, screen y not kept, no clamping; marked
    // inactive until the loop that runs takes it over.
    input->SetMouseOptions(1.0f, true, false, false);
    input->SetActive(false);
}

// The window, GL device, timer and input of one size: the setup menu's,
// then the demo's. They go in reverse order: input, timer, GL device
// (desktop mode back), window.
struct DisplayObjects {
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<GLDevice> device;
    std::unique_ptr<Timer> timer;
    std::unique_ptr<KeyboardMouse> input;

    ~DisplayObjects() { Delete(); }
    void Delete()
    {
        input.reset();
        timer.reset();
        device.reset();
        window.reset();
    }
    PlayerDisplay View() const { return PlayerDisplay{window.get(), device.get(), timer.get(), input.get()}; }
    // False when there is no window or no GL context.
    bool Create(int width, int height, int stencilBits, bool fullscreen);
};

bool DisplayObjects::Create(int width, int height, int stencilBits, bool fullscreen)
{
    // A deeper depth buffer than the driver offers (the setup menu's 32-bit
    // and shadow choices ask for 32 bits) falls back to 24 bits, the nearest
    // format, instead of leaving the player without a window.
    int depthBits = gConfig.depthBits;
    for (;;) {
        GLDevice::RequestPixelFormat(gConfig.colorBits, depthBits, stencilBits);
        window.reset(new (std::nothrow) AppWindow(kWindowName, 0, 0, width, height, fullscreen));
        if (window && window->Handle()) break;
        if (depthBits <= kFallbackDepthBits) return false;
        window.reset();
        LogLine(LogLevel::Yellow, "No %d-bit depth buffer: trying %d bits", depthBits, kFallbackDepthBits);
        depthBits = kFallbackDepthBits;
    }
    device.reset(new (std::nothrow) GLDevice(window->Handle(), width, height, gConfig.colorBits, depthBits,
                                             stencilBits, fullscreen, gConfig.vsync != 0));
    if (!device || !device->HasContext()) return false;
    timer.reset(new (std::nothrow) Timer());
    input.reset(new (std::nothrow) KeyboardMouse(width, height, window->InputSource()));
    if (!timer || !input) return false;
    SetMouseOptions(input.get());
    return true;
}

void ReportNoWindow()
{
    fprintf(stderr, "varneth: cannot open a window with OpenGL: %s\n", SDL_GetError());
}

} // namespace

int RunApplication(int argc, char** argv)
{
    const FrameTimeLog::Clock::time_point launch = FrameTimeLog::Clock::now();
    TuneHeap();
    CommandLine commandLine;
    if (!commandLine.Parse(argc, argv)) return commandLine.exitCode;
    if (!commandLine.headless && !HaveDisplay()) {
        fprintf(stderr, "varneth: no display (DISPLAY and WAYLAND_DISPLAY are unset); use --headless to render off-screen\n");
        return 1;
    }

    // The stats file is named from where the player was started, before the
    // install directory may become the current one.
    char statsPath[PATH_MAX] = {};
    if (commandLine.statsFile[0] == '/') {
        snprintf(statsPath, sizeof statsPath, "%s", commandLine.statsFile);
    } else if (commandLine.statsFile[0]) {
        char here[PATH_MAX] = {};
        if (!getcwd(here, sizeof here)) here[0] = 0;
        snprintf(statsPath, sizeof statsPath, "%s/%s", here, commandLine.statsFile);
    }

    // One copy per user: a second start ends here, silently, with code 0.
    //    The lock is held until this function returns.
    InstanceLock instanceLock;
    if (!instanceLock.Acquire()) return 0;

    // Install directory, archive name and password from the settings
    //      file; every relative path from here on resolves against "path".
    InstallSettings settings;
    ReadInstallSettings(&settings);
    if (settings.path[0] != 0 && chdir(settings.path) != 0) {
        // An unusable install directory leaves the current one in force.
    }

    // Nothing exists yet.
    gErrorLog = nullptr;
    gArchive = nullptr;
    gTextTable = nullptr;

    // The player's log writes no file unless --log asks for "errorlog.html".
    gErrorLog = new (std::nothrow) ErrorLog("errorlog", commandLine.log, false);
    // No archive is open yet ...
    gArchive = new (std::nothrow) Archive();
    // ... so the language file always comes from disk: the production's,
    // else the one installed beside the player (with neither, the load of
    // the production's own name reports it missing).
    gTextTable = new (std::nothrow) TextTable();
    const std::string language = FindLanguageFile();
    if (gTextTable) gTextTable->Load(language.empty() ? kLanguageFile : language.c_str());
    // From here on every file is looked up in the archive first.
    if (gArchive) gArchive->OpenArchive(settings.archive, settings.password);
    // Compiled-in defaults, then engine.ini over them.
    SetConfigDefaults(&gConfig);
    ApplyEngineScript(&gConfig, "data/scripts/engine.ini");

    int exitCode = 0;
    // The offscreen driver must be chosen before SDL starts its video system.
    if (commandLine.headless) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // A headless run usually has nobody listening either: with no sound
    // server or device to play to, the music mixes into SDL's dummy driver
    // at once (it still plays, unheard) instead of every audio back end
    // trying in turn and complaining on stderr. A driver the user named in
    // SDL_AUDIODRIVER stays in force.
    if (commandLine.headless && !getenv("SDL_AUDIODRIVER") && !SystemAudioOutputPresent()) {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
    // A mode switch makes no sense without a screen.
    const bool fullscreen = gConfig.fullscreen != 0 && !commandLine.headless;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "varneth: cannot start the video system: %s\n", SDL_GetError());
        exitCode = 1;
    } else {
        // Without the setup menu the demo starts at once.
        bool startDemo = true;
        if (gConfig.setupMenu != 0) {
            // The setup menu in a window of its own (no stencil buffer), torn
            // down again before the demo's window exists.
            DisplayObjects setupDisplay;
            if (setupDisplay.Create(gConfig.menuWidth, gConfig.menuHeight, 0, fullscreen)) {
                startDemo = RunSetupMenu(setupDisplay.View(), &gConfig);
            } else {
                ReportNoWindow();
                exitCode = 1;
                startDemo = false;
            }
        }

        if (startDemo) {
            // The demo's display, input, controller and scene objects.
            DisplayObjects display;
            if (display.Create(gConfig.screenWidth, gConfig.screenHeight, gConfig.stencilBits, fullscreen)) {
                std::unique_ptr<GameController> controller(new (std::nothrow) GameController());
                // The renderer needs the device's context; without one the
                // manager still keeps the clocks and scenes, it only draws
                // nothing.
                std::unique_ptr<SceneManager> scene(new (std::nothrow) SceneManager(
                    display.device.get(), display.input.get(), gConfig.screenWidth, gConfig.screenHeight,
                    gConfig.stencilBits, display.device->HasContext()));
                if (scene) {
                    // scene.ini (or the viewer's one object), then specialfx.ini.
                    LoadScenes(scene.get(), commandLine.objectName);
                    MainLoop loop(display.View(), scene.get());
                    loop.captureMode = commandLine.capture;
                    std::unique_ptr<FrameTimeLog> frameTimes;
                    if (statsPath[0]) {
                        frameTimes = std::make_unique<FrameTimeLog>(commandLine.frames, launch);
                        loop.frameTimes = frameTimes.get();
                    }
                    // One pump before the first frame.
                    loop.quitRequested = display.window->PumpMessages();
                    loop.Run(commandLine.frames);
                    if (frameTimes && !frameTimes->Write(statsPath))
                        fprintf(stderr, "varneth: cannot write %s\n", statsPath);
                }
                // The scene goes first, then the controller, then the display.
                scene.reset();
                controller.reset();
            } else {
                ReportNoWindow();
                exitCode = 1;
            }
        }
        SDL_Quit();
    }

    // The services in their fixed order, then the lock (released by
    // instanceLock's destructor on return).
    delete gErrorLog;
    gErrorLog = nullptr;
    delete gTextTable;
    gTextTable = nullptr;
    delete gArchive;
    gArchive = nullptr;
    return exitCode;
}

} // namespace varneth
