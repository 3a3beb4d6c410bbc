/*
 * Builds and draws stencil shadow volumes for one geometry. Build copies the positions, keeps only
 * triangles and edges whose indices are in range, sizes every array for the worst case and makes
 * the first buffer pair. Draw asks FindSlot for the slot of this light and world matrix, and
 * SlotHolds decides whether the stored volume still fits. Only on a miss does Draw run Compute and
 * upload the result, and then it makes the two stencil passes. Compute and the client-side slot
 * share volumeVertices and indices, so Compute marks that slot stale whenever there are no GPU
 * slots.
 */
#include "object/shadow_volume.h"

#include "math/vec3.h"
#include "math/matrix43.h"
#include "object/edge.h"
#include "object/geometrie.h"
#include "object/light.h"
#include "object/triangle.h"
#include "render/line_drawing.h"
#include "render/render_state.h"
#include "render/vertex_buffer.h"

#include <cmath>
#include <cstring>

namespace varneth {

namespace {

void NormaliseInPlace(float* v)
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length vector is left as it is, so a point at the light gives a zero direction
    // instead of a division by zero.
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// (p2 - p0) × (p1 - p0), normalised.
void StructureNormal(const float* p0, const float* p1, const float* p2, float* out)
{
    const float d2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float d1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    Cross(d2, d1, out);
    NormaliseInPlace(out);
}

// Unit direction from the light to p (zero when p is at the light).
void AwayFromLight(const float* p, const float* light, float* out)
{
    out[0] = p[0] - light[0];
    out[1] = p[1] - light[1];
    out[2] = p[2] - light[2];
    NormaliseInPlace(out);
}

void DrawBoxEdges(const BoundingBox& box)
{
    for (const auto& edge : BoundingBox::kEdges) DrawLine(box.corners[edge[0]], box.corners[edge[1]]);
}

} // namespace

ShadowVolume::ShadowVolume(RenderState* renderState) : renderer(renderState) {}

ShadowVolume::~ShadowVolume()
{
    ReleaseBuffers();
}

void ShadowVolume::ReleaseBuffers()
{
    // Slot 0's vertex buffer is the one named vertexBuffer.
    vertexBuffer = {};
    // Buffers exist only when a renderer was given. Releasing through the slots frees slot 0's
    // vertex buffer once, which is why vertexBuffer above is only cleared.
    if (renderer) {
        GpuResources& resources = renderer->Resources();
        for (CacheSlot& slot : cache_) {
            resources.ReleaseVertexBuffer(&slot.vertexBuffer);
            resources.ReleaseIndexBuffer(&slot.indexBuffer);
        }
    }
    // Resetting every slot also clears valid and sets closeVolume back to -1, so no slot matches
    // until it is computed again.
    cache_ = {};
    slotCount_ = 0;
    gpuSlots_ = false;
}

std::unique_ptr<ShadowVolume> ShadowVolume::Create(RenderState* renderer, const Geometrie& g)
{
    auto volume = std::make_unique<ShadowVolume>(renderer);
    std::vector<float> flat;
    // Build expects 3 packed floats per vertex, so the components of each position are appended in
    // order.
    flat.reserve(g.positions.size() * 3);
    for (const auto& p : g.positions) flat.insert(flat.end(), p.begin(), p.end());
    volume->Build(flat.data(), g.edges.data(), g.triangles.data(), static_cast<int>(g.positions.size()),
                  static_cast<int>(g.edges.size()), static_cast<int>(g.triangles.size()));
    return volume;
}

void ShadowVolume::Build(const float* newPositions, const Edge* newEdges, const Triangle* newTriangles, int vertices,
                         int edgeTotal, int triangleTotal)
{
    // A negative count is treated as no vertices, and every index check below compares against
    // this value.
    vertexCount = vertices > 0 ? vertices : 0;
    positions.resize(static_cast<size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i) {
        for (int k = 0; k < 3; ++k) positions[static_cast<size_t>(i)][static_cast<size_t>(k)] = newPositions[3 * i + k];
    }
    worldPositions.assign(positions.size(), {0, 0, 0});
    auto valid = [&](int32_t v) { return v >= 0 && v < vertexCount; };

    triangles.clear();
    // A dropped triangle leaves its index unused; edges refer to the kept ones.
    std::vector<int32_t> keptIndex(static_cast<size_t>(triangleTotal > 0 ? triangleTotal : 0), -1);
    // Example: with three triangles where triangle 1 has a corner out of range, keptIndex becomes
    // {0, -1, 1}, so an edge naming triangle 2 now names kept triangle 1.
    for (int t = 0; t < triangleTotal; ++t) {
        const Triangle& source = newTriangles[t];
        if (!valid(source.corners[0]) || !valid(source.corners[1]) || !valid(source.corners[2])) continue;
        VolumeTriangle tri{};
        for (int k = 0; k < 3; ++k) tri.corners[k] = source.corners[k];
        StructureNormal(positions[static_cast<size_t>(tri.corners[0])].data(),
                        positions[static_cast<size_t>(tri.corners[1])].data(),
                        positions[static_cast<size_t>(tri.corners[2])].data(), tri.normal);
        keptIndex[static_cast<size_t>(t)] = static_cast<int32_t>(triangles.size());
        triangles.push_back(tri);
    }
    triangleCount = static_cast<int32_t>(triangles.size());
    // Indices outside the source range, or naming a dropped triangle, become -1, and Compute then
    // never extrudes that edge.
    auto remap = [&](int32_t t) {
        return (t >= 0 && t < triangleTotal) ? keptIndex[static_cast<size_t>(t)] : -1;
    };
    edges.clear();
    for (int e = 0; e < edgeTotal; ++e) {
        const Edge& source = newEdges[e];
        if (!valid(source.a) || !valid(source.b)) continue;
        edges.push_back(VolumeEdge{source.a, source.b, remap(source.triangleA), remap(source.triangleB), 0});
    }
    edgeCount = static_cast<int32_t>(edges.size());

    vertexCount2 = 0;
    indexCount = 0;
    // Two volume vertices per vertex: 2i is the near copy and 2i + 1 is the far one.
    volumeVertices.assign(2 * static_cast<size_t>(vertexCount), {0, 0, 0});
    // Worst case: 3 indices per cap triangle and 6 per side quad. For example, 10 triangles and 15
    // edges reserve 3 × (10 + 30) = 120 indices, so Compute stays inside the array.
    indices.assign(3 * (static_cast<size_t>(triangleCount) + 2 * static_cast<size_t>(edgeCount)), 0);
    // A structure built again gives back the buffers of the last build.
    ReleaseBuffers();
    if (renderer && vertexCount > 0) {
        VertexSources sources;
        sources.data[kAttribPosition] = volumeVertices[0].data();
        vertexBuffer = renderer->Resources().AddVertexBuffer(1, 2 * vertexCount, sources);
    }
    // The first cache slot draws from the buffer made here; with buffer
    // objects it gets an index buffer of its own, and so may further slots.
    if (vertexBuffer.Valid()) {
        GpuResources& resources = renderer->Resources();
        cache_[0].vertexBuffer = vertexBuffer;
        const VertexBuffer* buffer = resources.GetVertexBuffer(vertexBuffer);
        // Only the buffer-object path gets an index buffer, and gpuSlots_ is set only when that
        // succeeds; otherwise slot 0 draws from the indices array.
        if (buffer && buffer->Path() == VertexPath::BufferObject) {
            cache_[0].indexBuffer =
                resources.AddIndexBuffer(1, static_cast<int32_t>(indices.size()), 2 * vertexCount);
            gpuSlots_ = cache_[0].indexBuffer.Valid();
        }
        slotCount_ = 1;
    }
    bounds.Reset();
}

ShadowVolume::CacheSlot* ShadowVolume::FindSlot(const Matrix43& world, const Light& light)
{
    if (slotCount_ == 0) return nullptr;
    if (!gpuSlots_) return &cache_[0];  // one slot, drawn from the client-side indices
    // Slots are matched by the addresses of the light and the matrix, and SlotHolds compares their
    // values afterwards.
    for (int i = 0; i < slotCount_; ++i) {
        CacheSlot& slot = cache_[static_cast<size_t>(i)];
        if (slot.light == &light && slot.worldAddress == &world) return &slot;
    }
    CacheSlot* chosen = nullptr;
    if (slotCount_ < kCacheSlots) {
        CacheSlot& fresh = cache_[static_cast<size_t>(slotCount_)];
        VertexSources sources;
        sources.data[kAttribPosition] = volumeVertices[0].data();
        GpuResources& resources = renderer->Resources();
        fresh.vertexBuffer = resources.AddVertexBuffer(1, 2 * vertexCount, sources);
        if (fresh.vertexBuffer.Valid())
            fresh.indexBuffer = resources.AddIndexBuffer(1, static_cast<int32_t>(indices.size()), 2 * vertexCount);
        if (fresh.vertexBuffer.Valid() && fresh.indexBuffer.Valid()) {
            chosen = &fresh;
            ++slotCount_;
        } else {
            // The renderer's tables are full: make do with the slots there are.
            resources.ReleaseVertexBuffer(&fresh.vertexBuffer);
            fresh = {};
            // gpuSlots_ was true to get here, which needs slot 0, so slotCount_ is at least 1 and
            // the existing slots stay in use.
            gpuSlots_ = slotCount_ > 0;
        }
    }
    if (!chosen) {
        // The slot drawn longest ago gives way.
        chosen = &cache_[0];
        // Ties keep the lower index, so for lastUse values {7, 3, 9, 3} slot 1 is chosen.
        for (int i = 1; i < slotCount_; ++i) {
            if (cache_[static_cast<size_t>(i)].lastUse < chosen->lastUse) chosen = &cache_[static_cast<size_t>(i)];
        }
    }
    chosen->light = &light;
    chosen->worldAddress = &world;
    // A reassigned slot still holds another volume, so it is marked stale and Draw recomputes it.
    chosen->valid = false;
    return chosen;
}

// The comparisons are bitwise, so 0.0 and -0.0 count as different. A fresh slot's closeVolume of
// -1 never matches 0 or 1.
bool ShadowVolume::SlotHolds(const CacheSlot& slot, const Matrix43& world, const Light& light, bool closeVolume) const
{
    // Exact comparisons: a volume is drawn again only when computing it anew
    // would give the same numbers.
    return slot.valid && slot.closeVolume == (closeVolume ? 1 : 0) && slot.shapeVersion == shapeVersion &&
           memcmp(slot.world, &world.m[0][0], sizeof slot.world) == 0 &&
           memcmp(slot.lightPosition, light.worldPosition, sizeof slot.lightPosition) == 0 &&
           memcmp(&slot.reach, &light.shadowReach, sizeof slot.reach) == 0;
}

bool ShadowVolume::IsVisible(const BoundingBox& geometryBox, const Matrix43& world, const Light& light,
                             const Matrix43& view, const ViewBounds& window, bool drawBox)
{
    bounds.Reset();
    // The box encloses each transformed corner and that corner pushed shadowReach away from the
    // light.
    for (const auto& corner : geometryBox.corners) {
        float p[3];
        world.TransformPoint(corner, p);
        bounds.AddPoint(p);
        float away[3];
        AwayFromLight(p, light.worldPosition, away);
        const float far[3] = {p[0] + away[0] * light.shadowReach, p[1] + away[1] * light.shadowReach,
                              p[2] + away[2] * light.shadowReach};
        bounds.AddPoint(far);
    }
    bounds.Finish();
    if (drawBox && renderer) DrawBoxEdges(bounds);
    return bounds.IsVisible(view, window);
}

int ShadowVolume::Compute(const Matrix43& world, const Light& light, bool closeVolume)
{
    // The client-side slot draws from the arrays rewritten here.
    if (!gpuSlots_) cache_[0].valid = false;
    const float* l = light.worldPosition;
    // Example: with the light at the origin, a vertex at (2, 0, 0) and shadowReach 10, the near
    // copy is (2.01, 0, 0) and the far copy is (10, 0, 0). The far copy is placed shadowReach from
    // the light, not from the vertex.
    for (int i = 0; i < vertexCount; ++i) {
        float* p = worldPositions[static_cast<size_t>(i)].data();
        world.TransformPoint(positions[static_cast<size_t>(i)].data(), p);
        float u[3];
        AwayFromLight(p, l, u);
        float* nearVertex = volumeVertices[2 * static_cast<size_t>(i)].data();
        float* farVertex = volumeVertices[2 * static_cast<size_t>(i) + 1].data();
        for (int k = 0; k < 3; ++k) {
            nearVertex[k] = p[k] + kNearPush * u[k];
            farVertex[k] = l[k] + u[k] * light.shadowReach;
        }
    }
    vertexCount2 = 2 * vertexCount;

    float scale[3];
    world.ExtractScale(scale);
    for (VolumeTriangle& tri : triangles) {
        const float* p0 = worldPositions[static_cast<size_t>(tri.corners[0])].data();
        float n[3];
        // Skinned positions do not follow one rigid transform, so the normal is rebuilt from the
        // world positions and stored back. Otherwise the object-space normal is transformed and
        // divided per axis by any positive scale. Only the sign of facing is used later, so n need
        // not be unit length.
        if (skinned) {
            StructureNormal(p0, worldPositions[static_cast<size_t>(tri.corners[1])].data(),
                            worldPositions[static_cast<size_t>(tri.corners[2])].data(), tri.normal);
            n[0] = tri.normal[0];
            n[1] = tri.normal[1];
            n[2] = tri.normal[2];
        } else {
            world.TransformVector(tri.normal, n);
            for (int k = 0; k < 3; ++k) {
                if (scale[k] > 0.0f) n[k] /= scale[k];
            }
        }
        tri.facing = n[0] * (l[0] - p0[0]) + n[1] * (l[1] - p0[1]) + n[2] * (l[2] - p0[2]);
    }

    // With the structure's normals, facing >= 0 means the triangle's front
    // side is turned away from the light.
    uint32_t* out = indices.data();
    int count = 0;
    for (const VolumeEdge& edge : edges) {
        if (edge.triangleA < 0 || edge.triangleB < 0) continue;
        const float fa = triangles[static_cast<size_t>(edge.triangleA)].facing;
        const float fb = triangles[static_cast<size_t>(edge.triangleB)].facing;
        // The signs must be strictly opposite: a facing of exactly 0 on either side gives a
        // product of 0 and no quad. For example, facings 2 and -1 give -2, which makes a
        // silhouette edge.
        if (!(fa * fb < 0.0f)) continue;
        // The edge is reversed when triangle B is the one with facing >= 0, so the quad's winding
        // follows which side faces away, not the edge's stored direction.
        const bool f = fa >= 0.0f;
        const uint32_t a = static_cast<uint32_t>(f ? edge.a : edge.b);
        const uint32_t b = static_cast<uint32_t>(f ? edge.b : edge.a);
        // Two triangles join the near copies (even) and the far copies (odd). For a = 3 and b = 5
        // the indices are 6, 10, 11, 6, 11, 7.
        const uint32_t quad[6] = {2 * a, 2 * b, 2 * b + 1, 2 * a, 2 * b + 1, 2 * a + 1};
        for (uint32_t index : quad) out[count++] = index;
    }
    if (closeVolume) {
        // Each kept triangle adds one cap triangle: from the far copies when it faces away, from
        // the near copies otherwise.
        for (const VolumeTriangle& tri : triangles) {
            const uint32_t extra = tri.facing >= 0.0f ? 1u : 0u;  // far cap : near cap
            for (int k = 0; k < 3; ++k) out[count++] = 2 * static_cast<uint32_t>(tri.corners[k]) + extra;
        }
    }
    indexCount = count;
    return count;
}

int ShadowVolume::Draw(const Matrix43& world, const Light& light, bool closeVolume)
{
    CacheSlot* slot = renderer ? FindSlot(world, light) : nullptr;
    // With no slot only the CPU side runs, and its index count is returned without drawing.
    if (!slot) return Compute(world, light, closeVolume);
    // The clock advances before the check, so the slot drawn now is the newest when FindSlot picks
    // the one drawn longest ago.
    slot->lastUse = ++useClock_;
    if (!SlotHolds(*slot, world, light, closeVolume)) {
        const int computed = Compute(world, light, closeVolume);
        ++rebuilds;
        memcpy(slot->world, &world.m[0][0], sizeof slot->world);
        memcpy(slot->lightPosition, light.worldPosition, sizeof slot->lightPosition);
        slot->reach = light.shadowReach;
        slot->closeVolume = closeVolume ? 1 : 0;
        slot->shapeVersion = shapeVersion;
        slot->indexCount = computed;
        slot->valid = true;
        // An empty volume skips the upload. The slot stays valid with indexCount 0, so later draws
        // return early until an input changes.
        if (computed > 0) {
            VertexSources sources;
            sources.data[kAttribPosition] = volumeVertices[0].data();
            renderer->Resources().UpdateVertexBuffer(slot->vertexBuffer, vertexCount2, sources);
            renderer->Resources().UpdateIndexBuffer(slot->indexBuffer, indices.data(), computed);
        }
    }
    const int count = slot->indexCount;
    if (count == 0) return 0;
    GpuResources& resources = renderer->Resources();
    if (!resources.SelectVertexBuffer(slot->vertexBuffer)) return 0;
    auto drawVolume = [&] {
        // The client-side slot draws from indices. That array still holds this volume, because
        // Compute marks the slot stale whenever it rewrites the array.
        if (slot->indexBuffer.Valid()) resources.DrawIndexBuffer(slot->indexBuffer, 0, count, false);
        else renderer->DrawTriangles(indices.data(), count);
    };
    // Depth fail: back faces count up where they lie behind the scene, front
    // faces count down; what stays above the cleared value is in shadow. A
    // pass per face, not one pass with per-face stencil operations: the
    // driver may judge a sliver triangle's facing differently when it culls
    // than when it picks the stencil operation, which moves single pixels.
    renderer->SetStencilOp(StencilOp::Keep, StencilOp::Incr, StencilOp::Keep);
    // Culling front faces leaves the back faces for the incrementing pass, and the next pass
    // decrements on the front faces.
    renderer->SetCull(CullMode::Front);
    drawVolume();
    renderer->SetStencilOp(StencilOp::Keep, StencilOp::Decr, StencilOp::Keep);
    renderer->SetCull(CullMode::Back);
    drawVolume();
    return count;
}

} // namespace varneth
