/*
 * Builds and evaluates animation curves. AddKey fills the key array that the constructor sized
 * once. Finalize must then run once: it turns each segment's tangent angles into cubic
 * coefficients and records the start, end, length, value range and outer slopes. Evaluate reads
 * only those stored values and does no trigonometry. A time outside the keys is first handled by
 * the pre- or post-infinity mode, which either returns a value directly (Linear, Constant) or maps
 * the time back into the key range (Cycle, Oscillate, CycleRelative). The segment holding t is
 * then searched from cachedSegment onward.
 */
#include "math/anim_curve.h"

#include "math/matrix43.h"

#include <cmath>

namespace varneth {

namespace {

// Slope of a tangent given in degrees, through sine over cosine evaluated at
// extended precision and stored as 32-bit floats.
float TangentSlope(float degrees, bool zeroCosineGivesZero)
{
    const float radians = degrees * kDegToRad;
    const float sn = static_cast<float>(std::sin(static_cast<double>(radians)));
    const float cs = static_cast<float>(std::cos(static_cast<double>(radians)));
    // Finalize passes true, so a vertical tangent gives a flat slope instead of a division by zero
    // inside a segment's coefficients; preSlope and postSlope pass false and divide as they are.
    if (zeroCosineGivesZero && cs == 0.0f) return 0.0f;
    return sn / cs;
}

// Maps t into the key range for the repeating modes. dt0 = t - startTime.
// A curve of length 0 cannot repeat; its time collapses onto the keys.
float MapRepeating(uint32_t mode, float dt0, float startTime, float endTime, float length)
{
    // The negated test is true for a length of zero and also for NaN. Either way every repeating
    // mode collapses onto startTime.
    if (!(length > 0.0f)) return startTime;
    if (mode == Oscillate) {
        const float period = 2.0f * length;
        float q = dt0 / period;
        // Subtracting one before trunc makes negative times step down a whole period, so the
        // result never falls before startTime.
        if (dt0 < 0) q -= 1.0f;
        float t = dt0 - std::trunc(q) * period + startTime;
        // Times in the second half of the period are reflected back from endTime. For length 10
        // and start 0 (period 20), t = 35 gives q = 1.75 and t = 15, which is reflected to 20 - 15
        // = 5. For t = -5, q = -1.25, trunc gives -1, t = 15, which is also reflected to 5.
        if (t > endTime) t = 2.0f * endTime - t;
        return t;
    }
    float q = dt0 / length;
    // With length 10 and startTime 2, t = -3 gives dt0 = -5 and q = -1.5. trunc gives -1, so the
    // result is -5 + 10 + 2 = 7.
    if (dt0 < 0) q -= 1.0f;
    return dt0 - std::trunc(q) * length + startTime;
}

} // namespace

// A negative capacity becomes zero, so AddKey refuses every key. All slots are allocated here, and
// keyCount, not keys.size(), says how many are in use.
AnimCurve::AnimCurve(int capacity, uint32_t curveChannel, uint32_t pre, uint32_t post)
    : preInfinity(pre), postInfinity(post), keyCapacity(capacity > 0 ? capacity : 0), channel(curveChannel)
{
    keys.resize(static_cast<size_t>(keyCapacity));
}

bool AnimCurve::AddKey(float time, float value, float inAngle, float outAngle)
{
    if (keyCount >= keyCapacity) return false;
    CurveKey& k = keys[static_cast<size_t>(keyCount)];
    // The slot is cleared first so that its cubic starts flat until Finalize computes it.
    k = CurveKey{};
    k.time = time;
    k.value = value;
    k.inAngle = inAngle;
    k.outAngle = outAngle;
    ++keyCount;
    return true;
}

void AnimCurve::Finalize()
{
    const int n = keyCount;
    // With no keys Finalize returns early, so startTime, endTime, length, valueRange and the
    // slopes keep their earlier values.
    if (n < 1) return;
    for (int i = 0; i + 1 < n; ++i) {
        CurveKey& k0 = keys[static_cast<size_t>(i)];
        const CurveKey& k1 = keys[static_cast<size_t>(i + 1)];
        k0.c3 = k0.c2 = k0.c1 = 0;
        k0.c0 = k0.value;
        // Each segment starts as a flat line at its key's value. Two keys at the same time keep
        // that flat cubic, which also avoids dividing by a dt of zero.
        if (k0.time == k1.time) continue;
        const float m0 = TangentSlope(k0.outAngle, true);
        const float m1 = TangentSlope(k1.inAngle, true);
        const float dt = k1.time - k0.time;
        const float dv = k1.value - k0.value;
        // These two lines solve for the cubic that has value v0 and slope m0 at u = 0, and v1 and
        // slope m1 at u = dt. For example, dt = 2, dv = 4 and m0 = m1 = 0 give c3 = -8 / 8 = -1
        // and c2 = 12 / 4 = 3, so the segment ends at v0 - 8 + 12 = v0 + 4.
        k0.c3 = (m0 * dt + m1 * dt - 2.0f * dv) / (dt * dt * dt);
        k0.c2 = (3.0f * dv - 2.0f * m0 * dt - m1 * dt) / (dt * dt);
        k0.c1 = m0;
    }
    CurveKey& last = keys[static_cast<size_t>(n - 1)];
    last.c3 = last.c2 = last.c1 = 0;
    last.c0 = last.value;
    // Evaluate's infinity handling reads only these fields. Before Finalize they still hold their
    // defaults of zero.
    startTime = keys[0].time;
    endTime = last.time;
    length = endTime - startTime;
    // valueRange is the rise over one cycle that CycleRelative adds once per whole cycle away from
    // the keys.
    valueRange = last.value - keys[0].value;
    preSlope = TangentSlope(keys[0].inAngle, false);
    // The last key's in-angle (not its out-angle) gives the slope after it.
    postSlope = TangentSlope(last.inAngle, false);
}

float AnimCurve::Evaluate(float t)
{
    const int n = keyCount;
    // No keys evaluate to 0 and a single key to its own value, whatever t and the infinity modes
    // are.
    if (n <= 0) return 0.0f;
    if (n == 1) return keys[0].value;
    const CurveKey& first = keys[0];
    const CurveKey& last = keys[static_cast<size_t>(n - 1)];
    float cycles = 0.0f;

    // A t exactly at startTime or endTime skips both infinity blocks and goes straight to the
    // segment search.
    if (t < startTime) {
        const float dt0 = t - startTime;
        switch (preInfinity) {
        case Cycle:
        case Oscillate:
            t = MapRepeating(preInfinity, dt0, startTime, endTime, length);
            break;
        case CycleRelative:
            // Cycles before the start count downward. With length 10, dt0 = -15 gives trunc(-1.5)
            // - 1 = -2, so the mapped value drops by 2 x valueRange.
            if (length > 0.0f) cycles = std::trunc(dt0 / length) - 1.0f;
            t = MapRepeating(Cycle, dt0, startTime, endTime, length);
            break;
        case Linear:
            return (t - startTime) * preSlope + first.value;
        case Constant:
            return first.value;
        // An unknown mode leaves t before the keys, so the segment search finds nothing and the
        // result is 0.
        default:
            break;
        }
    } else if (t > endTime) {
        const float dt0 = t - startTime;
        switch (postInfinity) {
        case Cycle:
        case Oscillate:
            t = MapRepeating(postInfinity, dt0, startTime, endTime, length);
            break;
        case CycleRelative:
            // With length 10, dt0 = 25 gives 2 whole cycles. The mapped time is startTime + 5 and
            // the value rises by 2 x valueRange.
            if (length > 0.0f) cycles = std::trunc(dt0 / length);
            t = MapRepeating(Cycle, dt0, startTime, endTime, length);
            break;
        case Linear:
            return (t - endTime) * postSlope + last.value;
        case Constant:
            return last.value;
        default:
            break;
        }
    }

    // Forward from the cached segment first: a time that moves forward costs
    // one or two comparisons. Then wrap around to the segments before it.
    int found = -1;
    const int segments = n - 1;
    // A cached index outside 0 to segments - 1 restarts the search at segment 0.
    if (cachedSegment < 0 || cachedSegment >= segments) cachedSegment = 0;
    for (int i = cachedSegment; i < segments && found < 0; ++i) {
        // Segments are half-open [time, next time). A t equal to the last key's time therefore
        // falls in no segment, and equal-time keys form empty segments.
        if (keys[static_cast<size_t>(i)].time <= t && t < keys[static_cast<size_t>(i + 1)].time) found = i;
    }
    for (int i = 0; i < cachedSegment && found < 0; ++i) {
        if (keys[static_cast<size_t>(i)].time <= t && t < keys[static_cast<size_t>(i + 1)].time) found = i;
    }
    if (found < 0) {
        // That case lands here: t at endTime returns the last key's value, shifted by whole cycles
        // for CycleRelative. Any other unmatched t returns 0.
        if (t == endTime) return last.value + cycles * valueRange;
        return 0.0f;
    }
    cachedSegment = found;
    const CurveKey& k = keys[static_cast<size_t>(found)];
    const float u = t - k.time;
    // This is the Horner form of c3 u^3 + c2 u^2 + c1 u + c0, with u measured from the segment's
    // first key.
    const float v = ((k.c3 * u + k.c2) * u + k.c1) * u + k.c0;
    return v + cycles * valueRange;
}

float AnimCurve::MinValue() const
{
    if (keyCount <= 0) return 999999.0f;
    // Only key values are compared, not the cubic between keys, so a curve whose tangents
    // overshoot can pass beyond the result.
    float result = keys[0].value;
    for (int i = 1; i < keyCount; ++i) {
        if (keys[static_cast<size_t>(i)].value < result) result = keys[static_cast<size_t>(i)].value;
    }
    return result;
}

float AnimCurve::MaxValue() const
{
    if (keyCount <= 0) return -999999.0f;
    float result = keys[0].value;
    for (int i = 1; i < keyCount; ++i) {
        if (keys[static_cast<size_t>(i)].value > result) result = keys[static_cast<size_t>(i)].value;
    }
    return result;
}

} // namespace varneth
