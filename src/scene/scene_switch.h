#pragma once
// SceneSwitch: one timed change of the current scene, and the rules that
// read a table of them at a moment of the demo clock. Times are
// milliseconds, fades seconds; a switch ahead of the clock fades out, one
// just passed fades in. The fade ratio f becomes the veil's fade value
// min(|f| x 0.001, 1): 0 at a switch, 1 away from all of them.
// The demo clock is scaled by animspeed / 25 before it is compared with the
// switch times (at the default 25 frames per second it is the clock itself).

#include <cstdint>

namespace varneth {

struct SceneSwitch {
    int32_t scene;    // scene index switched to
    float time;       // milliseconds of demo time (the script's seconds x 1000)
    float fadeOut;    // seconds before the switch
    float fadeIn;     // seconds after it
};

constexpr float kNoSwitchNear = 999999.0f;

// Where the demo is at demo time t (milliseconds): the scene of the latest
// switch at or before t (of switches at the same time, the first in the
// table) and the scene time since it, in demo milliseconds; scene 0 and t
// before every switch. A pure function of t, so that any frame rate, a jump
// and a rewind all land on the same scene and scene time.
struct ScenePlace {
    int32_t scene = 0;
    double sceneTime = 0.0;  // milliseconds
};
ScenePlace SceneAtTime(const SceneSwitch* switches, int count, double t, float animspeed);

// The fade ratio at demo time t: of the switches ahead within their fade-out
// and those passed within their fade-in, the nearest in fade fractions.
float FadeRatioAtTime(const SceneSwitch* switches, int count, double t, float animspeed);

// The veil's fade value of a ratio: min(|f| x 0.001, 1).
float FadeOfRatio(float ratio);

} // namespace varneth
