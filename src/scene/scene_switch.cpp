#include "scene/scene_switch.h"

#include <cmath>

namespace varneth {

float ApplySceneSwitches(const SceneSwitch* switches, int count, float t0, float t1, float step, float animspeed,
                         int32_t* currentScene, float* sceneTime)
{
    // At the default 25 frames per second the scaled times equal t0 and t1.
    const float u0 = animspeed * t0 * 0.04f;
    const float u1 = animspeed * t1 * 0.04f;
    float f = kNoSwitchNear;
    float best = kNoSwitchNear;
    for (int i = 0; i < count; ++i) {
        const SceneSwitch& s = switches[i];
        // d is milliseconds and the fades seconds: d / fade x 0.001 is the
        // fraction of the fade still to go (or already gone).
        float d = s.time - u1;
        if (d > 0.0f && s.fadeOut > 0.0f) {
            float v = d / s.fadeOut;
            if (v < best) {
                best = v;
                f = v;
            }
        }
        if (d <= 0.0f && s.fadeIn > 0.0f) {
            float v = d / s.fadeIn;
            if (-v < best) {
                best = -v;
                f = v;
            }
        }
        if (step >= 0.0f) {
            if (u0 <= s.time && s.time <= u1) {
                *currentScene = s.scene;
                *sceneTime = 0.0f;
                return f;
            }
        } else if (u1 <= s.time && s.time <= u0) {
            if (i == 0) {
                *currentScene = 0;
                *sceneTime = s.time;
            } else {
                *currentScene = switches[i - 1].scene;
                *sceneTime = s.time - switches[i - 1].time;
            }
            return f;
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
