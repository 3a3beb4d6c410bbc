#include "scene/scene_switch.h"

#include <cmath>

namespace varneth {

namespace {

// Demo milliseconds to the switches' scaled milliseconds. Exactly 1 at the
// default speed, so that a frame time k x 1000 / N meets a switch time
// without rounding.
double Scale(float animspeed) { return static_cast<double>(animspeed) / 25.0; }

} // namespace

ScenePlace SceneAtTime(const SceneSwitch* switches, int count, double t, float animspeed)
{
    ScenePlace place;
    place.sceneTime = t;
    const double scale = Scale(animspeed);
    const double u = t * scale;
    int best = -1;
    for (int i = 0; i < count; ++i) {
        const double at = static_cast<double>(switches[i].time);
        if (at > u) continue;
        if (best < 0 || at > static_cast<double>(switches[best].time)) best = i;
    }
    if (best < 0) return place;
    place.scene = switches[best].scene;
    // The scene time runs in demo milliseconds from the moment the scaled
    // clock met the switch.
    const double since = scale > 0.0 ? t - static_cast<double>(switches[best].time) / scale : 0.0;
    place.sceneTime = since > 0.0 ? since : 0.0;
    return place;
}

float FadeRatioAtTime(const SceneSwitch* switches, int count, double t, float animspeed)
{
    const float u = static_cast<float>(t * Scale(animspeed));
    float f = kNoSwitchNear;
    float best = kNoSwitchNear;
    for (int i = 0; i < count; ++i) {
        const SceneSwitch& s = switches[i];
        // d is milliseconds and the fades seconds: d / fade x 0.001 is the
        // fraction of the fade still to go (or already gone).
        const float d = s.time - u;
        if (d > 0.0f && s.fadeOut > 0.0f) {
            const float v = d / s.fadeOut;
            if (v < best) {
                best = v;
                f = v;
            }
        }
        if (d <= 0.0f && s.fadeIn > 0.0f) {
            const float v = d / s.fadeIn;
            if (-v < best) {
                best = -v;
                f = v;
            }
        }
    }
    return f;
}

float FadeOfRatio(float ratio)
{
    float fade = std::fabs(ratio) * 0.001f;
    return fade < 1.0f ? fade : 1.0f;
}

} // namespace varneth
