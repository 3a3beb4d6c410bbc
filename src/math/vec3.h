#pragma once
// Small helpers on three-float vectors (positions, normals, directions), the
// one place they are written.

#include <cmath>

namespace varneth {

inline float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

inline float Length(const float v[3])
{
    return std::sqrt(Dot(v, v));
}

// Leaves a zero vector as it is.
inline void Normalise(float v[3])
{
    const float length = Length(v);
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

inline void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace varneth
