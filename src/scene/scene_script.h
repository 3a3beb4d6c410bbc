#pragma once
// The content scripts: "data/scripts/scene.ini" (paths, heads-up display,
// objects, scene switches, terrain, music, the end) and "data/scripts/specialfx.ini"
// (glow and lens flares), each compiled once with its command table and
// applied record by record, in file order, to the SceneManager and gConfig.
// Records before a script error still apply. Messages while a record is
// applied name the script and the record's line.

#include "resources/script_file.h"

namespace varneth {

class SceneManager;

constexpr int kSceneScriptCommands = 8;
constexpr int kSceneScriptLines = 100;
constexpr int kSpecialFxScriptCommands = 4;
constexpr int kSpecialFxScriptLines = 20;
constexpr const char* kSceneScriptFile = "data/scripts/scene.ini";
constexpr const char* kSpecialFxScriptFile = "data/scripts/specialfx.ini";

// Command numbers: the rows of the tables below, in order.
enum SceneCommand {
    kSetObjectPath,
    kSetTexturePath,
    kSetHUD,
    kAddObject,
    kAddSceneSwitch,
    kAddTerrain,
    kAddMusic,
    kSetEnd,
};
enum SpecialFxCommand {
    kSetGlowSize,
    kSetLensBlend,
    kAddGlow,
    kAddFlare,
};

// The command tables (names, parameter types, ranges, the files the strings
// name), shared with the production checker.
ScriptTable SceneScriptTable();
ScriptTable SpecialFxScriptTable();

// Return the result of the compile (false after a script error); *found
// (when given) tells whether the file could be read. specialfx.ini is
// optional (its absence is no error); scene.ini only when optional is set.
bool ApplySceneScript(SceneManager* manager, const char* fileName, bool* found = nullptr, bool optional = false);
bool ApplySpecialFxScript(SceneManager* manager, const char* fileName, bool* found = nullptr);

// Live reload: the script compiled again and, only when it reads without an
// error, applied again to the running manager (scenes, switches, display,
// terrain and music; flares and glow). The scene then is the one the new
// switches give at the current demo time. False (logged) leaves everything
// as it was.
bool ReloadSceneScript(SceneManager* manager, const char* fileName);
bool ReloadSpecialFxScript(SceneManager* manager, const char* fileName);

// Start-up's scene steps: with an empty viewerObject the scripted production
// ("data/scripts/scene.ini"); otherwise viewer mode, where scene.ini runs
// with loading off (paths, display and music apply, objects and terrain are
// not loaded) and the named object becomes the only object of scene 0,
// given a camera and lights where it has none (viewer defaults).
// Then "data/scripts/specialfx.ini". False when what the run needs cannot
// be read: scene.ini for the production, the object file in viewer mode.
bool LoadScenes(SceneManager* manager, const char* viewerObject);

} // namespace varneth
