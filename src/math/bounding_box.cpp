/*
 * Keeps an axis-aligned box as six limits, fills its eight corners from them, and tests those
 * corners against a view after a matrix takes them into eye space. Reset and default construction
 * leave every min above its max, so the first AddPoint sets both limits. Finish must run again
 * after the limits change, because IsVisible and IsInside read only the corners.
 */
#include "math/bounding_box.h"

#include "math/matrix43.h"
#include "math/view_bounds.h"

#include <cmath>

namespace varneth {

// Using Finish's corner order, edges 0 to 3 ring the minZ face, 4 to 7 ring the maxZ face, and 8
// to 11 join the two faces.
const int BoundingBox::kEdges[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

// Each face lists its corners in a cycle. The maxZ face runs in the reverse order of the minZ
// face.
const int BoundingBox::kFaces[6][4] = {
    {0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0},
};

void BoundingBox::Reset()
{
    // With min at kEmpty and max at -kEmpty, any point inside that range becomes both the new
    // minimum and the new maximum.
    minX = minY = minZ = kEmpty;
    maxX = maxY = maxZ = -kEmpty;
}

void BoundingBox::SetMin(float x, float y, float z)
{
    minX = x;
    minY = y;
    minZ = z;
}

void BoundingBox::SetMax(float x, float y, float z)
{
    maxX = x;
    maxY = y;
    maxZ = z;
}

void BoundingBox::AddPoint(const float p[3])
{
    if (p[0] < minX) minX = p[0];
    if (p[0] > maxX) maxX = p[0];
    if (p[1] < minY) minY = p[1];
    if (p[1] > maxY) maxY = p[1];
    if (p[2] < minZ) minZ = p[2];
    if (p[2] > maxZ) maxZ = p[2];
}

void BoundingBox::Grow(float r)
{
    minX -= r;
    minY -= r;
    minZ -= r;
    maxX += r;
    maxY += r;
    maxZ += r;
}

void BoundingBox::Finish()
{
    const float xs[8] = {minX, maxX, maxX, minX, minX, maxX, maxX, minX};
    const float ys[8] = {minY, minY, maxY, maxY, minY, minY, maxY, maxY};
    // Corner i takes its x from xs and its y from ys, and uses minZ for i below 4 and maxZ
    // otherwise.
    for (int i = 0; i < 8; ++i) {
        corners[i][0] = xs[i];
        corners[i][1] = ys[i];
        corners[i][2] = i < 4 ? minZ : maxZ;
    }
}

void BoundingBox::Centre(float out[3]) const
{
    out[0] = (minX + maxX) * 0.5f;
    out[1] = (minY + maxY) * 0.5f;
    out[2] = (minZ + maxZ) * 0.5f;
}

float BoundingBox::DiagonalLength() const
{
    const float dx = maxX - minX, dy = maxY - minY, dz = maxZ - minZ;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

// The three corners joined to each corner by a box edge (along x, y, z).
const int kNeighbours[8][3] = {
    {1, 3, 4}, {0, 2, 5}, {3, 1, 6}, {2, 0, 7}, {5, 7, 0}, {4, 6, 1}, {7, 5, 2}, {6, 4, 3},
};

enum Outside { kFar = 1, kLeft = 2, kRight = 4, kBelow = 8, kAbove = 16 };

// Classifies a projected point (x, y at unit depth) and its depth.
int Classify(float x, float y, float z, const ViewBounds& w)
{
    int flags = 0;
    if (z > w.far) flags |= kFar;
    if (x < w.xMin) flags |= kLeft;
    if (x > w.xMax) flags |= kRight;
    if (y < w.yMin) flags |= kBelow;
    if (y > w.yMax) flags |= kAbove;
    return flags;
}

} // namespace

bool BoundingBox::IsVisible(const Matrix43& matrix, const ViewBounds& window) const
{
    float eye[8][3];
    for (int i = 0; i < 8; ++i) matrix.TransformPoint(corners[i], eye[i]);
    const float nearZ = window.near;
    int tested = 0;
    int counts[5] = {};
    auto test = [&](float x, float y, float z) {
        const int flags = Classify(x / z, y / z, z, window);
        ++tested;
        for (int b = 0; b < 5; ++b) {
            if (flags & (1 << b)) ++counts[b];
        }
        return flags == 0;
    };
    // A corner fully inside the view returns true at once. Otherwise its outside flags are counted
    // for the cull test after the loop.
    for (int i = 0; i < 8; ++i) {
        const float* p = eye[i];
        if (p[2] >= nearZ) {
            if (test(p[0], p[1], p[2])) return true;
            continue;
        }
        // In front of the near plane: use where its edges cross it instead.
        for (int k = 0; k < 3; ++k) {
            const float* q = eye[kNeighbours[i][k]];
            if (q[2] < nearZ) continue;
            // p lies in front of the near plane and q at or behind it, so the denominator is
            // positive. s runs from p (0) to q (1): p.z = 0, q.z = 2 and near = 0.5 give s = 0.25.
            const float s = (nearZ - p[2]) / (q[2] - p[2]);
            const float x = p[0] + s * (q[0] - p[0]);
            const float y = p[1] + s * (q[1] - p[1]);
            if (test(x, y, nearZ)) return true;
        }
    }
    // Nothing is tested only when every corner lies in front of the near plane, so the whole box
    // is nearer than near and cannot be seen.
    if (tested == 0) return false;
    for (int b = 0; b < 5; ++b) {
        // The box is culled only when every tested point is outside the same side. Two points that
        // are left and right of the view may still straddle it, so that case stays visible.
        if (counts[b] == tested) return false;
    }
    return true;
}

bool BoundingBox::IsInside(const Matrix43& matrix, const ViewBounds& window) const
{
    for (int i = 0; i < 8; ++i) {
        float p[3];
        matrix.TransformPoint(corners[i], p);
        // The depth check comes before the division, so with a positive near plane x and y are
        // never divided by zero or a negative depth.
        if (p[2] < window.near || p[2] > window.far) return false;
        const float x = p[0] / p[2], y = p[1] / p[2];
        if (x < window.xMin || x > window.xMax || y < window.yMin || y > window.yMax) return false;
    }
    return true;
}

} // namespace varneth
