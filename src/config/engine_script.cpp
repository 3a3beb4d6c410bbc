#include "config/engine_script.h"

#include "config/engine_config.h"
#include "resources/script_file.h"

namespace varneth {

namespace {

using L = ScriptLimitKind;
constexpr float kMaxSide = 16384.0f;  // no window or mode is larger
constexpr float kAny = kScriptNoLimit;
constexpr float kMaxSamples = 16.0f;  // no driver multisamples more

// In EngineCommand order. A window needs a size of at least one pixel; the
// clipping distances must lie in front of the camera and the field of view
// inside a half turn; the texture filter is clamped to its six modes and a
// negative reduction reads as none; at an animation speed of 0 or less
// nothing moves and no scene switch is ever reached; no window has more
// than 16 samples a pixel.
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
    {"SetAntialias", "i", {{1, 0, kMaxSamples, L::Clamped}}, {}},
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
    // Each field takes its parameter of its command's line, as the
    // settings registry says.
    const ConfigField* fields = ConfigFields();
    while (const ScriptRecord* r = script.NextRecord()) {
        const ScriptRecord& p = *r;
        for (int f = 0; f < kConfigFieldCount; ++f) {
            const ConfigField& field = fields[f];
            if (field.command != p.command || field.parameter < 0 || field.parameter >= static_cast<int32_t>(sizeof p.params / sizeof p.params[0])) continue;
            if (field.type == ConfigFieldType::Float) *ConfigFloat(c, field) = Float(p, field.parameter);
            else if (field.type == ConfigFieldType::Bool) *ConfigInt(c, field) = Bool(p, field.parameter);
            else *ConfigInt(c, field) = Int(p, field.parameter);
        }
        if (p.command == kSetGeometrie) {
            // Not scriptable: reset with every SetGeometrie line.
            c->wireframe = 0;
            c->closevolume = 1;
            c->pntesselation = 0;
        }
    }
    return ok;
}

} // namespace varneth
