/*
 * Prepares a loaded geometry for drawing, once per geometry: PrepareGeometrie returns at once when
 * an execute list already exists. The steps run in a fixed order because each one reads what the
 * earlier ones wrote. Edge–triangle links and per-triangle tangent frames feed the normal slots,
 * which are per-vertex shading regions split by hard edges. Material grouping and the slots feed
 * the render vertices, which are unique combinations of position, slot and UV indices. The render
 * vertices feed the execute list. The execute list's hasTexture4 flag and the layer count shape
 * the vertex buffer. The vertex buffer's path and the execute list shape the index buffer.
 */
#include "mesh/mesh_preparation.h"

#include "math/vec3.h"
#include "config/engine_config.h"
#include "mesh/execute_list.h"
#include "object/shadow_volume.h"
#include "object/geometrie.h"
#include "object/material.h"
#include "object/skincluster.h"
#include "anim/skinning.h"
#include "render/render_state.h"
#include "render/vertex_buffer.h"
#include "resources/services.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace varneth {

namespace {

using Vec3 = std::array<float, 3>;

const Material* MaterialOf(const Geometrie& g, int32_t index)
{
    return g.MaterialAt(index);
}

bool ValidIndex(int32_t index, size_t size)
{
    // Negative indices are rejected before the cast to size_t, which would otherwise turn them
    // into huge values.
    return index >= 0 && static_cast<size_t>(index) < size;
}

uint64_t DirectedKey(int32_t a, int32_t b)
{
    // a goes into the high 32 bits and b into the low 32 bits, each cast through uint32_t so that
    // a negative index cannot sign-extend into the other half. (1,2) gives 0x0000000100000002 and
    // (2,1) gives a different key, so the key keeps direction.
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Per-vertex lists of edges and triangles (in index order), built once so
// that the walks around a vertex never scan the whole mesh.
struct VertexLinks {
    // These use a compressed layout: the edges at vertex v are edgeList[edgeStart[v]] up to, but
    // not including, edgeList[edgeStart[v + 1]]. The triangle arrays work the same way.
    std::vector<int32_t> edgeStart, edgeList;
    std::vector<int32_t> triangleStart, triangleList;

    void Build(const Geometrie& g)
    {
        // A negative vertexCount is treated as zero, and indices outside 0..n-1 are left out of
        // the lists.
        const size_t n = static_cast<size_t>(std::max(g.vertexCount, 0));
        Bucket(n, g.edges.size(), edgeStart, edgeList, [&](size_t e, auto&& add) {
            const Edge& edge = g.edges[e];
            if (ValidIndex(edge.a, n)) add(edge.a);
            // An edge whose two ends are the same vertex is listed once at that vertex.
            if (edge.b != edge.a && ValidIndex(edge.b, n)) add(edge.b);
        });
        Bucket(n, g.triangles.size(), triangleStart, triangleList, [&](size_t t, auto&& add) {
            const int32_t* c = g.triangles[t].corners;
            for (int k = 0; k < 3; ++k) {
                bool repeated = false;
                // A triangle with a repeated corner is listed once per distinct vertex, so a
                // vertex never sees the same triangle twice.
                for (int j = 0; j < k; ++j) repeated = repeated || c[j] == c[k];
                if (!repeated && ValidIndex(c[k], n)) add(c[k]);
            }
        });
    }

    // Works as a two-pass counting sort. The first pass counts each vertex's items into start[v +
    // 1], and a prefix sum turns the counts into offsets. For example, counts of 2 and 1 give
    // start {0, 2, 3}. The second pass calls visit again and writes the item indices in ascending
    // order, so visit must add the same vertices on both passes.
    template <typename Visit>
    static void Bucket(size_t vertexCount, size_t itemCount, std::vector<int32_t>& start, std::vector<int32_t>& list,
                       Visit visit)
    {
        start.assign(vertexCount + 1, 0);
        for (size_t i = 0; i < itemCount; ++i) visit(i, [&](int32_t v) { ++start[static_cast<size_t>(v) + 1]; });
        for (size_t v = 0; v < vertexCount; ++v) start[v + 1] += start[v];
        list.assign(static_cast<size_t>(start[vertexCount]), 0);
        // These are per-vertex write cursors, starting at each vertex's offset.
        std::vector<int32_t> fill(start.begin(), start.end() - 1);
        for (size_t i = 0; i < itemCount; ++i) {
            visit(i, [&](int32_t v) { list[static_cast<size_t>(fill[static_cast<size_t>(v)]++)] = static_cast<int32_t>(i); });
        }
    }
};

bool EdgeHasTriangle(const Edge& edge, int32_t t)
{
    return edge.triangleA == t || edge.triangleB == t;
}

// Walks around vertex v from triangle s towards triangle g, crossing soft
// edges only. Direction 1 leaves s over its first edge at v (in edge order),
// direction 0 over the second. A walk that comes back to s fails; so does
// one that keeps circling other triangles (a non-manifold fan), which the
// step limit cuts off: each (edge, triangle) state can occur only once on a
// walk that ends.
bool WalkAround(const Geometrie& g, const VertexLinks& links, int32_t v, int32_t s, int32_t goal, int direction)
{
    const int32_t* first = links.edgeList.data() + links.edgeStart[static_cast<size_t>(v)];
    const int32_t* last = links.edgeList.data() + links.edgeStart[static_cast<size_t>(v) + 1];
    int32_t edge = -1;
    // Direction 0 skips the first edge at v that borders s and takes the second.
    int skip = direction == 0 ? 1 : 0;
    for (const int32_t* e = first; e != last; ++e) {
        if (!EdgeHasTriangle(g.edges[static_cast<size_t>(*e)], s)) continue;
        if (skip-- == 0) {
            edge = *e;
            break;
        }
    }
    if (edge < 0) return false;
    int32_t current = s;
    // Only (edge, triangle) states around v can repeat, so twice the number of edges at v, plus 2,
    // bounds any walk that ends.
    const int64_t limit = 2 * static_cast<int64_t>(last - first) + 2;
    for (int64_t step = 0; step < limit; ++step) {
        const Edge& crossed = g.edges[static_cast<size_t>(edge)];
        // A hard edge stops the walk, so triangles separated by hard edges on both sides never
        // share a slot.
        if (crossed.hard) return false;
        const int32_t next = crossed.triangleA != current ? crossed.triangleA : crossed.triangleB;
        // A boundary edge has no triangle beyond it.
        if (next < 0) return false;
        if (next == s) return false;
        if (next == goal) return true;
        int32_t following = -1;
        // The next edge to cross is the first other edge at v that borders the new triangle, which
        // is that triangle's second edge at v.
        for (const int32_t* e = first; e != last; ++e) {
            if (*e == edge || !EdgeHasTriangle(g.edges[static_cast<size_t>(*e)], next)) continue;
            following = *e;
            break;
        }
        if (following < 0) return false;
        current = next;
        edge = following;
    }
    return false;
}

// Adds the triangle's normal, tangent and binormal to the slot unnormalised. BuildNormalSlots
// normalises the sums once every triangle at the vertex has been added.
void AddFrame(Geometrie& g, int32_t slot, const Triangle& t)
{
    for (int k = 0; k < 3; ++k) {
        g.slotNormals[static_cast<size_t>(slot)][static_cast<size_t>(k)] += t.normal[k];
        g.slotTangents[static_cast<size_t>(slot)][static_cast<size_t>(k)] += t.tangent[k];
        g.slotBinormals[static_cast<size_t>(slot)][static_cast<size_t>(k)] += t.binormal[k];
    }
}

// One direction of the face frame: the derivative of position along the
// first coordinate (u for the tangent) where the second one is constant.
void FaceDirection(const float* pa, const float* pb, const float* pc, float ua, float va, float ub, float vb, float uc,
                   float vc, float* out)
{
    out[0] = out[1] = out[2] = 0.0f;
    // Finds the point p on edge a–c whose second coordinate equals b's, so that p–b runs along
    // constant second coordinate. Example: a (0,0,0) at uv (0,0), b (1,0,0) at (1,0), c (0,1,0) at
    // (0,1). Then s = 0, up = 0 and p = a, giving a direction of (1,0,0) divided by 1.
    if (vc != va) {
        const float s = (vb - va) / (vc - va);
        const float up = ua + s * (uc - ua);
        if (ub == up) return;  // degenerate coordinates: no direction
        for (int k = 0; k < 3; ++k) {
            const float p = pa[k] + s * (pc[k] - pa[k]);
            out[k] = (pb[k] - p) / (ub - up);
        }
    } else {
        // Here a and c already share the second coordinate, so the a–c edge itself gives the
        // direction.
        if (uc == ua) return;
        for (int k = 0; k < 3; ++k) out[k] = (pc[k] - pa[k]) / (uc - ua);
    }
    Normalise(out);
}

} // namespace

// The first two used slots among 0 to 2 become texture1 and texture2. Slot 3 fills in only when
// fewer than two were found. {-1,5,7,9} gives 5 and 7 with usesSlot4 still true; {4,-1,-1,9} gives
// 4 and 9. Unfilled outputs stay -1.
void MaterialTextures(const int32_t slots[4], int32_t* texture1, int32_t* texture2, bool* usesSlot4)
{
    int32_t found[2] = {-1, -1};
    int count = 0;
    for (int s = 0; s < 3 && count < 2; ++s) {
        if (slots[s] != -1) found[count++] = slots[s];
    }
    *usesSlot4 = slots[3] != -1;
    if (*usesSlot4 && count < 2) found[count++] = slots[3];
    *texture1 = found[0];
    *texture2 = found[1];
}

// Records the largest number of used texture slots over the materials the triangles reference,
// skipping triangles without a material. The result is 0 when there are none.
void ComputeLayerCount(Geometrie& g)
{
    int layers = 0;
    for (const Triangle& t : g.triangles) {
        const Material* m = MaterialOf(g, t.material);
        if (!m) continue;
        int used = 0;
        for (int32_t slot : m->textures) used += slot != -1;
        layers = std::max(layers, used);
    }
    g.layerCount = layers;
}

// A triangle with side a→b becomes triangleA of edge (a, b), and one with b→a becomes triangleB.
// Neighbours with the same winding run a shared side in opposite directions. When several
// triangles share a directed side, the last one wins. A side no triangle has gives -1.
void ComputeEdgeTriangles(Geometrie& g)
{
    std::unordered_map<uint64_t, int32_t> lastWithSide;
    lastWithSide.reserve(g.triangles.size() * 3);
    for (size_t t = 0; t < g.triangles.size(); ++t) {
        const int32_t* c = g.triangles[t].corners;
        for (int k = 0; k < 3; ++k) lastWithSide[DirectedKey(c[k], c[(k + 1) % 3])] = static_cast<int32_t>(t);
    }
    for (Edge& edge : g.edges) {
        auto forward = lastWithSide.find(DirectedKey(edge.a, edge.b));
        auto backward = lastWithSide.find(DirectedKey(edge.b, edge.a));
        edge.triangleA = forward != lastWithSide.end() ? forward->second : -1;
        edge.triangleB = backward != lastWithSide.end() ? backward->second : -1;
    }
}

void ComputeTriangleFrames(Geometrie& g)
{
    // Uses the last UV set, capped at kMaxUVSets. Set 0 reads the uv0 indices and any other set
    // reads uv1. With no UV sets, set is -1 and every frame stays zero.
    const int set = std::min(g.uvSetCount, Geometrie::kMaxUVSets) - 1;
    for (Triangle& t : g.triangles) {
        std::fill(t.tangent, t.tangent + 3, 0.0f);
        std::fill(t.binormal, t.binormal + 3, 0.0f);
        if (set < 0) continue;
        const auto& uvs = g.uvSets[static_cast<size_t>(set)];
        const int32_t* uvCorner = set == 0 ? t.uv0 : t.uv1;
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            ok = ok && ValidIndex(t.corners[k], g.positions.size()) && ValidIndex(uvCorner[k], uvs.size());
        }
        if (!ok) continue;
        const float* pa = g.positions[static_cast<size_t>(t.corners[0])].data();
        const float* pb = g.positions[static_cast<size_t>(t.corners[1])].data();
        const float* pc = g.positions[static_cast<size_t>(t.corners[2])].data();
        const auto& a = uvs[static_cast<size_t>(uvCorner[0])];
        const auto& b = uvs[static_cast<size_t>(uvCorner[1])];
        const auto& c = uvs[static_cast<size_t>(uvCorner[2])];
        FaceDirection(pa, pb, pc, a[0], a[1], b[0], b[1], c[0], c[1], t.tangent);
        // Swapping the two coordinates makes the binormal the derivative along v, where u is
        // constant.
        FaceDirection(pa, pb, pc, a[1], a[0], b[1], b[0], c[1], c[0], t.binormal);
    }
}

void BuildNormalSlots(Geometrie& g)
{
    int hard = 0;
    for (const Edge& edge : g.edges) hard += edge.hard != 0;
    LogLine(LogLevel::Info, "hardshaded Edges: %d", hard);
    const size_t reserve = 2 * (static_cast<size_t>(hard) + static_cast<size_t>(std::max(g.vertexCount, 0)));
    g.slotNormals.clear();
    g.slotTangents.clear();
    g.slotBinormals.clear();
    g.slotVertex.clear();
    g.slotNormals.reserve(reserve);
    g.slotTangents.reserve(reserve);
    g.slotBinormals.reserve(reserve);
    g.slotVertex.reserve(reserve);
    // Corners that no vertex pass reaches, because of an invalid index, keep slot -1.
    for (Triangle& t : g.triangles) std::fill(t.slots, t.slots + 3, -1);

    VertexLinks links;
    links.Build(g);
    std::vector<std::pair<int32_t, int32_t>> pairs;  // (triangle, slot) of each region found at v
    // At each vertex, a triangle joins the region of an earlier region's first triangle if a
    // soft-edge walk in either direction reaches it, and otherwise opens a new slot. Example: a
    // closed fan t0 to t3 with hard edges t1–t2 and t3–t0 gives t0 and t1 slot 0, then t2 opens
    // slot 1 because both walks hit a hard edge, and t3 joins t2.
    for (int32_t v = 0; v < g.vertexCount; ++v) {
        pairs.clear();
        for (int32_t k = links.triangleStart[static_cast<size_t>(v)]; k < links.triangleStart[static_cast<size_t>(v) + 1]; ++k) {
            const int32_t ti = links.triangleList[static_cast<size_t>(k)];
            Triangle& t = g.triangles[static_cast<size_t>(ti)];
            int32_t slot = -1;
            for (const auto& [other, otherSlot] : pairs) {
                if (WalkAround(g, links, v, ti, other, 1) || WalkAround(g, links, v, ti, other, 0)) {
                    slot = otherSlot;
                    break;
                }
            }
            if (slot < 0) {
                slot = static_cast<int32_t>(g.slotNormals.size());
                g.slotNormals.push_back({0, 0, 0});
                g.slotTangents.push_back({0, 0, 0});
                g.slotBinormals.push_back({0, 0, 0});
                g.slotVertex.push_back(v);
                pairs.emplace_back(ti, slot);
            }
            AddFrame(g, slot, t);
            // A triangle with v at several corners gets the slot on each of them.
            for (int c = 0; c < 3; ++c) {
                if (t.corners[c] == v) t.slots[c] = slot;
            }
        }
    }
    g.normalSlotCount = static_cast<int32_t>(g.slotNormals.size());
    for (size_t s = 0; s < g.slotNormals.size(); ++s) {
        Normalise(g.slotNormals[s].data());
        Normalise(g.slotTangents[s].data());
        Normalise(g.slotBinormals[s].data());
    }
    // Each slot starts with a light vector of (0,0,0,1) and a zero half vector.
    g.slotLightVectors.assign(g.slotNormals.size(), {0, 0, 0, 1});
    g.slotHalfVectors.assign(g.slotNormals.size(), {0, 0, 0});
}

// Makes each material's triangles contiguous, with materials in order of first appearance and each
// material's triangles in their earlier order. The swaps can move triangles of materials not yet
// grouped. Textures follow from the material, so Build then writes one state run per material. The
// cost grows with the number of triangles times the number of materials.
void GroupByMaterial(Geometrie& g)
{
    auto& tris = g.triangles;
    size_t i = 0;
    while (i < tris.size()) {
        const int32_t m = tris[i].material;
        size_t next = i + 1;
        for (size_t j = i + 1; j < tris.size(); ++j) {
            if (tris[j].material != m) continue;
            if (j != next) std::swap(tris[next], tris[j]);
            ++next;
        }
        i = next;
    }
}

// Creates one render vertex per distinct (position, slot, uv0, uv1) tuple, in first-seen order,
// and points each triangle corner at it. Out-of-range indices give zero positions, normals and
// UVs, and white colours.
void BuildRenderVertices(Geometrie& g)
{
    const bool hasColours = g.hasVertexColours && !g.colours.empty();
    const auto& uv0 = g.uvSets[0];
    const auto& uv1 = g.uvSets[1];
    size_t reserve = static_cast<size_t>(std::max(g.uvCount[0], 0)) + g.slotNormals.size() +
                     static_cast<size_t>(std::max(g.vertexCount, 0));
    if (g.uvSetCount >= 2) reserve += static_cast<size_t>(std::max(g.uvCount[1], 0));
    g.renderPositions.clear();
    g.renderColours.clear();
    g.renderNormals.clear();
    g.renderUV0.clear();
    g.renderUV1.clear();
    g.renderSourcePosition.clear();
    g.renderSourceSlot.clear();
    g.renderPositions.reserve(reserve);
    g.renderNormals.reserve(reserve);
    g.renderSourcePosition.reserve(reserve);
    g.renderSourceSlot.reserve(reserve);

    struct Key {
        int32_t position, slot, uv0, uv1;
        bool operator==(const Key& o) const
        {
            return position == o.position && slot == o.slot && uv0 == o.uv0 && uv1 == o.uv1;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            uint64_t h = static_cast<uint32_t>(k.position) * 0x9E3779B97F4A7C15ull;
            h ^= (static_cast<uint32_t>(k.slot) + 0x7F4A7C15ull) * 0xC2B2AE3D27D4EB4Full;
            h ^= (static_cast<uint32_t>(k.uv0) + 0x165667B1ull) * 0x94D049BB133111EBull;
            h ^= (static_cast<uint32_t>(k.uv1) + 0x27D4EB2Full) * 0xBF58476D1CE4E5B9ull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_map<Key, int32_t, KeyHash> found;
    found.reserve(reserve);
    for (Triangle& t : g.triangles) {
        for (int c = 0; c < 3; ++c) {
            const Key key{t.corners[c], t.slots[c], t.uv0[c], t.uv1[c]};
            // emplace keeps the existing index for a repeated tuple. A new tuple gets the next
            // index, which is the current vertex count.
            auto [it, added] = found.emplace(key, static_cast<int32_t>(g.renderPositions.size()));
            t.renderVertices[c] = it->second;
            // A repeated tuple reuses its vertex, so none of its attributes are appended again.
            if (!added) continue;
            Vec3 position{0, 0, 0};
            if (ValidIndex(key.position, g.positions.size())) position = g.positions[static_cast<size_t>(key.position)];
            g.renderPositions.push_back(position);
            if (hasColours) {
                std::array<float, 4> colour{1, 1, 1, 1};
                if (ValidIndex(key.position, g.colours.size())) colour = g.colours[static_cast<size_t>(key.position)];
                g.renderColours.push_back(colour);
            }
            Vec3 normal{0, 0, 0};
            if (ValidIndex(key.slot, g.slotNormals.size())) normal = g.slotNormals[static_cast<size_t>(key.slot)];
            g.renderNormals.push_back(normal);
            if (g.uvSetCount >= 1) {
                std::array<float, 2> uv{0, 0};
                if (ValidIndex(key.uv0, uv0.size())) uv = uv0[static_cast<size_t>(key.uv0)];
                g.renderUV0.push_back(uv);
            }
            if (g.uvSetCount >= 2) {
                std::array<float, 2> uv{0, 0};
                if (ValidIndex(key.uv1, uv1.size())) uv = uv1[static_cast<size_t>(key.uv1)];
                g.renderUV1.push_back(uv);
            }
            g.renderSourcePosition.push_back(key.position);
            g.renderSourceSlot.push_back(key.slot);
        }
    }
    g.renderVertexCount = static_cast<int32_t>(g.renderPositions.size());
    g.renderColourA.assign(g.renderPositions.size(), {1, 1, 1, 1});
    g.renderColourB.assign(g.renderPositions.size(), {1, 1, 1});
    LogLine(LogLevel::Info, "extended Vertexamount: %d", g.renderVertexCount);
    // From here on, UV data lives only in renderUV0 and renderUV1. A second run of the earlier
    // steps would find the sets empty.
    for (auto& set : g.uvSets) {
        set.clear();
        set.shrink_to_fit();
    }
}

// Relies on GroupByMaterial having run. Each triangle's material gives its two textures, and
// hasTexture4 is set when any referenced material uses slot 4. A triangle without a material draws
// with both textures -1. When Build refuses the mesh, the list stays empty.
void BuildExecuteList(Geometrie& g, bool useStrips)
{
    g.hasTexture4 = 0;
    std::vector<ExecuteTriangle> commands(g.triangles.size());
    for (size_t i = 0; i < g.triangles.size(); ++i) {
        const Triangle& t = g.triangles[i];
        ExecuteTriangle& out = commands[i];
        out.material = t.material;
        out.texture1 = -1;
        out.texture2 = -1;
        if (const Material* m = MaterialOf(g, t.material)) {
            bool usesSlot4 = false;
            MaterialTextures(m->textures, &out.texture1, &out.texture2, &usesSlot4);
            if (usesSlot4) g.hasTexture4 = 1;
        }
        for (int c = 0; c < 3; ++c) out.corners[c] = static_cast<uint32_t>(t.renderVertices[c]);
    }
    ExecuteList list;
    if (list.Build(commands.data(), static_cast<int>(commands.size()))) list.Optimise(useStrips);
    // The words are moved out of the local list, and executeListLength mirrors their count.
    g.executeList = std::move(list.Words());
    g.executeList.shrink_to_fit();
    g.executeListLength = static_cast<int32_t>(g.executeList.size());
}

// A blending mode marks the mesh blended. Otherwise the transparency range decides, and both flags
// can be set: a maximum above 0 means some blending, and a minimum of 0 or below means some opaque
// drawing. Translucent vertex colours override everything and make the mesh fully blended.
void ComputePassFlags(Geometrie& g)
{
    g.hasBlended = 0;
    g.hasOpaque = 0;
    g.hasSpecularMaterial = 0;
    for (const Triangle& t : g.triangles) {
        const Material* m = MaterialOf(g, t.material);
        if (!m) continue;
        if (m->blendMode == ModeCode(BlendMode::AlphaBlend) || m->blendMode == ModeCode(BlendMode::Additive) ||
            m->blendMode == ModeCode(BlendMode::Multiply)) {
            g.hasBlended = 1;
        } else {
            if (m->transparencyMax > 0.0f) g.hasBlended = 1;
            if (m->transparencyMin <= 0.0f) g.hasOpaque = 1;
        }
        if (m->type == 1) g.hasSpecularMaterial = 1;
    }
    if (g.translucentVertexColours) {
        g.hasBlended = 1;
        g.hasOpaque = 0;
    }
}

void RegisterVertexBuffer(Geometrie& g)
{
    // The old buffer is released first, even when no new one is made, so an empty mesh ends up
    // with no buffer.
    if (g.renderer) g.renderer->Resources().ReleaseVertexBuffer(&g.vertexBuffer);
    if (!g.renderer || g.renderPositions.empty()) return;
    VertexSources sources;
    sources.data[kAttribPosition] = g.renderPositions[0].data();
    // A mesh using slot 4 feeds its colour streams from renderColourA, and from renderColourB for
    // specular materials, instead of the vertex colours.
    if (g.hasTexture4) {
        sources.data[kAttribColour] = g.renderColourA[0].data();
        if (g.hasSpecularMaterial) sources.data[kAttribSecondary] = g.renderColourB[0].data();
    } else if (g.hasVertexColours && !g.renderColours.empty()) {
        sources.data[kAttribColour] = g.renderColours[0].data();
    }
    sources.data[kAttribNormal] = g.renderNormals[0].data();
    const float* set0 = g.renderUV0.empty() ? nullptr : g.renderUV0[0].data();
    const float* set1 = g.renderUV1.empty() ? nullptr : g.renderUV1[0].data();
    if (g.uvSetCount >= 1) {
        // More layers than coordinate sets can feed: no buffer, not drawn.
        if (g.layerCount >= 3) return;
        // A single UV set feeds both texture units when there are two layers. With two sets, each
        // layer takes its own set. A layer count of 0 adds no texture coordinates.
        if (g.uvSetCount == 1) {
            sources.data[kAttribTexCoord0] = set0;
            if (g.layerCount == 2) sources.data[kAttribTexCoord1] = set0;
        } else if (g.layerCount == 1) {
            sources.data[kAttribTexCoord0] = set0;
        } else if (g.layerCount == 2) {
            sources.data[kAttribTexCoord0] = set0;
            sources.data[kAttribTexCoord1] = set1;
        }
    }
    const int32_t usage = (g.skin || g.hasTexture4) ? 1 : 0;  // 1: dynamic, updated per frame
    g.vertexBuffer = g.renderer->Resources().AddVertexBuffer(usage, g.renderVertexCount, sources);
}

// Runs only beside a buffer-object vertex buffer. Consecutive draw blocks with no state command
// between them become one run of plain triangle indices. indexRuns holds one entry per draw block,
// and only the first entry of a run gets the run's count. Example: a list of 30 indices followed
// by a strip of 10 gives 30 + 24 = 54 indices and entries {0,54}, {30,0}.
void RegisterIndexBuffer(Geometrie& g)
{
    if (g.renderer) g.renderer->Resources().ReleaseIndexBuffer(&g.indexBuffer);
    g.indexRuns.clear();
    // Indices go to the GPU side only beside vertices that live there.
    const VertexBuffer* vertices = g.renderer ? g.renderer->Resources().GetVertexBuffer(g.vertexBuffer) : nullptr;
    if (!vertices || vertices->Path() != VertexPath::BufferObject) return;
    // Strips of a few dozen triangles each would be a draw call each, and
    // each call shades its vertices afresh; as one list per run the driver
    // shades a vertex shared by neighbouring strips once.
    std::vector<uint32_t> indices;
    std::vector<Geometrie::IndexRange> runs;
    const uint32_t* words = g.executeList.data();
    const int length = static_cast<int>(g.executeList.size());
    size_t runStart = 0;
    bool inRun = false;
    for (int i = 0; i < length;) {
        const int size = ExecuteList::CommandLength(words, length, i);
        if (size == 0 || words[i] == kExecEnd) break;
        const uint32_t code = words[i];
        if (code == kExecDrawList || code == kExecDrawStrip) {
            if (!inRun) runStart = runs.size();
            inRun = true;
            runs.push_back({static_cast<int32_t>(indices.size()), 0});
            ExecuteList::AppendAsTriangles(static_cast<ExecuteCommand>(code), words + i + 2, size - 2, &indices);
            // The count of the run's first entry is widened after every block, so it always covers
            // the whole run so far.
            runs[runStart].count = static_cast<int32_t>(indices.size()) - runs[runStart].first;
        } else {
            inRun = false;
        }
        i += size;
    }
    // Without draw blocks, no index buffer is made and indexRuns stays empty.
    if (indices.empty()) return;
    const auto count = static_cast<int32_t>(indices.size());
    GpuResources& resources = g.renderer->Resources();
    g.indexBuffer = resources.AddIndexBuffer(0, count, g.renderVertexCount);
    // The runs are stored only after the upload succeeds.
    if (!resources.UpdateIndexBuffer(g.indexBuffer, indices.data(), count)) return;
    g.indexRuns = std::move(runs);
}

void PrepareGeometrie(Geometrie& g)
{
    PrepareOptions options;
    // Without a renderer, the default RenderSettings decide whether strips are used.
    options.useStrips = g.renderer ? g.renderer->Settings().strips : RenderSettings{}.strips;
    PrepareGeometrie(g, options);
}

void PrepareGeometrie(Geometrie& g, const PrepareOptions& options)
{
    // Once per geometry: the UV sets are gone after the first run.
    if (!g.executeList.empty()) return;
    // The counts are taken from the vector sizes, so they match the data the steps below index.
    g.vertexCount = static_cast<int32_t>(g.positions.size());
    g.triangleCount = static_cast<int32_t>(g.triangles.size());
    g.edgeCount = static_cast<int32_t>(g.edges.size());
    ComputeLayerCount(g);
    ComputeEdgeTriangles(g);
    ComputeTriangleFrames(g);
    BuildNormalSlots(g);
    // Shadow edges are built from the triangles in their loaded order, before GroupByMaterial
    // reorders them.
    if (options.shadowEdges && g.castShadows) {
        g.shadowEdges = ShadowVolume::Create(g.renderer, g);
        if (g.shadowEdges && g.skin) g.shadowEdges->MarkSkinned();
    }
    GroupByMaterial(g);
    // The skin receives the slot normals flattened to three floats per slot, with slotVertex
    // naming each slot's source vertex.
    if (g.skin) {
        std::vector<float> normals;
        normals.reserve(g.slotNormals.size() * 3);
        for (const auto& n : g.slotNormals) normals.insert(normals.end(), n.begin(), n.end());
        SetSkinNormals(*g.skin, g.normalSlotCount, g.slotVertex.data(), normals.data());
    }
    g.bounds = std::make_unique<BoundingBox>();
    // The bounds cover every source position, whether or not a triangle references it.
    for (const auto& p : g.positions) g.bounds->AddPoint(p.data());
    g.bounds->Finish();
    BuildRenderVertices(g);
    BuildExecuteList(g, options.useStrips);
    ComputePassFlags(g);
    // The vertex buffer reads hasTexture4 from BuildExecuteList and the layer count. The index
    // buffer then needs the vertex buffer's path, so these two calls must stay last and in this
    // order.
    RegisterVertexBuffer(g);
    RegisterIndexBuffer(g);
}

} // namespace varneth
