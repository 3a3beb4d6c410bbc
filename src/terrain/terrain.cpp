/*
 * Builds a level-of-detail height field from a decoded height map and walks it every frame. Load
 * reads the image and passes it to Build. Build copies the first byte of each pixel into a grid
 * that tiles, derives the world scale from the placement box, and computes normals from a smoothed
 * copy of the heights. It then builds the patch tree depth first; each node stores its height
 * range and the error of its five-vertex fan. Walk bundles its arguments into a WalkState, and
 * Visit descends from the root, rebuilding the shared box member at every call.
 */
#include "terrain/terrain.h"

#include "math/matrix43.h"
#include "image/image_file.h"
#include "render/line_drawing.h"
#include "render/render_state.h"
#include "resources/services.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace varneth {

namespace {

// Number of nodes per leaf cell in a full quadtree. Multiplied by the map's cell count and
// truncated, it sizes the node table; e.g. a 4 x 4 map gives 16 x 1.333333333 = 21.3, so 21 nodes
// = 1 + 4 + 16.
constexpr double kNodesPerCell = 1.333333333;  // 1 + 1/4 + 1/16 + ... of a full quadtree
constexpr int kSmoothingPasses = 3;

// Rejects zero and negative sides; e.g. 8 & 7 = 0 passes, but 6 & 5 = 4 fails.
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

} // namespace

Terrain::Terrain(RenderState* renderState) : renderer(renderState) {}

Terrain::~Terrain() = default;

void Terrain::Clear()
{
    gridWidth = gridHeight = 0;
    heights.reset();
    normals.reset();
    nodes.reset();
    nodeCapacity = nodeCount = 0;
}

bool Terrain::Load(const char* heightMapName, const float placement[6])
{
    // A null name is treated as empty, so the log calls and LoadImage never receive null.
    if (!heightMapName) heightMapName = "";
    LogText(LogLevel::Info, "txt_LoadTerrain", heightMapName);
    ImagePixels image;
    // On failure the terrain is left empty rather than keeping a map loaded earlier.
    if (!LoadImage(heightMapName, &image, true) || image.pixels.empty()) {
        LogText(LogLevel::Error, "txt_TerrainHeightMapError", heightMapName);
        Clear();
        return false;
    }
    return Build(image, heightMapName, placement);
}

bool Terrain::Build(const ImagePixels& image, const char* name, const float placement[6])
{
    // Cleared first so that every refusal below leaves the terrain empty and Empty() reports true.
    Clear();
    if (!name) name = "";
    const int32_t width = image.width, height = image.height;
    // Halving a side that is not a power of two would leave strips of the
    // map that no patch covers.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || width > kMaxSide || height > kMaxSide) {
        LogText(LogLevel::Error, "txt_TerrainSizeError", name, width, height, kMaxSide);
        return false;
    }
    // Four bytes are read per pixel; a shorter buffer would be read past its end.
    if (image.pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4u) {
        LogText(LogLevel::Error, "txt_TerrainHeightMapError", name);
        return false;
    }

    // One sample per cell corner: a map of 4 x 4 cells gives 5 x 5 samples.
    gridWidth = width + 1;
    gridHeight = height + 1;
    const size_t samples = static_cast<size_t>(gridWidth) * static_cast<size_t>(gridHeight);
    nodeCapacity = static_cast<int32_t>(static_cast<double>(width) * static_cast<double>(height) * kNodesPerCell);
    heights.reset(new (std::nothrow) uint8_t[samples]);
    normals.reset(new (std::nothrow) float[samples * 3]);
    nodes.reset(new (std::nothrow) TerrainNode[static_cast<size_t>(nodeCapacity)]);
    // If any allocation fails, all three arrays are dropped, so no half-built terrain remains.
    if (!heights || !normals || !nodes) {
        LogText(LogLevel::Error, "txt_TerrainHeightMapError", name);
        Clear();
        return false;
    }
    // The last row and column repeat the first ones, so the terrain tiles.
    for (int32_t z = 0; z < gridHeight; ++z) {
        // Only the first byte of each 4-byte pixel is kept. z % height sends the extra last row
        // back to row 0, and x % width does the same for the column.
        const uint8_t* row = image.pixels.data() + static_cast<size_t>(z % height) * static_cast<size_t>(width) * 4u;
        for (int32_t x = 0; x < gridWidth; ++x) heights[Index(x, z)] = row[static_cast<size_t>(x % width) * 4u];
    }

    for (int i = 0; i < 6; ++i) bounds[i] = placement[i];
    size[0] = placement[1] - placement[0];
    size[1] = placement[3] - placement[2];
    size[2] = placement[5] - placement[4];
    // The terrain is centred on the origin; the placement's x0, y0 and z0 matter only through the
    // extents. E.g. x from 10 to 30 gives size 20 and offset -10.
    for (int i = 0; i < 3; ++i) originOffset[i] = -0.5f * size[i];
    // Divides by the sample count, not the cell count: 5 samples over size 20 give cellX 4,
    // placing samples at -10, -6, -2, 2 and 6.
    cellX = size[0] / static_cast<float>(gridWidth);
    // The factor is 1/255, so raw heights 0 to 255 span the whole y extent. E.g. size[1] 510 gives
    // heightScale 2, and raw 0 and 255 land at -255 and 255.
    heightScale = size[1] * 0.003921569f;
    cellZ = size[2] / static_cast<float>(gridHeight);

    // Normals need the heights and scales set above; the tree needs only the heights.
    ComputeNormals();
    // The root covers all width x height cells; halving from powers of two reaches 1-cell patches
    // exactly.
    BuildNode(0, 0, gridWidth - 1, gridHeight - 1);
    return true;
}

void Terrain::ComputeNormals()
{
    const size_t samples = static_cast<size_t>(gridWidth) * static_cast<size_t>(gridHeight);
    std::unique_ptr<float[]> h(new (std::nothrow) float[samples]);
    // Without scratch memory every normal is set to (0, 1, 0), whatever the signs of the box's
    // extents.
    if (!h) {
        for (size_t i = 0; i < samples; ++i) {
            normals[i * 3 + 0] = 0.0f;
            normals[i * 3 + 1] = 1.0f;
            normals[i * 3 + 2] = 0.0f;
        }
        return;
    }
    // Smoothing works on a float copy, so the heights used by the patch tree keep their raw
    // values.
    for (size_t i = 0; i < samples; ++i) h[i] = heights[i];
    // A 2 x 2 box filter, in place and row by row, wrapping at the edges.
    for (int pass = 0; pass < kSmoothingPasses; ++pass) {
        for (int32_t z = 0; z < gridHeight; ++z) {
            const int32_t z1 = (z + 1) % gridHeight;
            for (int32_t x = 0; x < gridWidth; ++x) {
                const int32_t x1 = (x + 1) % gridWidth;
                // Values the same pass has already updated are read again by later samples. At the
                // far edge the modulo reads row or column 0.
                h[Index(x, z)] = 0.25f * (h[Index(x, z)] + h[Index(x1, z)] + h[Index(x, z1)] + h[Index(x1, z1)]);
            }
        }
    }
    // -(e1 x e2) is the normal on the side where y grows when the cells run
    // along +x and +z; flipped so that it always faces the side the heights
    // rise towards (the open side of the terrain), whatever the signs of the
    // box's extents.
    const float facing = cellX * cellZ * heightScale < 0.0f ? -1.0f : 1.0f;
    for (int32_t z = 0; z < gridHeight; ++z) {
        const int32_t z1 = (z + 1) % gridHeight;
        for (int32_t x = 0; x < gridWidth; ++x) {
            const int32_t x1 = (x + 1) % gridWidth;
            const float here = h[Index(x, z)];
            // Example: with cellX = cellZ = heightScale = 1 and the height rising by 1 along x, e1
            // = (1, 1, 0) and e2 = (0, 0, 1), so n = (1, -1, 0). The scale -1/√2 then gives
            // (-0.707, 0.707, 0), leaning away from the uphill side.
            const float e1[3] = {cellX, (h[Index(x1, z)] - here) * heightScale, 0.0f};
            const float e2[3] = {0.0f, (h[Index(x, z1)] - here) * heightScale, cellZ};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            float* out = &normals[Index(x, z) * 3];
            // A zero, NaN or infinite length (e.g. zero cell sizes) falls back to a vertical
            // normal on the facing side.
            if (!(length > 0.0f) || !std::isfinite(length)) {
                out[0] = 0.0f;
                out[1] = facing;
                out[2] = 0.0f;
                continue;
            }
            const float scale = -facing / length;
            for (int k = 0; k < 3; ++k) out[k] = n[k] * scale;
        }
    }
}

uint32_t Terrain::BuildNode(int32_t x0, int32_t z0, int32_t w, int32_t h)
{
    // Full table: the patch is left out (never happens for the sizes accepted).
    if (nodeCount >= nodeCapacity) return 0;
    // Nodes are numbered in depth-first pre-order, so the root takes 0, and 0 can therefore mean
    // "no child".
    const uint32_t index = static_cast<uint32_t>(nodeCount++);
    TerrainNode& node = nodes[index];
    // Zeroed so that unused child slots read 0.
    memset(&node, 0, sizeof node);
    uint8_t low = 255, high = 0;
    // Ranges are inclusive: a patch of w x h cells spans (w + 1) x (h + 1) samples, the same ones
    // its fan and box reach.
    for (int32_t z = z0; z <= z0 + h; ++z) {
        for (int32_t x = x0; x <= x0 + w; ++x) {
            const uint8_t v = Height(x, z);
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    node.minHeight = low;
    node.maxHeight = high;
    // Below 2 cells, the centre at w / 2 falls on a corner's column or row, so no fan error is
    // measured.
    node.error = (w < 2 || h < 2) ? 0 : FanError(x0, z0, w, h);

    const int32_t hw = w / 2, hh = h / 2;
    // The split stops once either side would halve to zero; e.g. an 8 x 2 map gives a root and
    // four 4 x 1 leaves.
    if (hw == 0 || hh == 0) return index;
    const int32_t origins[4][2] = {{x0, z0}, {x0 + hw, z0}, {x0 + hw, z0 + hh}, {x0, z0 + hh}};
    int slot = 0;
    for (const auto& origin : origins) {
        const uint32_t child = BuildNode(origin[0], origin[1], hw, hh);
        // Children that could not be stored are skipped, and the remaining ones are packed to the
        // front of the slots.
        if (child != 0) nodes[index].child[slot++] = child;
    }
    return index;
}

uint8_t Terrain::FanError(int32_t x0, int32_t z0, int32_t w, int32_t h) const
{
    // Each vertex is an (x, z, raw height) triple, as TriangleError reads it.
    auto corner = [this](int32_t x, int32_t z, int32_t* out) {
        out[0] = x;
        out[1] = z;
        out[2] = Height(x, z);
    };
    int32_t centre[3], c00[3], c10[3], c11[3], c01[3];
    // The centre rounds down: for a 4-cell patch at x0 = 8, it is column 10.
    corner(x0 + w / 2, z0 + h / 2, centre);
    corner(x0, z0, c00);
    corner(x0 + w, z0, c10);
    corner(x0 + w, z0 + h, c11);
    corner(x0, z0 + h, c01);
    int32_t worst = 0;
    TriangleError(centre, c00, c10, &worst);
    TriangleError(centre, c10, c11, &worst);
    TriangleError(centre, c11, c01, &worst);
    TriangleError(centre, c01, c00, &worst);
    // Clamped so the result fits the node's byte.
    return static_cast<uint8_t>(std::min(worst, 255));
}

void Terrain::TriangleError(const int32_t* a, const int32_t* b, const int32_t* c, int32_t* worst) const
{
    // Scan-converted row by row; x and height in 16.16 fixed point.
    const int32_t* v[3] = {a, b, c};
    // The row range is clamped so that rows outside the grid are never sampled.
    const int32_t zMin = std::max(0, std::min({a[1], b[1], c[1]}));
    const int32_t zMax = std::min(gridHeight - 1, std::max({a[1], b[1], c[1]}));
    for (int32_t z = zMin; z <= zMax; ++z) {
        bool any = false;
        int64_t left = 0, right = 0, heightLeft = 0, heightRight = 0;
        auto take = [&](int64_t x, int64_t height) {
            if (!any || x < left) {
                left = x;
                heightLeft = height;
            }
            if (!any || x > right) {
                right = x;
                heightRight = height;
            }
            any = true;
        };
        for (int e = 0; e < 3; ++e) {
            const int32_t* p = v[e];
            const int32_t* q = v[(e + 1) % 3];
            // A horizontal edge lying on this row adds both of its ends; one lying off the row
            // adds nothing.
            if (p[1] == q[1]) {
                if (p[1] != z) continue;
                take(static_cast<int64_t>(p[0]) * 65536, static_cast<int64_t>(p[2]) * 65536);
                take(static_cast<int64_t>(q[0]) * 65536, static_cast<int64_t>(q[2]) * 65536);
                continue;
            }
            if (z < std::min(p[1], q[1]) || z > std::max(p[1], q[1])) continue;
            const int64_t step = z - p[1], span = q[1] - p[1];
            // Example: an edge from (0, 0, height 0) to (4, 4, height 8) at z = 1 gives x = 65536
            // (1.0) and height 131072 (2.0).
            const int64_t x = static_cast<int64_t>(p[0]) * 65536 + static_cast<int64_t>(q[0] - p[0]) * 65536 * step / span;
            const int64_t height =
                static_cast<int64_t>(p[2]) * 65536 + static_cast<int64_t>(q[2] - p[2]) * 65536 * step / span;
            take(x, height);
        }
        if (!any) continue;
        // Only grid columns between the two crossings are measured: left rounds up, right rounds
        // down, and both are clamped to the grid.
        const int32_t xStart = std::max<int32_t>(0, static_cast<int32_t>((left + 65535) / 65536));
        const int32_t xEnd = std::min<int32_t>(gridWidth - 1, static_cast<int32_t>(right / 65536));
        for (int32_t x = xStart; x <= xEnd; ++x) {
            int64_t height = heightLeft;
            // A row touched at a single point (right == left) uses heightLeft alone.
            if (right > left) height += (heightRight - heightLeft) * (static_cast<int64_t>(x) * 65536 - left) / (right - left);
            // The absolute gap is truncated to whole raw units before it is compared.
            const int64_t difference = std::llabs(height - static_cast<int64_t>(Height(x, z)) * 65536) / 65536;
            if (difference > *worst) *worst = static_cast<int32_t>(difference);
        }
    }
}

void Terrain::Position(int32_t x, int32_t z, float out[3]) const
{
    out[0] = static_cast<float>(x) * cellX + originOffset[0];
    out[1] = static_cast<float>(Height(x, z)) * heightScale + originOffset[1];
    out[2] = static_cast<float>(z) * cellZ + originOffset[2];
}

struct Terrain::WalkState {
    const Matrix43* view;
    const ViewBounds* bounds;
    float threshold;
    bool drawBoxes;
    PatchSink sink;
    void* user;
};

void Terrain::Walk(const Matrix43& view, const ViewBounds& viewBounds, float threshold, bool drawBoxes,
                   PatchSink sink, void* user)
{
    if (nodeCount == 0 || !sink) return;
    // Boxes are drawn only when a renderer exists to draw them.
    WalkState state{&view, &viewBounds, threshold, drawBoxes && renderer != nullptr, sink, user};
    Visit(state, 0, 0, 0, gridWidth - 1, gridHeight - 1, true);
}

void Terrain::Visit(WalkState& state, uint32_t index, int32_t x0, int32_t z0, int32_t w, int32_t h,
                    bool testVisibility)
{
    const TerrainNode& node = nodes[index];
    const float ax = static_cast<float>(x0) * cellX + originOffset[0];
    const float bx = static_cast<float>(x0 + w) * cellX + originOffset[0];
    const float ay = static_cast<float>(node.minHeight) * heightScale + originOffset[1];
    const float by = static_cast<float>(node.maxHeight) * heightScale + originOffset[1];
    const float az = static_cast<float>(z0) * cellZ + originOffset[2];
    const float bz = static_cast<float>(z0 + h) * cellZ + originOffset[2];
    // Min and max are taken because a negative extent or scale flips the corners.
    box.SetMin(std::min(ax, bx), std::min(ay, by), std::min(az, bz));
    box.SetMax(std::max(ax, bx), std::max(ay, by), std::max(az, bz));
    box.Finish();
    if (testVisibility) {
        // Boxes are drawn only while visibility is still being tested, so children of a patch that
        // is wholly inside draw none.
        if (state.drawBoxes) {
            for (const auto& edge : BoundingBox::kEdges) DrawLine(box.corners[edge[0]], box.corners[edge[1]]);
        }
        if (!box.IsVisible(*state.view, *state.bounds)) return;
        // Wholly inside: nothing below can leave the view.
        if (box.IsInside(*state.view, *state.bounds)) testVisibility = false;
    }
    // Screen error: the box centre and the centre raised by the patch's
    // error (raw height units), both projected; depths beyond 1 divide.
    float centre[3], raised[3], p[3], q[3];
    box.Centre(centre);
    raised[0] = centre[0];
    // Example: a node with error 0 gives p equal to q and distance 0. Any visible zero-error
    // patch, including every patch under two cells across, is therefore handed over whole whenever
    // the threshold is not negative.
    raised[1] = centre[1] + static_cast<float>(node.error);
    raised[2] = centre[2];
    state.view->TransformPoint(centre, p);
    state.view->TransformPoint(raised, q);
    // Depths of 1 or less are left undivided, so points near or behind the eye use their eye-space
    // x and y.
    if (p[2] > 1.0f) {
        p[0] /= p[2];
        p[1] /= p[2];
    }
    if (q[2] > 1.0f) {
        q[0] /= q[2];
        q[1] /= q[2];
    }
    const float dx = p[0] - q[0], dy = p[1] - q[1];
    if (std::sqrt(dx * dx + dy * dy) <= state.threshold) {
        state.sink(state.user, x0, z0, w, h);
        return;
    }
    const int32_t hw = w / 2, hh = h / 2;
    // A leaf that fails the error test is dropped, not drawn.
    if (hw == 0 || hh == 0) return;
    const int32_t origins[4][2] = {{x0, z0}, {x0 + hw, z0}, {x0 + hw, z0 + hh}, {x0, z0 + hh}};
    for (int i = 0; i < 4; ++i) {
        const uint32_t child = node.child[i];
        // A slot of 0 means no child; indexes at or past the count are skipped as well.
        if (child == 0 || child >= static_cast<uint32_t>(nodeCount)) continue;
        Visit(state, child, origins[i][0], origins[i][1], hw, hh, testVisibility);
    }
}

} // namespace varneth
