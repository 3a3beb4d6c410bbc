#include "import/curve_keys.h"

#include <cmath>

namespace varneth {

namespace {

constexpr double kRadToDeg = 57.29577951308232;

float AngleOfSlope(double slope)
{
    return static_cast<float>(std::atan(slope) * kRadToDeg);
}

} // namespace

bool CurveKeys::IsConstant(float tolerance) const
{
    for (const ImportKey& k : keys_) {
        if (std::fabs(k.value - keys_.front().value) > tolerance) return false;
    }
    return true;
}

std::unique_ptr<AnimCurve> CurveKeys::Build(uint32_t channel) const
{
    const size_t n = keys_.size();
    if (n == 0) return nullptr;
    // A step adds one key at the next key's time.
    size_t capacity = n;
    for (size_t i = 0; i + 1 < n; ++i) capacity += keys_[i].shape == KeyShape::Step ? 1 : 0;
    auto curve = std::make_unique<AnimCurve>(static_cast<int>(capacity), channel, InfinityMode::Constant, InfinityMode::Constant);
    // Slopes in value per frame: of each segment, and smooth ones per key.
    std::vector<double> segment(n, 0.0), smooth(n, 0.0);
    for (size_t i = 0; i + 1 < n; ++i) {
        const double dt = static_cast<double>(keys_[i + 1].time) - keys_[i].time;
        segment[i] = dt > 0.0 ? (static_cast<double>(keys_[i + 1].value) - keys_[i].value) / dt : 0.0;
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t a = i > 0 ? i - 1 : i, b = i + 1 < n ? i + 1 : i;
        const double dt = static_cast<double>(keys_[b].time) - keys_[a].time;
        smooth[i] = dt > 0.0 ? (static_cast<double>(keys_[b].value) - keys_[a].value) / dt : 0.0;
    }
    for (size_t i = 0; i < n; ++i) {
        const ImportKey& k = keys_[i];
        // The arriving tangent belongs to the segment that ends here.
        float inAngle = 0.0f;
        if (i > 0) {
            const KeyShape before = keys_[i - 1].shape;
            if (before == KeyShape::Linear) inAngle = AngleOfSlope(segment[i - 1]);
            if (before == KeyShape::Smooth) inAngle = AngleOfSlope(smooth[i]);
            if (before == KeyShape::Step) curve->AddKey(k.time, keys_[i - 1].value, 0.0f, 0.0f);
        }
        float outAngle = 0.0f;
        if (i + 1 < n) {
            if (k.shape == KeyShape::Linear) outAngle = AngleOfSlope(segment[i]);
            if (k.shape == KeyShape::Smooth) outAngle = AngleOfSlope(smooth[i]);
        }
        // The last key's in-angle also sets the slope after the curve, which
        // the constant infinity never uses.
        curve->AddKey(k.time, k.value, inAngle, outAngle);
    }
    curve->Finalize();
    return curve;
}

} // namespace varneth
