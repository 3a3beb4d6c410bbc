#pragma once
// ShadowVolume: the shadow edge structure of one shadow-casting Geometrie. It
// keeps a private copy of the positions, the edge adjacency and the triangles
// with their normals; for a light it extrudes every vertex away from the
// light, joins the silhouette edges (between triangles facing the light and
// triangles facing away) into side quads, optionally closes the volume with
// near and far caps, and draws it into the stencil buffer with the depth-fail
// method. Works in world space: the node's world matrix is applied per draw.
// The renderer is not owned. Every array is sized at build time for the worst
// case (every edge a silhouette edge, every triangle capped): no allocation
// per frame.

#include "math/bounding_box.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class RenderState;
struct ViewBounds;
struct Camera;
struct Edge;
struct Geometrie;
struct Light;
struct Matrix43;
struct Triangle;

class ShadowVolume {
public:
    struct VolumeEdge {
        int32_t a, b;
        int32_t triangleA, triangleB;
        int32_t unused;  // always 0
    };
    struct VolumeTriangle {
        int32_t corners[3];
        float normal[3];  // (p2 - p0) × (p1 - p0): opposite to the mesh's face normal
        float facing;     // normal · (light - p0) of the last computation
    };

    explicit ShadowVolume(RenderState* renderer);
    ~ShadowVolume();
    ShadowVolume(const ShadowVolume&) = delete;
    ShadowVolume& operator=(const ShadowVolume&) = delete;

    // A structure built from the geometry's positions, edges and triangles
    // (the edges' triangle A and B must be set).
    static std::unique_ptr<ShadowVolume> Create(RenderState* renderer, const Geometrie& geometry);

    // positions: 3 floats per vertex in object space. Edges or triangles whose
    // vertex indices lie outside the positions are dropped.
    void Build(const float* positions, const Edge* edges, const Triangle* triangles, int vertexCount, int edgeCount,
               int triangleCount);
    void MarkSkinned() { skinned = 1; }

    // Whether the volume thrown from the geometry's box (under world) by the
    // light can be seen from the camera. view: world to eye.
    bool IsVisible(const BoundingBox& geometryBox, const Matrix43& world, const Light& light, const Matrix43& view,
                   const ViewBounds& window, bool drawBox);
    // The CPU side of drawing: world positions, volume vertices, facing
    // values, side and cap indices. Returns the number of indices.
    int Compute(const Matrix43& world, const Light& light, bool closeVolume);
    // Compute, then the two stencil passes (back faces increment on depth
    // fail, front faces decrement).
    int Draw(const Matrix43& world, const Light& light, bool closeVolume);

    RenderState* renderer = nullptr;
    int32_t skinned = 0;
    int32_t vertexCount = 0;
    int32_t edgeCount = 0;
    int32_t triangleCount = 0;
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> worldPositions;
    std::vector<VolumeEdge> edges;
    std::vector<VolumeTriangle> triangles;
    int32_t vertexCount2 = 0;
    int32_t indexCount = 0;
    std::vector<std::array<float, 3>> volumeVertices;  // 2 per vertex: pushed off, extruded
    std::vector<uint32_t> indices;
    int32_t vertexBuffer = -1;
    BoundingBox bounds;

    // Distance the near vertices are pushed away from the light, in world
    // units, so the near side of the volume stays off the lit surface.
    static constexpr float kNearPush = 0.01f;
};

} // namespace varneth
