#include "config/engine_script.h"

#include "config/engine_config.h"
#include "resources/script_file.h"

namespace varneth {

namespace {

using L = ScriptLimitKind;
constexpr float kMaxSide = 16384.0f;  // no window or mode is larger
constexpr float kAny = kScriptNoLimit;

// In EngineCommand order. A window needs a size of at least one pixel; the
// clipping distances must lie in front of the camera and the field of view
// inside a half turn; the texture filter is clamped to its six modes and a
// negative reduction reads as none; at an animation speed of 0 or less
// nothing moves and no scene switch is ever reached.
const ScriptCommandSpec kEngineCommands[] = {
    {"SetMenu", "bii", {{2, 1, kMaxSide, L::Unusable}, {3, 1, kMaxSide, L::Unusable}}, {}},
    {"SetScreenMode", "biiiiibb", {{2, 1, kMaxSide, L::Unusable}, {3, 1, kMaxSide, L::Unusable}}, {}},
    {"SetCameraProperties", "fff",
     {{1, 1e-6f, kAny, L::Unusable}, {2, 1e-6f, kAny, L::Unusable}, {3, 0.001f, 179.999f, L::Unusable}}, {}},
    {"SetFogging", "bbiif", {}, {}},
    {"SetTextureProperties", "iibifib", {{2, 0, kAny, L::Clamped}, {4, 0, 5, L::Clamped}}, {}},
    {"SetGeometrie", "bffbbbb", {}, {}},
    {"SetDebugStates", "bbbf", {}, {}},
    {"SetPhysics", "ff", {{1, 0.001f, kAny, L::Unusable}}, {}},
    {"SetControls", "iiiiiiffb", {}, {}},
};
static_assert(sizeof kEngineCommands / sizeof kEngineCommands[0] == kEngineScriptCommands);

int32_t Bool(const ScriptRecord& r, int i) { return r.params[i].boolValue; }
int32_t Int(const ScriptRecord& r, int i) { return r.params[i].intValue; }
float Float(const ScriptRecord& r, int i) { return r.params[i].floatValue; }

} // namespace

ScriptTable EngineScriptTable()
{
    return {kEngineCommands, kEngineScriptCommands, kEngineScriptLines};
}

bool ApplyEngineScript(EngineConfig* c, const char* fileName, bool* found)
{
    ScriptFile script;
    script.Declare(EngineScriptTable());
    // Records before an error are applied all the same.
    // Without the file the compiled-in defaults stand.
    const bool ok = script.Compile(fileName, kEngineScriptLines, true);
    if (found) *found = script.Found();
    while (const ScriptRecord* r = script.NextRecord()) {
        const ScriptRecord& p = *r;
        if (p.command == kSetMenu) {
            c->setupMenu = Bool(p, 0);
            c->menuWidth = Int(p, 1);
            c->menuHeight = Int(p, 2);
        } else if (p.command == kSetScreenMode) {
            c->fullscreen = Bool(p, 0);
            c->screenWidth = Int(p, 1);
            c->screenHeight = Int(p, 2);
            c->colorBits = Int(p, 3);
            c->depthBits = Int(p, 4);
            c->stencilBits = Int(p, 5);
            c->border = Bool(p, 6);
            c->vsync = Bool(p, 7);
        } else if (p.command == kSetCameraProperties) {
            c->nearplane = Float(p, 0);
            c->farplane = Float(p, 1);
            c->openangle = Float(p, 2);
        } else if (p.command == kSetFogging) {
            c->clearScreen = Bool(p, 0);
            c->fogEnabled = Bool(p, 1);
            c->backgroundColor = Int(p, 2);
            c->fogColor = Int(p, 3);
            c->fogintensity = Float(p, 4);
        } else if (p.command == kSetTextureProperties) {
            c->textureBits = Int(p, 0);
            c->textureReduction = Int(p, 1);
            c->textureCompression = Bool(p, 2);
            c->textureFilter = Int(p, 3);
            c->textureLodBias = Float(p, 4);
            c->colorKey = Int(p, 5);
            c->textureSharing = Bool(p, 6);
        } else if (p.command == kSetGeometrie) {
            c->useStrips = Bool(p, 0);
            c->lodbias = Float(p, 1);
            c->terrainbias = Float(p, 2);
            c->vertexBuffers = Bool(p, 3);
            c->vertexExtensions = Bool(p, 4);
            c->useDisplayLists = Bool(p, 5);
            c->shadows = Bool(p, 6);
            // Not scriptable: reset with every SetGeometrie line.
            c->wireframe = 0;
            c->closevolume = 1;
            c->pntesselation = 0;
        } else if (p.command == kSetDebugStates) {
            c->stats = Bool(p, 0);
            c->boundaryboxes = Bool(p, 1);
            c->nodes = Bool(p, 2);
            c->jointsize = Float(p, 3);
        } else if (p.command == kSetPhysics) {
            c->animspeed = Float(p, 0);
            c->gravity = Float(p, 1);
        } else if (p.command == kSetControls) {
            c->keyForward = Int(p, 0);
            c->keyBackward = Int(p, 1);
            c->keyLeft = Int(p, 2);
            c->keyRight = Int(p, 3);
            c->keyVerticalNeg = Int(p, 4);
            c->keyVerticalPos = Int(p, 5);
            c->movespeed = Float(p, 6);
            c->mousespeed = Float(p, 7);
            c->invertmouse = Bool(p, 8);
        }
    }
    return ok;
}

} // namespace varneth
