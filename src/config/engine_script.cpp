#include "config/engine_script.h"

#include "config/engine_config.h"
#include "resources/script_file.h"

namespace varneth {

namespace {

constexpr ParamType B = ParamType::Bool;
constexpr ParamType I = ParamType::Int;
constexpr ParamType F = ParamType::Float;

int32_t Bool(const ScriptRecord& r, int i) { return r.params[i].boolValue; }
int32_t Int(const ScriptRecord& r, int i) { return r.params[i].intValue; }
float Float(const ScriptRecord& r, int i) { return r.params[i].floatValue; }

} // namespace

bool ApplyEngineScript(EngineConfig* c, const char* fileName)
{
    ScriptFile script;
    script.ReserveCommands(kEngineScriptCommands);
    // Declared in this order; the indices below follow it.
    const int setMenu = script.AddCommand("SetMenu", {B, I, I});
    const int setScreenMode = script.AddCommand("SetScreenMode", {B, I, I, I, I, I, B, B});
    const int setCameraProperties = script.AddCommand("SetCameraProperties", {F, F, F});
    const int setFogging = script.AddCommand("SetFogging", {B, B, I, I, F});
    const int setTextureProperties = script.AddCommand("SetTextureProperties", {I, I, B, I, F, I, B});
    const int setGeometrie = script.AddCommand("SetGeometrie", {B, F, F, B, B, B, B});
    const int setDebugStates = script.AddCommand("SetDebugStates", {B, B, B, F});
    const int setPhysics = script.AddCommand("SetPhysics", {F, F});
    const int setControls = script.AddCommand("SetControls", {I, I, I, I, I, I, F, F, B});

    // Records before an error are applied all the same.
    const bool ok = script.Compile(fileName, kEngineScriptLines);
    while (const ScriptRecord* r = script.NextRecord()) {
        const ScriptRecord& p = *r;
        if (p.command == setMenu) {
            c->setupMenu = Bool(p, 0);
            c->menuWidth = Int(p, 1);
            c->menuHeight = Int(p, 2);
        } else if (p.command == setScreenMode) {
            c->fullscreen = Bool(p, 0);
            c->screenWidth = Int(p, 1);
            c->screenHeight = Int(p, 2);
            c->colorBits = Int(p, 3);
            c->depthBits = Int(p, 4);
            c->stencilBits = Int(p, 5);
            c->border = Bool(p, 6);
            c->vsync = Bool(p, 7);
        } else if (p.command == setCameraProperties) {
            c->nearplane = Float(p, 0);
            c->farplane = Float(p, 1);
            c->openangle = Float(p, 2);
        } else if (p.command == setFogging) {
            c->clearScreen = Bool(p, 0);
            c->fogEnabled = Bool(p, 1);
            c->backgroundColor = Int(p, 2);
            c->fogColor = Int(p, 3);
            c->fogintensity = Float(p, 4);
        } else if (p.command == setTextureProperties) {
            c->textureBits = Int(p, 0);
            c->textureReduction = Int(p, 1);
            c->textureCompression = Bool(p, 2);
            c->textureFilter = Int(p, 3);
            c->textureLodBias = Float(p, 4);
            c->colorKey = Int(p, 5);
            c->textureSharing = Bool(p, 6);
        } else if (p.command == setGeometrie) {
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
        } else if (p.command == setDebugStates) {
            c->stats = Bool(p, 0);
            c->boundaryboxes = Bool(p, 1);
            c->nodes = Bool(p, 2);
            c->jointsize = Float(p, 3);
        } else if (p.command == setPhysics) {
            c->animspeed = Float(p, 0);
            c->gravity = Float(p, 1);
        } else if (p.command == setControls) {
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
