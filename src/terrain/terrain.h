#pragma once
// Terrain: one height field made from a height map (the low byte of each
// 32-bit pixel is the height, 0 to 255), with smoothed per-sample normals and
// a quadtree of patches that each know their height range and the largest
// vertical error their coarse five-vertex fan makes. Every frame the quadtree
// is walked from the root: patches outside the view are dropped, and a patch
// is handed to the caller as soon as its error, projected to the screen, is
// at most the threshold; otherwise its four children are visited.
// The grid is one sample larger than the map each way; the last row and
// column repeat the first ones. The terrain is centred on the origin with the
// extent of the box it is given. Given the renderer it draws debug boxes with
// (not owned, may be null). Capacities: height map sides are powers of two up
// to kMaxSide; the quadtree holds trunc(width x height x 4/3) nodes.

#include "math/bounding_box.h"

#include <cstdint>
#include <memory>

namespace varneth {

class RenderState;
struct ImagePixels;
struct Matrix43;
struct ViewBounds;

// One patch of the quadtree. Child links index the terrain's node array;
// 0 = none (the root is never a child). Heights and error in raw 0-255 units.
#pragma pack(push, 1)
struct TerrainNode {
    uint32_t child[4];
    uint8_t minHeight;
    uint8_t maxHeight;
    uint8_t error;
};
#pragma pack(pop)
static_assert(sizeof(TerrainNode) == 19, "patches are stored packed");

class Terrain {
public:
    static constexpr int kMaxSide = 1024;

    // Receives each patch chosen by the walk: cell range x0 .. x0 + w,
    // z0 .. z0 + h of the grid.
    using PatchSink = void (*)(void* user, int32_t x0, int32_t z0, int32_t w, int32_t h);

    explicit Terrain(RenderState* renderer);
    ~Terrain();
    Terrain(const Terrain&) = delete;
    Terrain& operator=(const Terrain&) = delete;

    // Reads the height map through the archive and builds the terrain.
    // bounds: x0, x1, y0, y1, z0, z1. False (logged) when the file cannot be
    // read or its size is refused; the terrain is then empty.
    bool Load(const char* heightMapName, const float bounds[6]);
    // The same from pixels already decoded (rows top-down, 4 bytes each).
    bool Build(const ImagePixels& image, const char* name, const float bounds[6]);
    bool Empty() const { return nodeCount == 0; }

    // Walks the quadtree for a camera with view matrix view (world to eye,
    // depth growing away from the camera) and the renderer's view bounds.
    // drawBoxes draws each visited patch's box (with the renderer, under the
    // model-view in place).
    void Walk(const Matrix43& view, const ViewBounds& bounds, float threshold, bool drawBoxes, PatchSink sink,
              void* user);

    // Grid sample access (x = column, z = row, both within the grid).
    uint8_t Height(int32_t x, int32_t z) const { return heights[Index(x, z)]; }
    const float* Normal(int32_t x, int32_t z) const { return &normals[Index(x, z) * 3]; }
    // World position of grid point (x, z).
    void Position(int32_t x, int32_t z, float out[3]) const;
    const TerrainNode* Nodes() const { return nodes.get(); }
    int32_t NodeCount() const { return nodeCount; }
    int32_t NodeCapacity() const { return nodeCapacity; }

    // Fields, in this order.
    int32_t gridWidth = 0;   // height map width + 1
    int32_t gridHeight = 0;  // height map height + 1
    std::unique_ptr<uint8_t[]> heights;
    std::unique_ptr<float[]> normals;  // 3 per sample
    float size[3] = {};                // x1 - x0, y1 - y0, z1 - z0
    float originOffset[3] = {};        // -0.5 x size
    float cellX = 0.0f;
    float heightScale = 0.0f;          // world units per raw height unit
    float cellZ = 0.0f;
    int32_t colourLayer = -1;          // texture layers of the owning set
    int32_t detailLayer = -1;
    std::unique_ptr<TerrainNode[]> nodes;
    int32_t nodeCapacity = 0;
    int32_t nodeCount = 0;
    RenderState* renderer = nullptr;  // draws the debug boxes; may be null
    BoundingBox box;  // reused for each patch during the walk
    float bounds[6] = {};  // x0, x1, y0, y1, z0, z1 as given

private:
    size_t Index(int32_t x, int32_t z) const
    {
        return static_cast<size_t>(z) * static_cast<size_t>(gridWidth) + static_cast<size_t>(x);
    }
    void Clear();
    void ComputeNormals();
    uint32_t BuildNode(int32_t x0, int32_t z0, int32_t w, int32_t h);
    uint8_t FanError(int32_t x0, int32_t z0, int32_t w, int32_t h) const;
    void TriangleError(const int32_t* a, const int32_t* b, const int32_t* c, int32_t* worst) const;
    struct WalkState;
    void Visit(WalkState& state, uint32_t index, int32_t x0, int32_t z0, int32_t w, int32_t h, bool testVisibility);
};

} // namespace varneth
