#pragma once
// AnimCurve: one animated value. Keys carry Hermite tangents as angles; at
// load time Finalize turns every segment into a cubic in power form so that
// Evaluate does no trigonometry per frame. Key times and evaluation times are
// animation frames (animspeed x seconds of scene time). Before the first and
// after the last key the curve is extended by one of five infinity modes.
// Capacity: the key array is sized once at creation (keyCapacity).

#include <cstdint>
#include <vector>

namespace varneth {

enum InfinityMode : uint32_t {
    Cycle = 0,
    CycleRelative = 1,
    Oscillate = 2,
    Linear = 3,
    Constant = 4,
};

struct CurveKey {
    float time = 0;
    float value = 0;
    float inAngle = 0;  // degrees
    float outAngle = 0; // degrees
    // Cubic of the segment starting at this key, in u = t - time.
    float c3 = 0;
    float c2 = 0;
    float c1 = 0;
    float c0 = 0;
};

class AnimCurve {
public:
    // Curve slots of the owners hold this value when no curve is attached.
    static constexpr int32_t kNoCurve = -1;

    AnimCurve(int keyCapacity, uint32_t channel, uint32_t preInfinity, uint32_t postInfinity);

    // Appends a key (times must not decrease). Refuses keys beyond capacity.
    bool AddKey(float time, float value, float inAngle, float outAngle);
    void Finalize();
    // The value at time t (animation frames). Only cachedSegment changes.
    float Evaluate(float t);
    bool IsAnimated() const { return keyCount > 1; }
    float MinValue() const;
    float MaxValue() const;

    uint32_t preInfinity = 0;
    uint32_t postInfinity = 0;
    int32_t keyCount = 0;
    int32_t keyCapacity = 0;
    int32_t cachedSegment = 0;
    float startTime = 0;
    float endTime = 0;
    float length = 0;
    float valueRange = 0;
    float preSlope = 0;
    float postSlope = 0;
    std::vector<CurveKey> keys;
    uint32_t channel = 0;
};

} // namespace varneth
