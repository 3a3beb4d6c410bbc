#pragma once
// SceneSwitch: one timed change of the current scene, and the rule that
// applies a table of them to a frame's step of the demo clock. Times are
// milliseconds, fades seconds; a switch ahead of the clock fades out, one
// just passed fades in. The result is the fade ratio f, which the frame
// turns into the veil's fade value min(|f| x 0.001, 1): 0 at a switch,
// 1 away from all of them.

#include <cstdint>

namespace varneth {

struct SceneSwitch {
    int32_t scene;    // scene index switched to
    float time;       // milliseconds of demo time (the script's seconds x 1000)
    float fadeOut;    // seconds before the switch
    float fadeIn;     // seconds after it
};

constexpr float kNoSwitchNear = 999999.0f;

// Walks the switches in table order over the demo times t0 (before the
// step) and t1 (after it), scaled by animspeed / 25. The first switch the
// step crosses sets currentScene and sceneTime (forward: the switch's scene
// from time 0; backward: the scene before it, at the time since the previous
// switch) and ends the walk. Returns the fade ratio.
float ApplySceneSwitches(const SceneSwitch* switches, int count, float t0, float t1, float step, float animspeed,
                         int32_t* currentScene, float* sceneTime);

// The veil's fade value of a ratio: min(|f| x 0.001, 1).
float FadeOfRatio(float ratio);

} // namespace varneth
