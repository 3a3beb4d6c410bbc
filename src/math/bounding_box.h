#pragma once
// BoundingBox: an axis-aligned box shared by culling, skins, shadow volumes,
// particles and terrain patches. Points are added, then Finish computes the
// eight corners that the view tests and the debug drawing use.

namespace varneth {

struct Matrix43;
struct ViewBounds;

class BoundingBox {
public:
    static constexpr float kEmpty = 1.0e8f;
    // Corner index pairs of the twelve edges and quadruples of the six faces.
    static const int kEdges[12][2];
    static const int kFaces[6][4];

    void Reset();
    void SetMin(float x, float y, float z);
    void SetMax(float x, float y, float z);
    void AddPoint(const float p[3]);
    void Grow(float r);
    // Corners in the order (minX,minY,minZ), (maxX,minY,minZ), (maxX,maxY,minZ),
    // (minX,maxY,minZ), then the same four at maxZ.
    void Finish();
    void Centre(float out[3]) const;
    float DiagonalLength() const;
    // True when any part of the box may be seen in the view (the renderer's
    // view bounds: x and y limits at unit depth, near and far); matrix takes
    // the box into eye space, where depth grows away from the camera (engine
    // y and z are opposite to GL eye space).
    bool IsVisible(const Matrix43& matrix, const ViewBounds& view) const;
    // True only when the whole box lies inside the view and depth range.
    bool IsInside(const Matrix43& matrix, const ViewBounds& view) const;

    float minX = kEmpty, maxX = -kEmpty;
    float minY = kEmpty, maxY = -kEmpty;
    float minZ = kEmpty, maxZ = -kEmpty;
    float corners[8][3] = {};
};

} // namespace varneth
