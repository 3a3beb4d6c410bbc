#include "application/application.h"

#include "application/command_line.h"
#include "application/frame_time_log.h"
#include "application/live_reload.h"
#include "application/main_loop.h"
#include "application/video_export.h"
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "platform/app_window.h"
#include "platform/audio_output.h"
#include "platform/game_controller.h"
#include "platform/gl_device.h"
#include "platform/heap_tuning.h"
#include "platform/install_settings.h"
#include "platform/installed_production.h"
#include "platform/instance_lock.h"
#include "platform/keyboard_mouse.h"
#include "platform/process_signals.h"
#include "platform/start_failure_box.h"
#include "platform/timer.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/language_file.h"
#include "resources/log_window_channel.h"
#include "resources/services.h"
#include "resources/text_table.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "menu/setup_menu.h"
#include "studio/studio.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace varneth {

namespace {

constexpr const char* kWindowName = "Varneth-Engine";
constexpr int kFallbackDepthBits = 24;
constexpr int kMaxWindowSamples = 16;

bool HaveDisplay()
{
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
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
    // False when there is no window or no GL context. relativeMouse: the
    // player's window holds the pointer, the setup menu's leaves it free.
    // samples above 1 ask for a multisampled window (SetAntialias); without
    // one the window is made again without, after one warning.
    bool Create(const EngineConfig& config, int width, int height, int stencilBits, bool fullscreen,
                bool relativeMouse, int samples = 0);
};

bool DisplayObjects::Create(const EngineConfig& config, int width, int height, int stencilBits, bool fullscreen,
                            bool relativeMouse, int samples)
{
    // A deeper depth buffer than the driver offers (the setup menu's 32-bit
    // and shadow choices ask for 32 bits) falls back to 24 bits, the nearest
    // format, instead of leaving the player without a window.
    int depthBits = config.depthBits;
    for (;;) {
        GLDevice::RequestPixelFormat(config.colorBits, depthBits, stencilBits, samples);
        window.reset(new (std::nothrow) AppWindow(kWindowName, 0, 0, width, height, fullscreen, relativeMouse));
        if (window && window->Handle()) break;
        // Only the last attempt's failure is an error; the first one is
        // what the fallback is for.
        const std::string reason = SDL_GetError();
        window.reset();
        if (samples > 1) {
            LogText(LogLevel::Yellow, "txt_AntialiasUnavailable", samples, reason.c_str());
            samples = 0;
            continue;
        }
        if (depthBits <= kFallbackDepthBits) {
            LogText(LogLevel::Error, "txt_WindowFailed", reason.c_str());
            SDL_SetError("%s", reason.c_str());
            return false;
        }
        LogLine(LogLevel::Info, "No %d-bit depth buffer (%s): trying %d bits", depthBits, reason.c_str(),
                kFallbackDepthBits);
        depthBits = kFallbackDepthBits;
    }
    device.reset(new (std::nothrow) GLDevice(window->Handle(), width, height, config.colorBits, depthBits,
                                             stencilBits, fullscreen, config.vsync != 0, samples));
    if ((!device || !device->HasContext()) && samples > 1) {
        // The window was made but its context not: the same, without samples.
        LogText(LogLevel::Yellow, "txt_AntialiasUnavailable", samples, SDL_GetError());
        device.reset();
        window.reset();
        return Create(config, width, height, stencilBits, fullscreen, relativeMouse, 0);
    }
    if (!device || !device->HasContext()) return false;
    timer.reset(new (std::nothrow) Timer());
    input.reset(new (std::nothrow) KeyboardMouse(width, height));
    if (!timer || !input) return false;
    // The window hands its events to the input on the main thread. Mouse
    // sensitivity 1.0, smoothing on, screen y not kept, no clamping.
    window->SetInput(input.get());
    input->SetMouseOptions(1.0f, true, false, false);
    return true;
}

// A loose script beside a different archived copy is ignored by the
// player (the archive comes first): say so, since an edit would otherwise
// seem to do nothing.
void ReportStaleScripts(Archive& archive)
{
    for (const char* name : {kEngineScriptFile, kSceneScriptFile, kSpecialFxScriptFile, SetupMenu::kScriptFile}) {
        int holder = -1;
        if (archive.CompareLooseCopy(name, &holder) != Archive::LooseCopy::Differs) continue;
        LogLine(LogLevel::Error, "%s differs from the copy in %s, which is the one read (repack, or play with --watch)",
                name, archive.ArchiveName(holder));
    }
}

// A capture whose image sequence is incomplete fails the run: a picture
// could not be written (exit 1), or a stop signal ended it (128 + the
// signal, as the shell reports a process the signal ended). Playback
// ended by a signal is a normal end, like a window close.
int CaptureExitCode(const MainLoop& loop, const SceneManager& scene)
{
    if (loop.captureFailed) {
        fprintf(stderr, "varneth: capture stopped after %d frames: screenshots/shot%d.bmp could not be written: %s\n",
                loop.capturedFrames, scene.ScreenshotCounter() - 1, strerror(loop.captureError));
        return 1;
    }
    const int stop = ProcessSignals::StopRequested();
    if (stop && loop.captureMode) {
        fprintf(stderr, "varneth: capture stopped by %s after %d frames\n", strsignal(stop), loop.capturedFrames);
        return 128 + stop;
    }
    return 0;
}

void ReportNoWindow()
{
    fprintf(stderr, "varneth: cannot open a window with OpenGL: %s\n", SDL_GetError());
}

// The setup menu when it is asked for (its choices written into config),
// then the demo's display, scene and main loop.
int RunPlayer(const CommandLine& commandLine, EngineConfig& config, LiveReload* liveReload, const char* statsPath,
              FrameTimeLog::Clock::time_point launch)
{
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
    // A mode switch makes no sense without a screen. (The setup window's;
    // the demo's window follows the menu's choice.)
    const bool fullscreen = config.fullscreen != 0 && !commandLine.headless;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "varneth: cannot start the video system: %s\n", SDL_GetError());
        exitCode = 1;
    } else {
        // Without the setup menu the demo starts at once.
        bool startDemo = true;
        if (config.setupMenu != 0) {
            // The setup menu in a window of its own (no stencil buffer), torn
            // down again before the demo's window exists.
            // A headless run has nobody to click: it takes the menu's
            // current choices and goes on.
            DisplayObjects setupDisplay;
            if (setupDisplay.Create(config, config.menuWidth, config.menuHeight, 0, fullscreen, false)) {
                bool scriptFound = false;
                startDemo = RunSetupMenu(setupDisplay.View(), &config, &scriptFound, !commandLine.headless);
                if (!scriptFound) exitCode = 1;  // logged by the reader
            } else {
                ReportNoWindow();
                exitCode = 1;
                startDemo = false;
            }
        }

        if (startDemo) {
            // The demo's display, input, controller and scene objects.
            DisplayObjects display;
            // The setup menu's full-screen choice counts from here.
            const bool demoFullscreen = config.fullscreen != 0 && !commandLine.headless;
            // Multisampling is the window's: a headless run draws without.
            // More than 16 samples (which engine.ini's reader warns about)
            // no display has. The studio's overlay needs the system's
            // pointer, free in the window.
            const int samples = commandLine.headless ? 0 : std::clamp(config.antialias, 0, kMaxWindowSamples);
            if (display.Create(config, config.screenWidth, config.screenHeight, config.stencilBits, demoFullscreen,
                               !commandLine.studio, samples)) {
                std::unique_ptr<GameController> controller(new (std::nothrow) GameController());
                // The renderer needs the device's context; without one the
                // manager still keeps the clocks and scenes, it only draws
                // nothing.
                std::unique_ptr<SceneManager> scene(new (std::nothrow) SceneManager(
                    display.device.get(), display.input.get(), config.screenWidth, config.screenHeight,
                    config.stencilBits, display.device->HasContext(), &config));
                // scene.ini (or the viewer's one object), then specialfx.ini;
                // without the one or the other there is nothing to play. A
                // close, Escape or a stop signal cuts the loading short.
                PlayerDisplay view = display.View();
                bool readable = false;
                if (scene) {
                    scene->SetLoadingPoll(PollWhileLoading, &view);
                    readable = LoadScenes(scene.get(), commandLine.objectName);
                    scene->SetLoadingPoll(nullptr, nullptr);
                }
                if (scene && !readable && !scene->LoadingStopped()) {
                    exitCode = 1;  // logged by the reader
                } else if (scene) {
                    if (liveReload) liveReload->SetScene(scene.get(), commandLine.objectName[0] != 0);
                    MainLoop loop(view, scene.get());
                    loop.liveReload = liveReload;
                    loop.captureMode = commandLine.capture;
                    loop.startTime = commandLine.startSeconds * 1000.0f;
                    std::unique_ptr<Studio> studio;
                    if (commandLine.studio) {
                        studio = std::make_unique<Studio>(scene.get(), display.window.get(), kSceneScriptFile);
                        display.window->SetEventHook(Studio::EventHook, studio.get());
                        loop.studio = studio.get();
                    }
                    std::unique_ptr<FrameTimeLog> frameTimes;
                    if (statsPath[0]) {
                        frameTimes = std::make_unique<FrameTimeLog>(commandLine.frames, launch);
                        loop.frameTimes = frameTimes.get();
                    }
                    // One pump before the first frame.
                    loop.quitRequested = display.window->PumpMessages() || scene->LoadingStopped() ||
                                         ProcessSignals::StopRequested() != 0;
                    loop.Run(commandLine.frames);
                    exitCode = CaptureExitCode(loop, *scene);
                    display.window->SetEventHook(nullptr, nullptr);
                    studio.reset();
                    if (frameTimes && !frameTimes->Write(statsPath)) {
                        fprintf(stderr, "varneth: cannot write %s\n", statsPath);
                        if (exitCode == 0) exitCode = 1;
                    }
                }
                // The scene goes first, then the controller, then the display.
                if (liveReload) liveReload->SetScene(nullptr, false);
                scene.reset();
                controller.reset();
            } else {
                ReportNoWindow();
                exitCode = 1;
            }
        }
        SDL_Quit();
    }
    return exitCode;
}

} // namespace

int RunApplication(int argc, char** argv)
{
    const FrameTimeLog::Clock::time_point launch = FrameTimeLog::Clock::now();
    HeapTuning::Apply();
    CommandLine commandLine;
    if (!commandLine.Parse(argc, argv)) return commandLine.exitCode;
    if (!commandLine.Exporting() && !commandLine.headless && !HaveDisplay()) {
        fprintf(stderr, "varneth: no display (DISPLAY and WAYLAND_DISPLAY are unset); use --headless to render off-screen\n");
        return 1;
    }
    // Started from the desktop, a failure is shown on the screen too.
    StartFailureBox failureBox(!commandLine.headless && !commandLine.Exporting());
    // The stats file is named from where the player was started, before the
    // install directory may become the current one.
    char statsPath[PATH_MAX] = {};
    if (commandLine.statsFile[0] == '/') {
        snprintf(statsPath, sizeof statsPath, "%s", commandLine.statsFile);
    } else if (commandLine.statsFile[0]) {
        char here[PATH_MAX] = {};
        if (!getcwd(here, sizeof here)) here[0] = 0;
        const int length = snprintf(statsPath, sizeof statsPath, "%s/%s", here, commandLine.statsFile);
        // A cut path would name some other file: say so rather than write there.
        if (length < 0 || length >= static_cast<int>(sizeof statsPath)) {
            fprintf(stderr, "varneth: the path of the --stats file is too long: %s/%s\n", here, commandLine.statsFile);
            return 1;
        }
    }
    // Ctrl-C and a polite kill end the run through the normal shutdown
    // below (an export keeps what it wrote); SDL is told to leave these
    // signals alone.
    ProcessSignals signals;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    // One windowed copy per user, so that two demos never fight over the
    // screen; the lock is held until this function returns. Headless runs
    // and exports (captures, tests, the segment script's parallel exports)
    // share no screen: they neither take nor obey it.
    InstanceLock instanceLock;
    if (!commandLine.headless && !commandLine.Exporting() && !instanceLock.Acquire()) {
        char lockPath[InstanceLock::kPathSize];
        InstanceLock::DefaultPath(lockPath, sizeof lockPath);
        fprintf(stderr, "varneth: another copy of the player runs in a window (lock %s); this one ends\n", lockPath);
        return 0;
    }

    // Install directory, archive name and password from the settings
    //      file; every relative path from here on resolves against "path".
    InstallSettings settings;
    ReadInstallSettings(&settings);
    if (settings.path[0] != 0 && chdir(settings.path) != 0) {
        // An unusable install directory leaves the current one in force.
    }
    // With no production here, the one the install carries.
    if (!commandLine.Exporting() && !commandLine.objectName[0]) PlayInstalledProduction(&settings);

    // Nothing exists yet.
    gErrorLog = nullptr;
    gArchive = nullptr;
    gTextTable = nullptr;

    // The player's log writes no file unless --log asks for "errorlog.html",
    // and feeds a running varneth-logview with --logwindow. Errors always
    // reach stderr, warnings with --verbose.
    // VARNETH_LOGWINDOW_CHANNEL names the channel of a viewer started with
    // --channel (two pairs on one machine, tests).
    const char* channel = getenv("VARNETH_LOGWINDOW_CHANNEL");
    if (commandLine.logWindow && channel && channel[0] == '/') SetLogWindowChannelBase(channel);
    gErrorLog = new (std::nothrow) ErrorLog("errorlog", commandLine.log, commandLine.logWindow);
    if (gErrorLog) gErrorLog->SetConsole(stderr, commandLine.verbose ? LogLevel::Yellow : LogLevel::Error, "varneth");
    if (gErrorLog && commandLine.logWindow && !gErrorLog->WindowConnected())
        fprintf(stderr, "varneth: no log window to send to (start varneth-logview first)\n");
    // No archive is open yet ...
    gArchive = new (std::nothrow) Archive();
    // ... so the language file always comes from disk: the production's,
    // else the one installed beside the player (with neither, the load of
    // the production's own name reports it missing).
    gTextTable = new (std::nothrow) TextTable();
    const std::string language = FindLanguageFile();
    if (language.empty()) {
        // The player runs without it; its messages then show their keys.
        LogLine(LogLevel::Yellow, "No language file %s: messages show their keys", kLanguageFile);
    } else if (gTextTable) {
        gTextTable->Load(language.c_str());
    }
    // From here on every file is looked up in the archive first, or, while
    // an author watches the loose tree, on disk first.
    if (gArchive) {
        // No archive is a production of loose files, not a fault.
        struct stat archiveFile;
        if (stat(settings.archive, &archiveFile) == 0) gArchive->OpenArchive(settings.archive, settings.password);
        else LogText(LogLevel::Info, "txt_NoArchive", settings.archive);
        // The studio writes its edits into the loose scripts, so it plays them.
        const bool looseFirst = commandLine.watch || commandLine.studio;
        gArchive->SetLooseFirst(looseFirst);
        if (!looseFirst) ReportStaleScripts(*gArchive);
    }
    // --watch learns every file read from here on.
    std::unique_ptr<LiveReload> liveReload;
    if (commandLine.watch && gArchive) {
        liveReload.reset(new (std::nothrow) LiveReload(gArchive, &gConfig));
        if (liveReload && !liveReload->Ok()) {
            fprintf(stderr, "varneth: cannot watch files (inotify): --watch reads loose files first but reloads nothing\n");
        }
    }
    // Compiled-in defaults, then engine.ini over them.
    SetConfigDefaults(&gConfig);
    ApplyEngineScript(&gConfig, kEngineScriptFile);

    const int exitCode = commandLine.Exporting() ? RunExport(commandLine, gConfig)
                                                 : RunPlayer(commandLine, gConfig, liveReload.get(), statsPath, launch);

    // The services in their fixed order, then the lock (released by
    // instanceLock's destructor on return).
    liveReload.reset();
    delete gErrorLog;
    gErrorLog = nullptr;
    delete gTextTable;
    gTextTable = nullptr;
    delete gArchive;
    gArchive = nullptr;
    failureBox.Show(exitCode);
    return exitCode;
}

} // namespace varneth
