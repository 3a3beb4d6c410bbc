#pragma once
// TrackTargets: what a sync track drives. A track's name is a target:
//   glow.size                  size of the flare and lens-flare sprites
//                              (specialfx.ini's SetGlowSize)
//   glow.strength              the camera's glow amount (its channel 38):
//                              the screen glow runs while it is 0.05 or more
//   flare.reach, flare.blend   the lens flare's flash reach and strength
//                              (SetLensBlend's two numbers)
//   fog.colour.r|g|b           the fog's colour, 0 to 1 each
//   fog.density                0 no fog; 1 fog over the camera's depth range
//                              as engine.ini's fog draws it; above 1 denser
//                              (the fog is whole at near + range / density)
//   fade                       the picture's level: multiplies the scene
//                              switches' fade (0 black, 1 as switched)
//   letterbox                  the height of each letterbox bar, screen units
//                              (0 none, at most 0.45)
//   light.<object>.<light>.intensity, light.<object>.<light>.colour.r|g|b
//   object.<object>.visible    below 0.5 leaves the object (and its lights)
//                              out of the picture; it still animates
//   object.<object>.time_offset  seconds added to the object's animation time
//   object.<object>.speed      its animation's speed (1 as scripted)
//   camera                     which camera looks: the index among the
//                              cameras of the scene's first object (rounded;
//                              below 0 the default, the first)
// <object> is an object's file name as scene.ini adds it (dots and all),
// <light> a light's name in that object.
//
// Every frame, right after the demo clock moves, Evaluate reads the tracks
// at the new time into TrackValues, which the scene manager uses where it
// builds the frame (the settings, the fade and bars, the camera, the scene's
// objects); ApplyAfterAnimation then sets the lights and the camera's glow
// amount over what the animation gave them. So the picture at a demo time
// depends on that time alone. A light once driven keeps the last value a
// track gave it when the track goes (until the object is read again).

#include "scene/scene_content.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varneth {

class SceneManager;
class SyncTracks;
struct Camera;

enum class TargetKind : int32_t {
    None = 0,
    GlowSize,
    GlowStrength,
    FlareReach,
    FlareBlend,
    FogColour,
    FogDensity,
    Fade,
    Letterbox,
    LightIntensity,
    LightColour,
    ObjectVisible,
    ObjectTimeOffset,
    ObjectSpeed,
    Camera,
};

struct TrackTarget {
    TargetKind kind = TargetKind::None;
    int32_t component = 0;  // r, g, b: 0, 1, 2
    int32_t object = -1;    // index in the scene content
    int32_t light = -1;     // index among the object's lights
};

// What the tracks set at the current time; NaN where no track drives it.
struct TrackValues {
    static constexpr int kMaxObjects = SceneContent::kMaxObjects;
    float glowSize;
    float glowStrength;
    float flareReach;
    float flareBlend;
    float fogColour[3];
    float fogDensity;
    float fade;
    float letterbox;
    float camera;
    std::array<float, kMaxObjects> visible;
    std::array<float, kMaxObjects> timeOffset;
    std::array<float, kMaxObjects> speed;

    TrackValues() { Reset(); }
    void Reset();
    static bool Driven(float value) { return value == value; }
};

class TrackTargets {
public:
    static constexpr float kMaxLetterbox = 0.45f;
    static constexpr int kMaxLights = 64;  // light values set per frame, one per track at most

    // The target a name stands for in this content; false when the grammar
    // does not know the name or the object or light is not there.
    static bool Resolve(const char* name, const SceneContent& content, TrackTarget* out);
    // Every target the content offers, in a fixed order (the studio's list).
    static std::vector<std::string> Names(const SceneContent& content);
    // A warning (file and the track's line) for each track whose target the
    // production does not have; returns how many.
    static int Check(const SyncTracks& tracks, const SceneContent& content, const char* fileName);

    // The tracks at a time (seconds of demo time).
    void Evaluate(const SyncTracks& tracks, const SceneContent& content, double seconds);
    const TrackValues& Values() const { return values_; }
    // The lights' values and the camera's glow amount, after the animation.
    void ApplyAfterAnimation(const SceneContent& content, Camera* camera) const;

    // What the target shows now, a track's value where one drives it: the
    // studio's "key the current value". 0 for an unknown name.
    static float CurrentValue(const SceneManager& scene, const char* name);

private:
    struct LightValue {
        int32_t object;
        int32_t light;
        int32_t slot;  // 0 intensity, 1 to 3 colour
        float value;
    };
    TrackValues values_;
    std::array<LightValue, kMaxLights> lights_ = {};
    int lightCount_ = 0;
};

} // namespace varneth
