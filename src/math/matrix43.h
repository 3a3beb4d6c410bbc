#pragma once
// Matrix43: an affine transform as four rows of three floats. Rows 0 to 2 are
// the images of the x, y and z axes, row 3 the translation. Points are row
// vectors (p' = p x M), so "A followed by B" is A x B. Every operation works
// in place; angles are radians here (the callers convert from degrees).

#include <cstdint>

namespace varneth {

// Degrees to radians as the scene data expects it (a 32-bit constant).
constexpr float kDegToRad = 0.017453292f;

struct Matrix43 {
    float m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

    void SetIdentity();
    // M := M x n, the translation row included.
    void Multiply(const Matrix43& n);
    // Cofactor inverse of the 3x3 part; no test for a zero determinant.
    void Invert();
    // Rotation about x, then y, then z (right-multiplied); zero angles skipped.
    void RotateXYZ(float ax, float ay, float az);
    // Multiplies column j of all four rows; a factor of exactly 1 is skipped.
    void ScaleColumns(float sx, float sy, float sz);
    // Adds to the translation row.
    void Translate(float x, float y, float z);
    void GetTranslation(float out[3]) const;
    // Euclidean lengths of columns 0, 1 and 2 of the 3x3 part.
    void ExtractScale(float out[3]) const;
    // Fills the rotation rows from a unit quaternion; translation becomes 0.
    void FromQuaternion(float x, float y, float z, float w);

    // p x M with translation / without translation.
    void TransformPoint(const float p[3], float out[3]) const;
    void TransformVector(const float v[3], float out[3]) const;
};

// a x b into out (out may alias neither a nor b).
void MultiplyMatrices(const Matrix43& a, const Matrix43& b, Matrix43& out);

} // namespace varneth
