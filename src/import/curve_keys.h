#pragma once
// CurveKeys: the keys of one imported channel on their way into an engine
// AnimCurve. Each key says how the segment that leaves it is interpolated,
// as the model file said: linear keys stay linear (tangent angles along the
// straight segments), steps stay steps (the held value is repeated at the
// next key's time, so the curve jumps there), smooth keys get tangents
// through their neighbours. Times are animation frames.

#include "math/anim_curve.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

enum class KeyShape : int32_t { Linear = 0, Step = 1, Smooth = 2 };

struct ImportKey {
    float time;
    float value;
    KeyShape shape;
};

class CurveKeys {
public:
    void Add(float time, float value, KeyShape shape) { keys_.push_back({time, value, shape}); }
    const std::vector<ImportKey>& Keys() const { return keys_; }
    bool Empty() const { return keys_.empty(); }
    void Clear() { keys_.clear(); }
    // True when every key holds the same value (within tolerance).
    bool IsConstant(float tolerance) const;
    // The engine curve on channel, held constant before the first and
    // after the last key; null without keys.
    std::unique_ptr<AnimCurve> Build(uint32_t channel) const;

private:
    std::vector<ImportKey> keys_;
};

} // namespace varneth
