/*
 * Turns one Assimp mesh into engine Geometrie objects. Convert keeps only triangular faces and
 * splits them into parts of at most kMaxTriangles. ConvertPart welds corners whose transformed
 * position and colour are identical, shares UVs per set, and builds the edge list with hard-edge
 * flags. It then decides from how edges are used whether the part may cast shadows, and for boned
 * meshes adds a Skincluster with at most two joints per vertex. Positions and normals pass through
 * frame_ before the engine's half turn round z is applied.
 */
#include "import/mesh_conversion.h"

#include "anim/skinning.h"
#include "object/geometrie.h"
#include "object/skincluster.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>

namespace varneth {

namespace {

// Exact bit patterns: corners that the file placed at one point weld.
using VertexKey = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

// Comparing bit patterns welds corners only at exactly equal floats, and the map's tuple ordering
// needs no float comparison.
uint32_t Bits(float f)
{
    if (f == 0.0f) f = 0.0f; // -0 and +0 are one position
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// One entry per undirected edge, keyed by its lower and then its higher engine vertex index.
struct EdgeRecord {
    int edge;             // index in the geometry's edge list
    aiVector3D normalA;   // normals at the edge's ends seen from its first triangle
    aiVector3D normalB;
    bool seenTwice = false;
    int forward = 0;  // triangles that run along the edge from its lower vertex
    int backward = 0; // and the other way
};

// Two non-zero normals match when the cosine of their angle reaches cosine; a zero normal matches
// only another zero one, so a mesh without normals, given all-zero vectors, never gets hard edges.
bool SameNormal(const aiVector3D& a, const aiVector3D& b, float cosine)
{
    const float la = a.Length(), lb = b.Length();
    if (la <= 0.0f || lb <= 0.0f) return la == lb;
    return (a * b) / (la * lb) >= cosine;
}

} // namespace

int MeshConversion::Convert(const MeshSource& source, std::vector<std::unique_ptr<Geometrie>>* out) const
{
    const aiMesh* m = source.mesh;
    if (!m) return 0;
    std::vector<unsigned> triangles;
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
        // Points, lines and faces with more than three corners are dropped.
        if (m->mFaces[f].mNumIndices == 3) triangles.push_back(f);
    }
    if (triangles.empty()) return 0;
    // Ceiling division: 2.5 times kMaxTriangles triangles make three parts, named name_part1 to
    // name_part3, while a single part keeps the plain name.
    const size_t parts = (triangles.size() + kMaxTriangles - 1) / kMaxTriangles;
    for (size_t p = 0; p < parts; ++p) {
        const size_t first = p * kMaxTriangles;
        const size_t last = std::min(triangles.size(), first + kMaxTriangles);
        std::vector<unsigned> faces(triangles.begin() + static_cast<std::ptrdiff_t>(first),
                                    triangles.begin() + static_cast<std::ptrdiff_t>(last));
        const std::string name = parts > 1 ? source.name + "_part" + std::to_string(p + 1) : source.name;
        if (auto g = ConvertPart(source, faces, name)) out->push_back(std::move(g));
    }
    // Returns the number of triangular faces across all parts.
    return static_cast<int>(triangles.size());
}

std::unique_ptr<Geometrie> MeshConversion::ConvertPart(const MeshSource& source, const std::vector<unsigned>& faces,
                                                       const std::string& name) const
{
    const aiMesh& m = *source.mesh;
    auto g = std::make_unique<Geometrie>();
    snprintf(g->name, sizeof(g->name), "%s", name.c_str());
    g->node = source.node;
    g->castShadows = 0;
    g->receiveShadows = 1;

    const bool coloured = m.HasVertexColors(0);
    const int uvSets = m.HasTextureCoords(0) ? (m.HasTextureCoords(1) ? 2 : 1) : 0;
    g->uvSetCount = uvSets;

    // welded maps a position-and-colour key to its engine vertex, and vertexOf caches that answer
    // per source vertex so each vertex is looked up once.
    std::map<VertexKey, int32_t> welded;
    std::vector<int32_t> vertexOf(m.mNumVertices, -1);
    std::vector<unsigned> firstSource; // the mesh vertex each engine vertex came from
    std::map<std::pair<uint32_t, uint32_t>, int32_t> uvIndex[2];
    std::map<std::pair<int32_t, int32_t>, EdgeRecord> edges;

    auto vertex = [&](unsigned v) {
        if (vertexOf[v] >= 0) return vertexOf[v];
        const aiVector3D p = frame_.Point(m.mVertices[v]);
        aiColor4D c(0, 0, 0, 1);
        if (coloured) c = m.mColors[0][v];
        // Normals and UVs are not in the key, so corners at one point with one colour share a
        // vertex even when their normals or UVs differ; UVs get their own indices below.
        const VertexKey key{Bits(p.x), Bits(p.y), Bits(p.z), Bits(c.r), Bits(c.g), Bits(c.b), Bits(c.a)};
        auto [it, added] = welded.emplace(key, static_cast<int32_t>(g->positions.size()));
        if (added) {
            // The engine frame is the file frame turned half round z.
            g->positions.push_back({-p.x, -p.y, p.z});
            if (coloured) g->colours.push_back({c.r, c.g, c.b, c.a});
            firstSource.push_back(v);
        }
        vertexOf[v] = it->second;
        return it->second;
    };
    auto uv = [&](int set, unsigned v) {
        const aiVector3D t = m.mTextureCoords[set][v];
        const std::pair<uint32_t, uint32_t> key{Bits(t.x), Bits(t.y)};
        // Each set has its own table, and a UV pair reuses the index of its first occurrence.
        auto [it, added] = uvIndex[set].emplace(key, static_cast<int32_t>(g->uvSets[static_cast<size_t>(set)].size()));
        // Kept as the engine holds them: (u, 1 - v).
        if (added) g->uvSets[static_cast<size_t>(set)].push_back({t.x, 1.0f - t.y});
        return it->second;
    };

    for (unsigned f : faces) {
        const aiFace& face = m.mFaces[f];
        unsigned corner[3] = {face.mIndices[0], face.mIndices[1], face.mIndices[2]};
        // A mirroring frame turns the winding round; swap to keep the front.
        if (frame_.mirrored) std::swap(corner[1], corner[2]);
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            t.corners[k] = vertex(corner[k]);
            if (uvSets > 0) t.uv0[k] = uv(0, corner[k]);
            if (uvSets > 1) t.uv1[k] = uv(1, corner[k]);
        }
        t.material = source.material;
        const int32_t triangle = static_cast<int32_t>(g->triangles.size());
        (void)triangle;
        for (int k = 0; k < 3; ++k) {
            const int32_t a = t.corners[k], b = t.corners[(k + 1) % 3];
            // Two corners welded into one vertex make no edge.
            if (a == b) continue;
            const aiVector3D na = m.HasNormals() ? frame_.Direction(m.mNormals[corner[k]]) : aiVector3D();
            const aiVector3D nb = m.HasNormals() ? frame_.Direction(m.mNormals[corner[(k + 1) % 3]]) : aiVector3D();
            const bool forward = a < b;
            const std::pair<int32_t, int32_t> key = forward ? std::make_pair(a, b) : std::make_pair(b, a);
            auto found = edges.find(key);
            // forward counts sides running from the lower to the higher index and backward the
            // opposite, for the closed test below.
            if (found != edges.end()) ++(forward ? found->second.forward : found->second.backward);
            if (found == edges.end()) {
                EdgeRecord r;
                (forward ? r.forward : r.backward) = 1;
                r.edge = static_cast<int>(g->edges.size());
                r.normalA = forward ? na : nb;
                r.normalB = forward ? nb : na;
                edges.emplace(key, r);
                Edge e;
                e.a = key.first;
                e.b = key.second;
                g->edges.push_back(e);
            } else {
                EdgeRecord& r = found->second;
                const aiVector3D& atA = forward ? na : nb;
                const aiVector3D& atB = forward ? nb : na;
                // The edge turns hard once a later triangle sees a normal at either end that
                // differs from the first triangle's beyond kHardEdgeCosine.
                if (!SameNormal(r.normalA, atA, kHardEdgeCosine) || !SameNormal(r.normalB, atB, kHardEdgeCosine))
                    g->edges[static_cast<size_t>(r.edge)].hard = 1;
            }
        }
        g->triangles.push_back(t);
    }
    g->vertexCount = static_cast<int32_t>(g->positions.size());
    g->colourCount = static_cast<int32_t>(g->colours.size());
    g->hasVertexColours = coloured ? 1 : 0;
    for (int s = 0; s < uvSets; ++s) g->uvCount[s] = static_cast<int32_t>(g->uvSets[static_cast<size_t>(s)].size());
    g->triangleCount = static_cast<int32_t>(g->triangles.size());
    g->edgeCount = static_cast<int32_t>(g->edges.size());
    // Shadow volumes are drawn from silhouette edges and are right only
    // for a closed surface: every edge between exactly two triangles that
    // run along it in opposite directions.
    bool closed = !edges.empty();
    // An open border edge has one forward use and no backward one, and an edge shared by three
    // triangles has three uses; either keeps the part from casting shadows.
    for (const auto& entry : edges) closed = closed && entry.second.forward == 1 && entry.second.backward == 1;
    g->castShadows = source.castShadows && closed ? 1 : 0;

    if (m.HasBones()) {
        // Every influence of every engine vertex, strongest two kept.
        std::vector<std::vector<std::pair<float, int32_t>>> influences(g->positions.size());
        for (unsigned b = 0; b < m.mNumBones; ++b) {
            const aiBone* bone = m.mBones[b];
            // Bones with no joint, meaning an index past boneNodes or a negative entry, are
            // skipped.
            const int joint = b < source.boneNodes.size() ? source.boneNodes[b] : -1;
            if (!bone || joint < 0) continue;
            for (unsigned w = 0; w < bone->mNumWeights; ++w) {
                const aiVertexWeight& vw = bone->mWeights[w];
                // Vertex ids out of range and weights that are zero, negative or NaN are skipped.
                if (vw.mVertexId >= m.mNumVertices || !(vw.mWeight > 0.0f)) continue;
                const int32_t v = vertexOf[vw.mVertexId];
                // Only the source vertex that created an engine vertex contributes, so a welded
                // vertex takes its weights once rather than once per merged duplicate.
                if (v < 0 || firstSource[static_cast<size_t>(v)] != vw.mVertexId) continue;
                influences[static_cast<size_t>(v)].push_back({vw.mWeight, joint});
            }
        }
        auto skin = std::make_unique<Skincluster>();
        snprintf(skin->name, sizeof(skin->name), "%sSkin", name.c_str());
        // A vertex with no weights at all is bound wholly to the first valid joint; when no joint
        // is valid, fallback stays -1.
        int32_t fallback = -1;
        for (int j : source.boneNodes) {
            if (j >= 0) {
                fallback = j;
                break;
            }
        }
        for (size_t v = 0; v < influences.size(); ++v) {
            auto& list = influences[v];
            // Strongest weight first: 0.6, 0.3 and 0.1 keep the first two and drop the third,
            // giving w1 = 0.6 / 0.9 ≈ 0.667; a single influence keeps w1 at 1 and j2 at -1.
            std::sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
            int32_t j1 = fallback, j2 = -1;
            float w1 = 1.0f;
            if (!list.empty()) {
                j1 = list[0].second;
                if (list.size() > 1) {
                    j2 = list[1].second;
                    const float sum = list[0].first + list[1].first;
                    w1 = list[0].first / sum;
                }
            }
            AddInfluence(*skin, j1, j2, w1, g->positions[v].data());
        }
        g->skin = std::move(skin);
    }
    return g;
}

} // namespace varneth
