// The player's four scripts through their command tables, in start-up
// order: engine.ini into the settings, scene.ini and specialfx.ini into a
// scene manager without a renderer (objects, switches, terrain, music,
// glow and flares), setup.ini into a menu page; then the scene plays a few
// frames and the setup menu's gadgets are selected as the player does.
// The input holds the four scripts one after the other, split at lines
// reading ";;;;" (a comment line to each script, so a missing split still
// leaves a script). Names the scripts give are read from disk relative to
// the working folder, where normally nothing answers; each script goes to
// a file because the tables read by file name, as the player does.
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "menu/menu.h"
#include "menu/setup_menu.h"
#include "resources/file_reader.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace varneth;

namespace {

constexpr char kSplit[] = "\n;;;;\n";
constexpr int kScripts = 4;

struct Part {
    const uint8_t* data;
    size_t size;
};

// Up to kScripts parts; the last takes the rest of the input.
int Split(const uint8_t* data, size_t size, Part* parts)
{
    int count = 0;
    while (count < kScripts - 1) {
        const void* at = memmem(data, size, kSplit, sizeof kSplit - 1);
        if (!at) break;
        const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(at) - data);
        parts[count++] = {data, length};
        data += length + sizeof kSplit - 1;
        size -= length + sizeof kSplit - 1;
    }
    parts[count++] = {data, size};
    for (int i = count; i < kScripts; ++i) parts[i] = {data + size, 0};
    return count;
}

// The script files of this process, removed when it ends.
struct ScratchFiles {
    std::string paths[kScripts];
    int count = 0;
    ~ScratchFiles()
    {
        for (int i = 0; i < count; ++i) unlink(paths[i].c_str());
    }
};

ScratchFiles gScratch;

std::string WriteScript(const char* name, const Part& part)
{
    std::string path = "/tmp/varneth-tables-fuzz-" + std::to_string(getpid()) + "-" + name;
    bool known = false;
    for (int i = 0; i < gScratch.count; ++i) known = known || gScratch.paths[i] == path;
    if (!known && gScratch.count < kScripts) gScratch.paths[gScratch.count++] = path;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (part.size) fwrite(part.data, 1, part.size, file);
    fclose(file);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    // No sound device: AddMusic opens the sound system on the dummy driver.
    static bool prepared = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        return true;
    }();
    (void)prepared;
    Part parts[kScripts];
    Split(data, size, parts);

    SetConfigDefaults(&gConfig);
    ApplyEngineScript(&gConfig, WriteScript("engine.ini", parts[0]).c_str());
    {
        SceneManager manager(nullptr, nullptr, 640, 480, 0, false);
        ApplySceneScript(&manager, WriteScript("scene.ini", parts[1]).c_str());
        ApplySpecialFxScript(&manager, WriteScript("specialfx.ini", parts[2]).c_str());
        manager.Start();
        // Frame times in milliseconds: a first frame, a jump across
        // several switches, an ordinary step, one past any likely end.
        static const float kFrames[] = {0.0f, 25.0f, 17000.0f, 25.0f, 1.0e7f};
        for (float frame : kFrames) manager.Frame(frame);
    }

    Menu menu(nullptr, nullptr, nullptr, 800, 600, nullptr);
    FileReader setup("setup.ini", parts[3].data, static_cast<int32_t>(parts[3].size));
    menu.RunScriptReader(&setup);
    int on = 0;
    for (int id = SetupMenu::kResolution640; id <= SetupMenu::kQuitButton; ++id) {
        menu.Select(id);
        on += menu.IsOn(id) ? 1 : 0;
    }
    menu.Frame(16.0f);
    menu.Frame(Menu::kPushTime);
    SetConfigDefaults(&gConfig);
    return on == 12345678 ? 1 : 0;
}
