#include "scene/scene_script.h"

#include "config/engine_config.h"
#include "object/object.h"
#include "resources/script_file.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/viewer_defaults.h"

#include <strings.h>

#include <cstring>

namespace varneth {

namespace {

using L = ScriptLimitKind;
using R = ScriptFileRole;
constexpr float kLastScene = 31.0f;  // SceneManager::kMaxScenes - 1
constexpr float kAny = kScriptNoLimit;

// In SceneCommand order. Scene numbers outside the table make the manager
// ignore the line; a switch before time 0 is never reached; negative fades
// and music offsets count as 0.
const ScriptCommandSpec kSceneCommands[] = {
    {"SetObjectPath", "s", {}, {R::ObjectFolder}},
    {"SetTexturePath", "s", {}, {R::TextureFolder}},
    {"SetHUD", "ssss", {}, {R::Font, R::Image, R::Image, R::Image}},
    {"AddObject", "isf", {{1, 0, kLastScene, L::Refused}}, {R::None, R::Object}},
    {"AddSceneSwitch", "ifff",
     {{1, 0, kLastScene, L::Refused}, {2, 0, kAny, L::Unusable}, {3, 0, kAny, L::Clamped}, {4, 0, kAny, L::Clamped}},
     {}},
    {"AddTerrain", "sssfffffff", {}, {R::HeightMap, R::Texture, R::Texture}},
    {"AddMusic", "sfb", {{2, 0, kAny, L::Clamped}}, {R::Music}},
    {"SetEnd", "f", {}, {}},  // a negative end means none
};
static_assert(sizeof kSceneCommands / sizeof kSceneCommands[0] == kSceneScriptCommands);

const ScriptCommandSpec kSpecialFxCommands[] = {
    {"SetGlowSize", "f", {}, {}},
    {"SetLensBlend", "ff", {}, {}},
    {"AddGlow", "s", {}, {R::Texture}},
    {"AddFlare", "sffffff", {}, {R::Texture}},
};
static_assert(sizeof kSpecialFxCommands / sizeof kSpecialFxCommands[0] == kSpecialFxScriptCommands);

const char* String(const ScriptRecord& r, int i) { return r.params[i].stringValue; }
int32_t Bool(const ScriptRecord& r, int i) { return r.params[i].boolValue; }
int32_t Int(const ScriptRecord& r, int i) { return r.params[i].intValue; }
float Float(const ScriptRecord& r, int i) { return r.params[i].floatValue; }

} // namespace

ScriptTable SceneScriptTable()
{
    return {kSceneCommands, kSceneScriptCommands, kSceneScriptLines};
}

ScriptTable SpecialFxScriptTable()
{
    return {kSpecialFxCommands, kSpecialFxScriptCommands, kSpecialFxScriptLines};
}

namespace {

void ApplySceneRecords(SceneManager* manager, ScriptFile& script, const char* fileName)
{
    // Every AddObject line counts towards the loading bar, shared files too.
    const int loadingTotal = script.CountRecords(kAddObject);
    LogScope where(fileName);
    // A stopped loading leaves the rest of the script out.
    while (const ScriptRecord* r = script.NextRecord()) {
        if (manager->LoadingStopped()) break;
        const ScriptRecord& p = *r;
        where.SetLine(p.line);
        if (p.command == kSetObjectPath) {
            manager->SetObjectPath(String(p, 0));
        } else if (p.command == kSetTexturePath) {
            manager->SetTexturePath(String(p, 0));
        } else if (p.command == kSetHUD) {
            manager->SetHUD(String(p, 0), String(p, 1), String(p, 2), String(p, 3));
        } else if (p.command == kAddObject) {
            manager->AddObject(Int(p, 0), String(p, 1), Float(p, 2), loadingTotal);
        } else if (p.command == kAddSceneSwitch) {
            manager->AddSceneSwitch(Int(p, 0), Float(p, 1), Float(p, 2), Float(p, 3));
        } else if (p.command == kAddTerrain) {
            float numbers[7];
            for (int i = 0; i < 7; ++i) numbers[i] = Float(p, 3 + i);
            manager->AddTerrain(String(p, 0), String(p, 1), String(p, 2), numbers);
        } else if (p.command == kAddMusic) {
            manager->AddMusic(String(p, 0), Float(p, 1), Bool(p, 2) != 0);
        } else if (p.command == kSetEnd) {
            manager->SetEnd(Float(p, 0));
        }
    }
}

void ApplySpecialFxRecords(SceneManager* manager, ScriptFile& script, const char* fileName)
{
    LogScope where(fileName);
    while (const ScriptRecord* r = script.NextRecord()) {
        const ScriptRecord& p = *r;
        where.SetLine(p.line);
        if (p.command == kSetGlowSize) {
            gConfig.glowSize = Float(p, 0);
        } else if (p.command == kSetLensBlend) {
            gConfig.lensBlendA = Float(p, 0);
            gConfig.lensBlendB = Float(p, 1);
        } else if (p.command == kAddGlow) {
            if (manager) manager->AddGlow(String(p, 0));
        } else if (p.command == kAddFlare) {
            float numbers[6];
            for (int i = 0; i < 6; ++i) numbers[i] = Float(p, 1 + i);
            if (manager) manager->AddFlare(String(p, 0), numbers);
        }
    }
}

} // namespace

bool ApplySceneScript(SceneManager* manager, const char* fileName, bool* found, bool optional)
{
    ScriptFile script;
    script.Declare(SceneScriptTable());
    const bool ok = script.Compile(fileName, kSceneScriptLines, optional);
    if (found) *found = script.Found();
    if (manager) ApplySceneRecords(manager, script, fileName);
    return ok;
}

bool ApplySpecialFxScript(SceneManager* manager, const char* fileName, bool* found)
{
    ScriptFile script;
    script.Declare(SpecialFxScriptTable());
    const bool ok = script.Compile(fileName, kSpecialFxScriptLines, true);
    if (found) *found = script.Found();
    ApplySpecialFxRecords(manager, script, fileName);
    return ok;
}

bool ReloadSceneScript(SceneManager* manager, const char* fileName)
{
    if (!manager) return false;
    ScriptFile script;
    script.Declare(SceneScriptTable());
    // All or nothing: a script with an error leaves the scenes as they are.
    if (!script.Compile(fileName, kSceneScriptLines) || !script.Found()) return false;
    manager->BeginScriptReload();
    ApplySceneRecords(manager, script, fileName);
    manager->EndScriptReload();
    return true;
}

bool ReloadSpecialFxScript(SceneManager* manager, const char* fileName)
{
    if (!manager) return false;
    ScriptFile script;
    script.Declare(SpecialFxScriptTable());
    if (!script.Compile(fileName, kSpecialFxScriptLines, true)) return false;
    // What the script no longer sets goes back to its default.
    EngineConfig defaults;
    SetConfigDefaults(&defaults);
    gConfig.glowSize = defaults.glowSize;
    gConfig.lensBlendA = defaults.lensBlendA;
    gConfig.lensBlendB = defaults.lensBlendB;
    manager->ClearFlares();
    ApplySpecialFxRecords(manager, script, fileName);
    return true;
}

bool LoadScenes(SceneManager* manager, const char* viewerObject)
{
    if (!manager) return false;
    bool readable = true;
    if (!viewerObject || viewerObject[0] == 0) {
        ApplySceneScript(manager, kSceneScriptFile, &readable);
    } else {
        // The viewer needs no scene.ini; with one, its paths, display and
        // music apply.
        manager->SetLoading(false);
        ApplySceneScript(manager, kSceneScriptFile, nullptr, true);
        manager->SetLoading(true);
        // The production's end is not the viewer's: it shows its object until closed.
        manager->SetEnd(SceneManager::kNoEnd);
        // A modelling package's file is brought in by varneth-import; read
        // as an object file it would only fail on its header.
        const char* dot = strrchr(viewerObject, '.');
        for (const char* model : {".glb", ".gltf", ".fbx", ".obj", ".dae"}) {
            if (dot && strcasecmp(dot, model) == 0) {
                LogText(LogLevel::Error, "txt_ViewerNeedsImport", viewerObject);
                return false;
            }
        }
        // The name is a path of its own, not relative to the script's path.
        manager->SetObjectPath("");
        if (manager->AddObject(0, viewerObject, 0.0f, 1)) {
            // Whatever the file lacks to be seen, the viewer supplies.
            const SceneSlot& slot = manager->Scene(0);
            if (Object* object = manager->GetObject(slot.objects[slot.objectCount - 1])) AddViewerDefaults(*object);
        }
        const Object* object = manager->GetObject(manager->ObjectCount() - 1);
        readable = object && object->Found() && object->LoadResult();
    }
    if (!manager->LoadingStopped()) ApplySpecialFxScript(manager, kSpecialFxScriptFile);
    // The production's sync tracks; the viewer's single object has none.
    const bool production = !viewerObject || viewerObject[0] == 0;
    if (production && !manager->LoadingStopped()) manager->LoadTracks(SyncTracks::kFileName);
    return readable;
}

} // namespace varneth
