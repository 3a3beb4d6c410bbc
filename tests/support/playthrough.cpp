/*
 * Plays the production's scenes in a forked child on a headless GL context for a number of passes.
 * After each pass it writes the child's resident memory to a file, which the parent reads back.
 * The child sets up the global error log, text table, archive and config, runs SceneManager
 * frames, and ends with _exit so it never returns into the test. PlayThrough forks through
 * ForkChild with the offscreen driver added, waits with the hang limit, and collects one kilobyte
 * figure per completed pass.
 */
#include "support/playthrough.h"

#include "config/engine_config.h"
#include "config/engine_script.h"
#include "platform/gl_api.h"
#include "platform/heap_tuning.h"
#include "platform/keyboard_mouse.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/services.h"
#include "resources/text_table.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "support/gl_test_context.h"
#include "support/input_events.h"
#include "support/test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace varneth::test {

namespace {

namespace fs = std::filesystem;

constexpr const char* kArchiveName = "invitation.far";
constexpr const char* kPassword = "bramwick!";
constexpr const char* kResidentFile = "resident.txt";

// Reads the second field of statm, resident pages, and converts it with the page size. For
// example, 5000 pages at 4096 bytes give 5000 * 4 = 20000 kB. Returns 0 when the file cannot be
// read.
long ResidentKb()
{
    long pages = 0;
    long resident = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(statm);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

[[noreturn]] void PlayInChild(const PlaythroughOptions& options)
{
    // The heap settings the player makes at start-up: freed memory stays
    // with the process and the heap's first span takes huge pages, as in
    // the player.
    HeapTuning::Apply();
    // The globals point at these locals, which stay alive until _exit below.
    ErrorLog log("errorlog", false, false);
    gErrorLog = &log;
    TextTable texts;
    texts.Load("data/languages/language_eng.txt");
    gTextTable = &texts;
    Archive archive;
    gArchive = &archive;
    // The archive is opened only when present.
    if (fs::exists(kArchiveName)) archive.OpenArchive(kArchiveName, kPassword);
    SetConfigDefaults(&gConfig);
    ApplyEngineScript(&gConfig, "data/scripts/engine.ini");
    // Set after engine.ini is applied, so the test's size overrides the script's.
    gConfig.screenWidth = options.width;
    gConfig.screenHeight = options.height;
    GLContextOptions context;
    context.width = options.width;
    context.height = options.height;
    // Exit code 125 marks a child that could not get a GL context.
    if (!EnsureGLContext(context)) _exit(125);
    qgl.MatrixMode(GL_PROJECTION);
    qgl.LoadIdentity();
    // Opened before the passes and flushed after each one, so the parent still reads the finished
    // passes if the child later crashes or is killed.
    std::ofstream resident(kResidentFile);
    {
        // An inner scope, so the manager and keyboard are destroyed before the globals are
        // cleared.
        KeyboardMouse keyboard(options.width, options.height);
        SceneManager manager(nullptr, &keyboard, options.width, options.height, 8);
        LoadScenes(&manager, nullptr);
        manager.Start();
        for (int pass = 0; pass < options.passes; ++pass) {
            if (pass > 0) {
                // Backspace held for one frame starts the demo again.
                Hold(keyboard, SceneManager::kKeyRestart, true);
                manager.Frame(options.stepMs);
                Hold(keyboard, SceneManager::kKeyRestart, false);
            }
            // For example, passMs 1000 and stepMs 16 give 63 frames (t = 0, 16, …, 992). Only the
            // first frame of the first pass advances 0 ms.
            for (float t = 0.0f; t < options.passMs; t += options.stepMs)
                manager.Frame(t == 0.0f && pass == 0 ? 0.0f : options.stepMs);
            resident << ResidentKb() << "\n" << std::flush;
        }
    }
    gArchive = nullptr;
    gTextTable = nullptr;
    gErrorLog = nullptr;
    _exit(0);
}

} // namespace

PlaythroughResult PlayThrough(const ChildOptions& child, const PlaythroughOptions& options, int hangSeconds)
{
    PlaythroughResult result;
    ChildOptions run = child;
    // Appended to the child's environment list for the headless run.
    run.environment.push_back({"SDL_VIDEODRIVER", "offscreen"});
    const std::string residentPath = (fs::path(child.cwd) / kResidentFile).string();
    std::error_code ec;
    // A stale file is removed so figures from an earlier run are never read.
    fs::remove(residentPath, ec);
    const pid_t pid = ForkChild(run);
    // PlayInChild is noreturn, so the child never reaches the parent's code below.
    if (pid == 0) PlayInChild(options);
    result.child = WaitChild(pid, hangSeconds);
    std::ifstream in(residentPath);
    // Reads until the numbers run out, so a child that died early leaves fewer entries than
    // passes.
    for (long kb = 0; in >> kb;) result.residentKb.push_back(kb);
    return result;
}

} // namespace varneth::test
