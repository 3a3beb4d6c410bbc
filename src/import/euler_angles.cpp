/*
 * Converts between rotation matrices and x-then-y-then-z Euler triples in degrees, and measures
 * the angle between two rotations. EulerFromRotation works in radians inside, reads y from the
 * matrix's bottom row, and chooses between the two equivalent triples. Each triple is first
 * shifted by whole turns, and the one closest to the previous key wins. Feeding each call the last
 * output therefore keeps a key sequence continuous.
 */
#include "import/euler_angles.h"

#include <assimp/vector3.h>

#include <algorithm>
#include <cmath>

namespace varneth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

// value plus the multiple of a whole turn that brings it nearest to target.
double NearestTurn(double value, double target)
{
    // For example, value 350° and target 0° in radians: round(-350/360) is -1, which gives -10°.
    return value + std::round((target - value) / (2.0 * kPi)) * 2.0 * kPi;
}

} // namespace

void EulerFromRotation(const aiMatrix3x3& m, const float near[3], float out[3])
{
    const double previous[3] = {near[0] / kDeg, near[1] / kDeg, near[2] / kDeg};
    // With R = Rz Ry Rx, c1 is -sin y; the clamp keeps asin defined when rounding pushes the entry
    // past ±1.
    const double sy = std::clamp(-static_cast<double>(m.c1), -1.0, 1.0);
    double x, y = std::asin(sy), z;
    const double cy = std::sqrt(static_cast<double>(m.c2) * m.c2 + static_cast<double>(m.c3) * m.c3);
    if (cy > 1e-6) {
        x = std::atan2(m.c2, m.c3);
        z = std::atan2(m.b1, m.a1);
    } else {
        // Gimbal lock: only x - z (y at +90) or x + z (y at -90) is fixed;
        // x keeps its previous value.
        y = sy > 0 ? kPi / 2 : -kPi / 2;
        x = previous[0];
        if (sy > 0) {
            z = x - std::atan2(m.a2, m.a3);
        } else {
            z = std::atan2(-m.a2, -m.a3) - x;
        }
    }
    // Both triples give the same matrix; the strict < below keeps the first on a tie.
    const double candidates[2][3] = {{x, y, z}, {x + kPi, kPi - y, z + kPi}};
    double best = 1e300;
    for (const auto& c : candidates) {
        double t[3], distance = 0.0;
        for (int k = 0; k < 3; ++k) {
            t[k] = NearestTurn(c[k], previous[k]);
            distance += (t[k] - previous[k]) * (t[k] - previous[k]);
        }
        if (distance < best) {
            best = distance;
            for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(t[k] * kDeg);
        }
    }
}

aiMatrix3x3 RotationFromEuler(const float degrees[3])
{
    aiMatrix3x3 x, y, z;
    aiMatrix3x3::Rotation(static_cast<ai_real>(degrees[0] / kDeg), aiVector3D(1, 0, 0), x);
    aiMatrix3x3::Rotation(static_cast<ai_real>(degrees[1] / kDeg), aiVector3D(0, 1, 0), y);
    aiMatrix3x3::Rotation(static_cast<ai_real>(degrees[2] / kDeg), aiVector3D(0, 0, 1), z);
    return z * y * x;
}

float RotationDistance(const aiMatrix3x3& a, const aiMatrix3x3& b)
{
    aiMatrix3x3 t = a;
    t.Transpose();
    const aiMatrix3x3 d = t * b;
    // The trace of aᵀb is 1 + 2 cos θ, so equal rotations give 0 degrees and a half turn gives
    // 180.
    const double c = std::clamp((static_cast<double>(d.a1) + d.b2 + d.c3 - 1.0) * 0.5, -1.0, 1.0);
    return static_cast<float>(std::acos(c) * kDeg);
}

} // namespace varneth
