/*
 * Turns sampled (time, value) points into keyed curves whose tangents are slope angles in degrees,
 * and builds camera motion from position and target functions. SmoothCurve gives each key the
 * slope of the chord between its neighbours, LinearCurve the slopes of the segments on either
 * side. SamplePath and CameraPath evaluate their functions every step frames and hand the samples
 * to SmoothCurve; CameraPath also turns each position and target pair into pitch and yaw.
 */
#include "animation.h"

#include <cmath>

namespace varneth::content {

namespace {

constexpr float kDegrees = 57.29577951f;

// A rise dv over a run dt as an angle in degrees: dv 1, dt 1 gives 45. A zero run gives a flat 0
// rather than a division by zero.
float SlopeAngle(float dv, float dt) { return dt != 0 ? std::atan(dv / dt) * kDegrees : 0.0f; }

} // namespace

Curve SmoothCurve(int channel, const std::vector<std::pair<float, float>>& p, int pre, int post)
{
    Curve c{channel, pre, post, {}};
    size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        float angle = 0;
        if (n > 1) {
            // Neighbours clamp at the ends, so the slope there is one-sided. For (0,0),(1,2),(2,2)
            // the middle key uses (2-0)/(2-0), which is 45 degrees.
            size_t a = i == 0 ? 0 : i - 1, b = i + 1 < n ? i + 1 : n - 1;
            // Ends of a cycling curve keep the slope through the wrap; others end flat.
            if ((i == 0 && pre == kConstant) || (i == n - 1 && post == kConstant)) angle = 0;
            else angle = SlopeAngle(p[b].second - p[a].second, p[b].first - p[a].first);
        }
        c.keys.push_back({p[i].first, p[i].second, angle, angle});
    }
    return c;
}

Curve LinearCurve(int channel, const std::vector<std::pair<float, float>>& p, int pre, int post)
{
    Curve c{channel, pre, post, {}};
    size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        float in = i > 0 ? SlopeAngle(p[i].second - p[i - 1].second, p[i].first - p[i - 1].first) : 0;
        float out = i + 1 < n ? SlopeAngle(p[i + 1].second - p[i].second, p[i + 1].first - p[i].first) : in;
        // The first key takes its outgoing slope and the last its incoming one, so the ends follow
        // their segment instead of flattening.
        if (i == 0) in = out;
        c.keys.push_back({p[i].first, p[i].second, in, out});
    }
    return c;
}

Curve StillCurve(int channel, float value) { return Curve{channel, kConstant, kConstant, {{0, value, 0, 0}}}; }

void SamplePath(std::vector<Curve>* curves, int channelX, float last, float step, const std::function<Vec3(float)>& f)
{
    std::vector<std::pair<float, float>> x, y, z;
    // The 1e-3 slack keeps the last sample when repeated float additions of step land just past
    // last.
    for (float t = 0; t <= last + 1e-3f; t += step) {
        Vec3 v = f(t);
        x.push_back({t, v.x});
        y.push_back({t, v.y});
        z.push_back({t, v.z});
    }
    curves->push_back(SmoothCurve(channelX, x));
    curves->push_back(SmoothCurve(channelX + 1, y));
    curves->push_back(SmoothCurve(channelX + 2, z));
}

Vec3 LookRotation(Vec3 from, Vec3 to)
{
    float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (l <= 0) return {0, 0, 0};
    dx /= l;
    dy /= l;
    dz /= l;
    // Pitch comes from the vertical part of the unit direction, and yaw is measured so that facing
    // -z is 0. A target straight along +x gives atan2(-1, 0), which is -90.
    return {std::asin(dy) * kDegrees, std::atan2(-dx, -dz) * kDegrees, 0};
}

void CameraPath(NodeDesc* node, float last, float step, const std::function<Vec3(float)>& position,
                const std::function<Vec3(float)>& target)
{
    SamplePath(&node->curves, kTranslateX, last, step, position);
    std::vector<std::pair<float, float>> rx, ry;
    float previous = 0;
    for (float t = 0; t <= last + 1e-3f; t += step) {
        Vec3 r = LookRotation(position(t), target(t));
        // After the first sample, yaw is shifted by whole turns to within 180 of the previous one,
        // so 170 followed by -175 becomes 185.
        if (!ry.empty()) {
            while (r.y - previous > 180) r.y -= 360;
            while (r.y - previous < -180) r.y += 360;
        }
        previous = r.y;
        rx.push_back({t, r.x});
        ry.push_back({t, r.y});
    }
    node->curves.push_back(SmoothCurve(kRotateX, rx));
    node->curves.push_back(SmoothCurve(kRotateY, ry));
    // The static translate and rotate take the frame-0 values.
    node->translate = position(0);
    node->rotate = LookRotation(position(0), target(0));
}

} // namespace varneth::content
