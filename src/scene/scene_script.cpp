#include "scene/scene_script.h"

#include "config/engine_config.h"
#include "object/object.h"
#include "resources/script_file.h"
#include "scene/scene_manager.h"
#include "scene/viewer_defaults.h"

namespace varneth {

namespace {

constexpr ParamType B = ParamType::Bool;
constexpr ParamType I = ParamType::Int;
constexpr ParamType F = ParamType::Float;
constexpr ParamType S = ParamType::String;

const char* String(const ScriptRecord& r, int i) { return r.params[i].stringValue; }
int32_t Bool(const ScriptRecord& r, int i) { return r.params[i].boolValue; }
int32_t Int(const ScriptRecord& r, int i) { return r.params[i].intValue; }
float Float(const ScriptRecord& r, int i) { return r.params[i].floatValue; }

} // namespace

bool ApplySceneScript(SceneManager* manager, const char* fileName)
{
    ScriptFile script;
    script.ReserveCommands(kSceneScriptCommands);
    // Declared in this order; the indices below follow it.
    const int setObjectPath = script.AddCommand("SetObjectPath", {S});
    const int setTexturePath = script.AddCommand("SetTexturePath", {S});
    const int setHud = script.AddCommand("SetHUD", {S, S, S, S});
    const int addObject = script.AddCommand("AddObject", {I, S, F});
    const int addSceneSwitch = script.AddCommand("AddSceneSwitch", {I, F, F, F});
    const int addTerrain = script.AddCommand("AddTerrain", {S, S, S, F, F, F, F, F, F, F});
    const int addMusic = script.AddCommand("AddMusic", {S, F, B});

    const bool ok = script.Compile(fileName, kSceneScriptLines);
    if (!manager) return ok;
    // Every AddObject line counts towards the loading bar, shared files too.
    const int loadingTotal = script.CountRecords(addObject);
    // A stopped loading leaves the rest of the script out.
    while (const ScriptRecord* r = script.NextRecord()) {
        if (manager->LoadingStopped()) break;
        const ScriptRecord& p = *r;
        if (p.command == setObjectPath) {
            manager->SetObjectPath(String(p, 0));
        } else if (p.command == setTexturePath) {
            manager->SetTexturePath(String(p, 0));
        } else if (p.command == setHud) {
            manager->SetHUD(String(p, 0), String(p, 1), String(p, 2), String(p, 3));
        } else if (p.command == addObject) {
            manager->AddObject(Int(p, 0), String(p, 1), Float(p, 2), loadingTotal);
        } else if (p.command == addSceneSwitch) {
            manager->AddSceneSwitch(Int(p, 0), Float(p, 1), Float(p, 2), Float(p, 3));
        } else if (p.command == addTerrain) {
            float numbers[7];
            for (int i = 0; i < 7; ++i) numbers[i] = Float(p, 3 + i);
            manager->AddTerrain(String(p, 0), String(p, 1), String(p, 2), numbers);
        } else if (p.command == addMusic) {
            manager->AddMusic(String(p, 0), Float(p, 1), Bool(p, 2) != 0);
        }
    }
    return ok;
}

bool ApplySpecialFxScript(SceneManager* manager, const char* fileName)
{
    ScriptFile script;
    script.ReserveCommands(kSpecialFxScriptCommands);
    const int setGlowSize = script.AddCommand("SetGlowSize", {F});
    const int setLensBlend = script.AddCommand("SetLensBlend", {F, F});
    const int addGlow = script.AddCommand("AddGlow", {S});
    const int addFlare = script.AddCommand("AddFlare", {S, F, F, F, F, F, F});

    const bool ok = script.Compile(fileName, kSpecialFxScriptLines);
    while (const ScriptRecord* r = script.NextRecord()) {
        const ScriptRecord& p = *r;
        if (p.command == setGlowSize) {
            gConfig.glowSize = Float(p, 0);
        } else if (p.command == setLensBlend) {
            gConfig.lensBlendA = Float(p, 0);
            gConfig.lensBlendB = Float(p, 1);
        } else if (p.command == addGlow) {
            if (manager) manager->AddGlow(String(p, 0));
        } else if (p.command == addFlare) {
            float numbers[6];
            for (int i = 0; i < 6; ++i) numbers[i] = Float(p, 1 + i);
            if (manager) manager->AddFlare(String(p, 0), numbers);
        }
    }
    return ok;
}

void LoadScenes(SceneManager* manager, const char* viewerObject)
{
    if (!manager) return;
    if (!viewerObject || viewerObject[0] == 0) {
        ApplySceneScript(manager, "data/scripts/scene.ini");
    } else {
        manager->SetLoading(false);
        ApplySceneScript(manager, "data/scripts/scene.ini");
        manager->SetLoading(true);
        // The name is a path of its own, not relative to the script's path.
        manager->SetObjectPath("");
        if (manager->AddObject(0, viewerObject, 0.0f, 1)) {
            // Whatever the file lacks to be seen, the viewer supplies.
            const SceneSlot& slot = manager->Scene(0);
            if (Object* object = manager->GetObject(slot.objects[slot.objectCount - 1])) AddViewerDefaults(*object);
        }
    }
    if (!manager->LoadingStopped()) ApplySpecialFxScript(manager, "data/scripts/specialfx.ini");
}

} // namespace varneth
