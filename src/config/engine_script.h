#pragma once
// Applies "data/scripts/engine.ini" (or any script of the same commands) to
// an EngineConfig: the ten commands SetMenu, SetScreenMode,
// SetCameraProperties, SetFogging, SetTextureProperties, SetGeometrie,
// SetDebugStates, SetPhysics, SetControls and SetAntialias, at most
// kEngineScriptLines command lines. Records before a script error are still
// applied.

#include "resources/script_file.h"

namespace varneth {

struct EngineConfig;

constexpr int kEngineScriptCommands = 10;
constexpr int kEngineScriptLines = 20;
constexpr const char* kEngineScriptFile = "data/scripts/engine.ini";

// The command table (names, parameter types, the ranges the engine can
// use), shared with the production checker. Row order is command order.
enum EngineCommand {
    kSetMenu,
    kSetScreenMode,
    kSetCameraProperties,
    kSetFogging,
    kSetTextureProperties,
    kSetGeometrie,
    kSetDebugStates,
    kSetPhysics,
    kSetControls,
    kSetAntialias,
};
ScriptTable EngineScriptTable();

// Returns the script's compile result; config holds every record applied
// either way. *found (when given) tells whether the file could be read.
bool ApplyEngineScript(EngineConfig* config, const char* fileName, bool* found = nullptr);

} // namespace varneth
