/*
 * Maps track names to the parameters they drive and holds the values that pass between the tracks
 * and each frame. Resolve turns a name into a TrackTarget: a fixed name from kPlain,
 * "object.<name><suffix>" or "light.<object>.<light><suffix>", checked against the loaded content.
 * Evaluate first resets every value to NaN, meaning undriven. It then stores each resolved track's
 * value at the given time, either in values_ or, for lights, in a list that ApplyAfterAnimation
 * writes onto the lights after animation has run. CurrentValue reports what a target shows now,
 * Names lists every target the content offers, and Check logs the tracks that resolve to nothing.
 */
#include "scene/track_targets.h"

#include "config/engine_config.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "render/hud.h"
#include "render/render_state.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/sync_tracks.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace varneth {

namespace {

// NaN marks a target that no track drives. Reset fills every value with it, and readers test
// values with TrackValues::Driven.
constexpr float kUndriven = std::numeric_limits<float>::quiet_NaN();

struct Plain {
    const char* name;
    // component selects the r, g or b entry of a colour target; it is 0 for every other target.
    TargetKind kind;
    int component;
};
// The targets that name nothing of the content.
constexpr Plain kPlain[] = {
    {"glow.size", TargetKind::GlowSize, 0},     {"glow.strength", TargetKind::GlowStrength, 0},
    {"flare.reach", TargetKind::FlareReach, 0}, {"flare.blend", TargetKind::FlareBlend, 0},
    {"fog.colour.r", TargetKind::FogColour, 0}, {"fog.colour.g", TargetKind::FogColour, 1},
    {"fog.colour.b", TargetKind::FogColour, 2}, {"fog.density", TargetKind::FogDensity, 0},
    {"fade", TargetKind::Fade, 0},              {"letterbox", TargetKind::Letterbox, 0},
    {"camera", TargetKind::Camera, 0},
};

struct Suffix {
    const char* text;
    TargetKind kind;
    int component;
};
// These follow "object.<name>". The light suffixes below follow "light.<object>.<light>", and
// their colour components 0 to 2 become slots 1 to 3 in Evaluate.
constexpr Suffix kObjectSuffixes[] = {
    {".visible", TargetKind::ObjectVisible, 0},
    {".time_offset", TargetKind::ObjectTimeOffset, 0},
    {".speed", TargetKind::ObjectSpeed, 0},
};
constexpr Suffix kLightSuffixes[] = {
    {".intensity", TargetKind::LightIntensity, 0},
    {".colour.r", TargetKind::LightColour, 0},
    {".colour.g", TargetKind::LightColour, 1},
    {".colour.b", TargetKind::LightColour, 2},
};

// The middle of text between a prefix and one of the suffixes, and which
// suffix. Views only: the frame resolves every track's name and allocates
// nothing.
template <size_t N>
bool Split(std::string_view text, std::string_view prefix, const Suffix (&suffixes)[N], std::string_view* middle,
           const Suffix** which)
{
    if (text.substr(0, prefix.size()) != prefix) return false;
    for (const Suffix& s : suffixes) {
        const std::string_view end = s.text;
        // The first suffix in table order that ends the text wins. The size test requires a
        // non-empty middle, so "object..speed" does not split. For "object.ship.main.speed" the
        // middle is "ship.main".
        if (text.size() > prefix.size() + end.size() && text.substr(text.size() - end.size()) == end) {
            *middle = text.substr(prefix.size(), text.size() - prefix.size() - end.size());
            *which = &s;
            return true;
        }
    }
    return false;
}

float* LightColour(Light& light)
{
    // Ambient lights are driven and read through ambientColour, and all other lights through
    // colour. ApplyAfterAnimation and CurrentValue both go through this function, so both touch
    // the same array.
    return light.type == Light::kAmbient ? light.ambientColour : light.colour;
}

// The light's output colours and drawing parameters from its intensity and
// colours, as the animation derives them, so that a value set after the
// animation is the one drawn.
void Relight(Light& light)
{
    const float* inputs[3] = {light.ambientColour, light.colour, light.thirdColour};
    float* outputs[3] = {light.ambientOut, light.colourOut, light.thirdOut};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) outputs[c][k] = inputs[c][k] * light.intensity;
    LightParams& gl = light.params;
    gl.intensity = light.intensity;
    for (int k = 0; k < 4; ++k) {
        gl.ambient[k] = light.ambientOut[k];
        gl.diffuse[k] = light.colourOut[k];
        gl.specular[k] = light.colourOut[k];
    }
}

Light* LightOf(const SceneContent& content, int object, int light)
{
    Object* o = content.Get(object);
    // Returns null when the object or the light index does not exist in the content; callers then
    // skip the value or read 0.
    if (!o || light < 0 || light >= static_cast<int>(o->lights.size())) return nullptr;
    return o->lights[static_cast<size_t>(light)].get();
}

} // namespace

void TrackValues::Reset()
{
    // Called at the start of every Evaluate, so a track that is deleted, emptied or no longer
    // resolves leaves its target undriven.
    glowSize = glowStrength = flareReach = flareBlend = kUndriven;
    fogColour[0] = fogColour[1] = fogColour[2] = kUndriven;
    fogDensity = fade = letterbox = camera = kUndriven;
    visible.fill(kUndriven);
    timeOffset.fill(kUndriven);
    speed.fill(kUndriven);
}

bool TrackTargets::Resolve(const char* name, const SceneContent& content, TrackTarget* out)
{
    if (!name || !out) return false;
    *out = {};
    for (const Plain& p : kPlain) {
        // Exact, case-sensitive matches only.
        if (strcmp(name, p.name) == 0) {
            out->kind = p.kind;
            out->component = p.component;
            return true;
        }
    }
    const std::string_view text = name;
    std::string_view middle;
    const Suffix* suffix = nullptr;
    if (Split(text, "object.", kObjectSuffixes, &middle, &suffix)) {
        char objectName[SyncTracks::kNameSize];
        // A middle longer than the buffer cannot name any object.
        if (middle.size() >= sizeof objectName) return false;
        memcpy(objectName, middle.data(), middle.size());
        objectName[middle.size()] = 0;
        const int object = content.Find(objectName);
        // The object index is stored so that Evaluate can index visible, timeOffset and speed by
        // it; the light index is set to -1.
        if (object < 0 || !content.Get(object)) return false;
        *out = {suffix->kind, 0, object, -1};
        return true;
    }
    if (Split(text, "light.", kLightSuffixes, &middle, &suffix)) {
        // "<object>.<light>": object names hold dots of their own, so each
        // object's name is tried as the front.
        for (int i = 0; i < content.objectCount; ++i) {
            const Object* o = content.Get(i);
            if (!o) continue;
            const std::string_view objectName = o->name;
            const size_t n = objectName.size();
            // This requires the object name, a dot and at least one more character. Given the
            // middle "ship.main.lamp", an object "ship" tries the light "main.lamp" and an object
            // "ship.main" tries "lamp". The first object in index order with a matching light
            // wins.
            if (middle.size() <= n + 1 || middle.substr(0, n) != objectName || middle[n] != '.') continue;
            const std::string_view lightName = middle.substr(n + 1);
            for (size_t l = 0; l < o->lights.size(); ++l) {
                if (o->lights[l] && lightName == o->lights[l]->name) {
                    *out = {suffix->kind, suffix->component, i, static_cast<int32_t>(l)};
                    return true;
                }
            }
        }
    }
    return false;
}

std::vector<std::string> TrackTargets::Names(const SceneContent& content)
{
    std::vector<std::string> names;
    for (const Plain& p : kPlain) names.emplace_back(p.name);
    for (int i = 0; i < content.objectCount; ++i) {
        const Object* o = content.Get(i);
        // An object shared by name appears once, under its last loading.
        if (!o || content.Find(o->name) != i) continue;
        // Names are built in the same form Resolve parses.
        for (const Suffix& s : kObjectSuffixes) names.push_back(std::string("object.") + o->name + s.text);
        for (const auto& light : o->lights) {
            if (!light) continue;
            for (const Suffix& s : kLightSuffixes)
                names.push_back(std::string("light.") + o->name + "." + light->name + s.text);
        }
    }
    return names;
}

int TrackTargets::Check(const SyncTracks& tracks, const SceneContent& content, const char* fileName)
{
    int missing = 0;
    LogScope where(fileName);
    for (int i = 0; i < tracks.TrackCount(); ++i) {
        const SyncTrack& track = tracks.Track(i);
        TrackTarget target;
        // A track that does not resolve stays in the table. The log message points at its Track
        // line, which is 0 for a track made in the editor, and Evaluate then skips the track.
        if (Resolve(track.name.c_str(), content, &target)) continue;
        where.SetLine(track.line);
        LogLine(LogLevel::Yellow, "track %s drives nothing this production has; it is left out", track.name.c_str());
        ++missing;
    }
    return missing;
}

void TrackTargets::Evaluate(const SyncTracks& tracks, const SceneContent& content, double seconds)
{
    values_.Reset();
    lightCount_ = 0;
    TrackValues& v = values_;
    for (int i = 0; i < tracks.TrackCount(); ++i) {
        TrackTarget t;
        // Tracks without keys are skipped, so they do not force their target to the 0 that Value
        // returns for them. When two tracks resolve to the same target, the later one in table
        // order wins.
        if (tracks.Track(i).keys.empty() || !Resolve(tracks.Track(i).name.c_str(), content, &t)) continue;
        const float value = tracks.Value(i, seconds);
        const size_t o = static_cast<size_t>(t.object);
        switch (t.kind) {
        case TargetKind::GlowSize: v.glowSize = value; break;
        case TargetKind::GlowStrength: v.glowStrength = value; break;
        case TargetKind::FlareReach: v.flareReach = value; break;
        case TargetKind::FlareBlend: v.flareBlend = value; break;
        case TargetKind::FogColour: v.fogColour[t.component] = value; break;
        case TargetKind::FogDensity: v.fogDensity = value; break;
        case TargetKind::Fade: v.fade = value; break;
        case TargetKind::Letterbox: v.letterbox = value; break;
        case TargetKind::Camera: v.camera = value; break;
        case TargetKind::ObjectVisible: v.visible[o] = value; break;
        case TargetKind::ObjectTimeOffset: v.timeOffset[o] = value; break;
        case TargetKind::ObjectSpeed: v.speed[o] = value; break;
        case TargetKind::LightIntensity:
        case TargetKind::LightColour:
            // Light values beyond kMaxLights are dropped without a log message.
            if (lightCount_ < kMaxLights) {
                // Slot 0 holds the intensity and slots 1 to 3 hold the colour. For example, a
                // ".colour.g" track has component 1 and goes to slot 2.
                const int slot = t.kind == TargetKind::LightIntensity ? 0 : 1 + t.component;
                lights_[static_cast<size_t>(lightCount_++)] = {t.object, t.light, slot, value};
            }
            break;
        case TargetKind::None: break;
        }
    }
}

void TrackTargets::ApplyAfterAnimation(const SceneContent& content, Camera* camera) const
{
    for (int i = 0; i < lightCount_; ++i) {
        const LightValue& lv = lights_[static_cast<size_t>(i)];
        Light* light = LightOf(content, lv.object, lv.light);
        if (!light) continue;
        // List entries are applied in order, so a later track on the same light and slot
        // overwrites an earlier one.
        if (lv.slot == 0) light->intensity = lv.value;
        else LightColour(*light)[lv.slot - 1] = lv.value;
        // Relighting after every write makes the drawn output follow the driven intensity or
        // colour.
        Relight(*light);
    }
    // The glow strength goes into the camera channel that CurrentValue reads back for
    // GlowStrength.
    if (camera && TrackValues::Driven(values_.glowStrength)) camera->channels[Camera::kEffect2] = values_.glowStrength;
}

float TrackTargets::CurrentValue(const SceneManager& scene, const char* name)
{
    TrackTarget t;
    if (!Resolve(name, scene.Content(), &t)) return 0.0f;
    const EngineConfig& c = scene.Configuration();
    const RenderState* renderer = scene.Renderer();
    switch (t.kind) {
    // The renderer's live settings are used when a renderer exists; otherwise the configured value
    // is used.
    case TargetKind::GlowSize: return renderer ? renderer->Settings().glowSize : c.glowSize;
    case TargetKind::GlowStrength: {
        const Camera* camera = scene.CurrentCamera();
        return camera ? camera->channels[Camera::kEffect2] : 0.0f;
    }
    case TargetKind::FlareReach: return renderer ? renderer->Settings().lensBlendA : c.lensBlendA;
    case TargetKind::FlareBlend: return renderer ? renderer->Settings().lensBlendB : c.lensBlendB;
    case TargetKind::FogColour: {
        const float driven = scene.TrackTargetValues().fogColour[t.component];
        if (TrackValues::Driven(driven)) return driven;
        // The colour is read with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. For
        // example, 0x336699 read for green gives shift 8, 0x66 = 102 and 0.4.
        const int shift = 16 - 8 * t.component;
        return static_cast<float>((c.fogColor >> shift) & 0xff) / 255.0f;
    }
    case TargetKind::FogDensity: {
        const float driven = scene.TrackTargetValues().fogDensity;
        // An undriven fog density reads as 1 when fog is enabled and 0 when it is not.
        return TrackValues::Driven(driven) ? driven : (c.fogEnabled ? 1.0f : 0.0f);
    }
    case TargetKind::Fade: {
        const float driven = scene.TrackTargetValues().fade;
        return TrackValues::Driven(driven) ? driven : 1.0f;
    }
    case TargetKind::Letterbox: {
        const Hud* hud = scene.GetHud();
        // A negative bar height reads as 0.
        return hud ? std::fmax(hud->BarHeight(), 0.0f) : 0.0f;
    }
    case TargetKind::Camera: return static_cast<float>(scene.CameraChoiceShown());
    case TargetKind::ObjectVisible: {
        const float driven = scene.TrackTargetValues().visible[static_cast<size_t>(t.object)];
        // Undriven object values read as their neutral settings: visible 1, time offset 0 and
        // speed 1.
        return TrackValues::Driven(driven) ? driven : 1.0f;
    }
    case TargetKind::ObjectTimeOffset: {
        const float driven = scene.TrackTargetValues().timeOffset[static_cast<size_t>(t.object)];
        return TrackValues::Driven(driven) ? driven : 0.0f;
    }
    case TargetKind::ObjectSpeed: {
        const float driven = scene.TrackTargetValues().speed[static_cast<size_t>(t.object)];
        return TrackValues::Driven(driven) ? driven : 1.0f;
    }
    case TargetKind::LightIntensity:
    case TargetKind::LightColour: {
        Light* light = LightOf(scene.Content(), t.object, t.light);
        if (!light) return 0.0f;
        return t.kind == TargetKind::LightIntensity ? light->intensity : LightColour(*light)[t.component];
    }
    case TargetKind::None: break;
    }
    return 0.0f;
}

} // namespace varneth
