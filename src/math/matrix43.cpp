/*
 * Implements the row-vector affine transform. Each operation edits the 4x3 array in place and
 * composes by right multiplication, so a later call acts after the earlier ones. The fourth column
 * is implicitly (0,0,0,1), which is why the product and the inverse treat row 3 apart from the 3x3
 * part.
 */
#include "math/matrix43.h"

#include <cmath>

namespace varneth {

void Matrix43::SetIdentity()
{
    *this = Matrix43{};
}

void MultiplyMatrices(const Matrix43& a, const Matrix43& b, Matrix43& out)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
        }
    }
    // The implicit fourth column is 0 for rows 0 to 2 and 1 for row 3. Row 3 therefore also gains
    // b's translation: translating by (1,0,0) and then by b's (0,2,0) gives (1,2,0).
    for (int c = 0; c < 3; ++c) out.m[3][c] += b.m[3][c];
}

void Matrix43::Multiply(const Matrix43& n)
{
    Matrix43 result;
    // A temporary is needed because MultiplyMatrices must not write into one of its inputs.
    MultiplyMatrices(*this, n, result);
    *this = result;
}

void Matrix43::Invert()
{
    const float(&a)[4][3] = m;
    float inv[3][3];
    // inv holds the adjugate, the transposed cofactors, so scaling it by 1 / det gives the 3x3
    // inverse.
    inv[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    inv[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    inv[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    inv[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    inv[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    inv[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    inv[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    inv[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    inv[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    // The determinant is expanded along row 0, using the cofactors already stored in column 0 of
    // inv.
    const float det = a[0][0] * inv[0][0] + a[0][1] * inv[1][0] + a[0][2] * inv[2][0];
    const float scale = 1.0f / det;
    Matrix43 result;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) result.m[r][c] = inv[r][c] * scale;
    }
    for (int c = 0; c < 3; ++c) {
        // The inverse translation is -t x R^-1, the old translation row taken through the inverted
        // 3x3. For a pure translation (1,2,3) this gives (-1,-2,-3).
        result.m[3][c] = -(a[3][0] * result.m[0][c] + a[3][1] * result.m[1][c] + a[3][2] * result.m[2][c]);
    }
    *this = result;
}

namespace {

// Mixes two columns of every row: i' = cs*i - sn*j, j' = cs*j + sn*i.
void RotateColumns(float (&m)[4][3], int i, int j, float angle)
{
    const float sn = static_cast<float>(std::sin(static_cast<double>(angle)));
    const float cs = static_cast<float>(std::cos(static_cast<double>(angle)));
    for (int r = 0; r < 4; ++r) {
        const float ci = m[r][i];
        const float cj = m[r][j];
        // Every row, the translation included, is turned. A quarter turn (sn 1, cs 0) puts minus
        // the old column j into i and the old column i into j.
        m[r][i] = cs * ci - sn * cj;
        m[r][j] = cs * cj + sn * ci;
    }
}

} // namespace

void Matrix43::RotateXYZ(float ax, float ay, float az)
{
    // The column pairs (1,2), (0,2) and (0,1) turn about x, y and z in that order, each after the
    // previous one.
    if (ax != 0.0f) RotateColumns(m, 1, 2, ax);
    if (ay != 0.0f) RotateColumns(m, 0, 2, ay);
    if (az != 0.0f) RotateColumns(m, 0, 1, az);
}

void Matrix43::ScaleColumns(float sx, float sy, float sz)
{
    const float s[3] = {sx, sy, sz};
    for (int c = 0; c < 3; ++c) {
        if (s[c] == 1.0f) continue;
        for (int r = 0; r < 4; ++r) m[r][c] *= s[c];
    }
}

void Matrix43::Translate(float x, float y, float z)
{
    m[3][0] += x;
    m[3][1] += y;
    m[3][2] += z;
}

void Matrix43::GetTranslation(float out[3]) const
{
    out[0] = m[3][0];
    out[1] = m[3][1];
    out[2] = m[3][2];
}

void Matrix43::ExtractScale(float out[3]) const
{
    for (int c = 0; c < 3; ++c) {
        // After a pure rotation followed by ScaleColumns(2, 3, 4), this returns (2, 3, 4).
        out[c] = std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
    }
}

void Matrix43::FromQuaternion(float x, float y, float z, float w)
{
    // The identity quaternion (0, 0, 0, 1) yields the identity 3x3.
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - w * z);
    m[0][2] = 2 * (w * y + x * z);
    m[1][0] = 2 * (w * z + x * y);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - w * x);
    m[2][0] = 2 * (x * z - w * y);
    m[2][1] = 2 * (y * z + w * x);
    m[2][2] = 1 - 2 * (x * x + y * y);
    m[3][0] = m[3][1] = m[3][2] = 0;
}

void Matrix43::TransformPoint(const float p[3], float out[3]) const
{
    float r[3];
    // Results go through r first, so out may be the same array as p.
    for (int c = 0; c < 3; ++c) r[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

void Matrix43::TransformVector(const float v[3], float out[3]) const
{
    float r[3];
    for (int c = 0; c < 3; ++c) r[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c];
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

} // namespace varneth
