#pragma once
// Applies "data/scripts/engine.ini" (or any script of the same commands) to
// an EngineConfig: the nine commands SetMenu, SetScreenMode,
// SetCameraProperties, SetFogging, SetTextureProperties, SetGeometrie,
// SetDebugStates, SetPhysics and SetControls, at most kEngineScriptLines
// command lines. Records before a script error are still applied.

namespace varneth {

struct EngineConfig;

constexpr int kEngineScriptCommands = 9;
constexpr int kEngineScriptLines = 20;

// Returns the script's compile result; config holds every record applied
// either way.
bool ApplyEngineScript(EngineConfig* config, const char* fileName);

} // namespace varneth
