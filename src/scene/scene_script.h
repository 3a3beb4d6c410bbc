#pragma once
// The content scripts: "data/scripts/scene.ini" (paths, heads-up display,
// objects, scene switches, terrain, music, the end) and "data/scripts/specialfx.ini"
// (glow and lens flares), each compiled once with its command table and
// applied record by record, in file order, to the SceneManager and gConfig.
// Records before a script error still apply.

namespace varneth {

class SceneManager;

constexpr int kSceneScriptCommands = 8;
constexpr int kSceneScriptLines = 100;
constexpr int kSpecialFxScriptCommands = 4;
constexpr int kSpecialFxScriptLines = 20;

// Returns the result of the compile (false after a script error).
bool ApplySceneScript(SceneManager* manager, const char* fileName);
bool ApplySpecialFxScript(SceneManager* manager, const char* fileName);

// Start-up's scene steps: with an empty viewerObject the scripted production
// ("data/scripts/scene.ini"); otherwise viewer mode, where scene.ini runs
// with loading off (paths, display and music apply, objects and terrain are
// not loaded) and the named object becomes the only object of scene 0,
// given a camera and lights where it has none (viewer defaults).
// Then "data/scripts/specialfx.ini".
void LoadScenes(SceneManager* manager, const char* viewerObject);

} // namespace varneth
