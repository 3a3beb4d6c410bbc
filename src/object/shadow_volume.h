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
//
// A computed volume is kept, per light and world matrix, in a cache slot:
// while the node's world matrix, the light's position and reach, the cap
// setting and the shape are exactly what they were, the slot is drawn again
// as it was built. With buffer objects every slot keeps its vertices and
// indices on the GPU side (kCacheSlots pairs of light and node at once,
// slots beyond the first made when first needed); without them the one slot
// draws from the client copies.

#include "math/bounding_box.h"
#include "render/resource_handle.h"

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
    // Gives back the buffer pairs of its cached volumes.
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
    // Compute (unless the cache holds this volume), then the stencil counts
    // (back faces increment on depth fail, front faces decrement). Returns
    // the number of indices drawn.
    int Draw(const Matrix43& world, const Light& light, bool closeVolume);
    // The positions changed (a skinned shape was copied in): every cached
    // volume is stale.
    void MarkDeformed() { ++shapeVersion; }
    // Volumes computed since the structure was built (cache misses).
    int32_t Rebuilds() const { return rebuilds; }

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
    VertexBufferHandle vertexBuffer;  // the first cached volume's; released with the others
    BoundingBox bounds;

    // Distance the near vertices are pushed away from the light, in world
    // units, so the near side of the volume stays off the lit surface.
    static constexpr float kNearPush = 0.01f;
    static constexpr int kCacheSlots = 4;

private:
    // One computed volume and what it was computed from.
    struct CacheSlot {
        const Light* light = nullptr;
        const Matrix43* worldAddress = nullptr;
        float world[12] = {};
        float lightPosition[3] = {};
        float reach = 0.0f;
        int32_t closeVolume = -1;
        uint32_t shapeVersion = 0;
        bool valid = false;
        uint32_t lastUse = 0;
        VertexBufferHandle vertexBuffer;
        IndexBufferHandle indexBuffer;  // invalid: the indices are this structure's own array
        int32_t indexCount = 0;
    };
    CacheSlot* FindSlot(const Matrix43& world, const Light& light);
    void ReleaseBuffers();
    bool SlotHolds(const CacheSlot& slot, const Matrix43& world, const Light& light, bool closeVolume) const;

    std::array<CacheSlot, kCacheSlots> cache_{};
    int32_t slotCount_ = 0;
    bool gpuSlots_ = false;  // slots keep their own buffers on the GPU side
    uint32_t useClock_ = 0;
    uint32_t shapeVersion = 0;
    int32_t rebuilds = 0;
};

} // namespace varneth
