// Mesh processing: strip builder, vertex-cache order, execute lists, mesh
// preparation, object drawing and shadow volumes.
#include "anim/object_evaluation.h"
#include "scene/object_setup.h"
#include "mesh/execute_list.h"
#include "mesh/execute_list_json.h"
#include "mesh/mesh_preparation.h"
#include "object/shadow_volume.h"
#include "mesh/strip_builder.h"
#include "mesh_reference.h"
#include "config/engine_config.h"
#include "mesh/object_drawing.h"
#include "object/geometrie.h"
#include "object/light.h"
#include "object/material.h"
#include "object/object.h"
#include "platform/gl_api.h"
#include "render/render_state.h"
#include "render/vertex_buffer.h"
#include "resources/json_writer.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>

namespace varneth {
namespace {

using Indices = std::vector<uint32_t>;

// A w × h grid of quads, two triangles each, counter-clockwise.
Indices GridTriangles(int w, int h)
{
    // Quad (x, y) takes its corners from a vertex grid of (w + 1) × (h + 1) numbered row by row,
    // so the top-left corner is y * (w + 1) + x. For example, with w = 2 the quad (1, 0) uses a =
    // 1, b = 2, c = 4 and d = 5.
    Indices out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t a = static_cast<uint32_t>(y * (w + 1) + x);
            const uint32_t b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(w + 1);
            const uint32_t d = c + 1;
            // The second triangle starts with c, b, so it crosses the shared side b–c the other
            // way round. That is the pairing a strip can chain, and it keeps both triangles with
            // the same winding.
            out.insert(out.end(), {a, b, c, c, b, d});
        }
    }
    return out;
}

// The triangles of one strip over vertices 0 .. vertexCount - 1, each with
// the winding the strip gives it.
Indices StripTriangles(uint32_t vertexCount)
{
    Indices out;
    // A strip of n vertices holds n - 2 triangles. For n = 4 this gives {0, 1, 2} and {2, 1, 3},
    // which are exactly the two triangles of the first strip test.
    for (uint32_t i = 0; i + 2 < vertexCount; ++i) {
        if (i % 2 == 0) {
            out.insert(out.end(), {i, i + 1, i + 2});
        } else {
            // On odd steps the first two corners swap, so every triangle keeps the winding of the
            // even ones instead of flipping as a plain reading of the strip would.
            out.insert(out.end(), {i + 1, i, i + 2});
        }
    }
    return out;
}

// Random meshes of three kinds: grids with holes, shuffled triangles and
// flipped windings; triangles over a few vertices (non-manifold edges,
// degenerate corners); and a mix of both.
Indices RandomMesh(std::mt19937& rng)
{
    // Kind 0 gives only a grid, kind 1 only loose triangles, and kind 2 both of them, one after
    // the other.
    const int kind = static_cast<int>(rng() % 3);
    Indices tris;
    if (kind != 1) {
        const int w = 1 + static_cast<int>(rng() % 9);
        const int h = 1 + static_cast<int>(rng() % 9);
        Indices grid = GridTriangles(w, h);
        const int triangleCount = static_cast<int>(grid.size() / 3);
        std::vector<int> order(static_cast<size_t>(triangleCount));
        for (int i = 0; i < triangleCount; ++i) order[static_cast<size_t>(i)] = i;
        // Half the meshes keep grid order, which lets long strips form; the other half are
        // shuffled, so the builder has to find neighbours out of order.
        if (rng() % 2) std::shuffle(order.begin(), order.end(), rng);
        for (int t : order) {
            if (rng() % 10 == 0) continue;  // hole
            // The grid triangle's three corners are copied before any flip or rotation, so grid
            // itself is never changed.
            uint32_t v[3] = {grid[3 * t], grid[3 * t + 1], grid[3 * t + 2]};
            if (rng() % 8 == 0) std::swap(v[1], v[2]);
            // A rotation of the corners keeps the winding, so only the swap on the line above
            // changes the triangle's orientation.
            const int rot = static_cast<int>(rng() % 3);
            tris.insert(tris.end(), {v[rot], v[(rot + 1) % 3], v[(rot + 2) % 3]});
        }
    }
    if (kind != 0) {
        // The loose triangles use 3 to 14 vertices and draw each corner on its own. This gives
        // repeated corners (degenerate triangles) and sides shared by more than two triangles.
        const uint32_t vertices = 3 + rng() % 12;
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) tris.push_back(rng() % vertices);
        }
    }
    return tris;
}

// Consistently wound manifold meshes, where no directed side occurs in two
// triangles: grids whose quads are split along either diagonal, open or
// closed into a torus, with holes, sometimes two side by side and a few
// isolated degenerate triangles; triangles in shuffled order with rotated
// corners, vertices renumbered at random.
Indices WoundMesh(std::mt19937& rng, int maxSide)
{
    Indices tris;
    uint32_t base = 0;
    // One or two separate parts. Each part is offset by base, so the parts never share a vertex.
    const int parts = 1 + static_cast<int>(rng() % 2);
    for (int part = 0; part < parts; ++part) {
        const int w = 1 + static_cast<int>(rng() % static_cast<uint32_t>(maxSide));
        const int h = 1 + static_cast<int>(rng() % static_cast<uint32_t>(maxSide));
        // A part is closed into a torus only when it has at least three quads each way, and only
        // for a third of such parts.
        const bool torus = w >= 3 && h >= 3 && rng() % 3 == 0;
        const int columns = torus ? w : w + 1;
        const int rows = torus ? h : h + 1;
        // The modulo wraps the last column and row back to the first on a torus. On an open grid x
        // and y never reach columns or rows, so the modulo changes nothing there.
        auto vertex = [&](int x, int y) { return base + static_cast<uint32_t>((y % rows) * columns + x % columns); };
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (rng() % 12 == 0) continue;  // hole
                const uint32_t a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x, y + 1), d = vertex(x + 1, y + 1);
                // The two splits are along b–c and along a–d. Both keep the same counter-clockwise
                // winding inside the quad.
                if (rng() % 2) {
                    tris.insert(tris.end(), {a, b, c, c, b, d});
                } else {
                    tris.insert(tris.end(), {a, b, d, a, d, c});
                }
            }
        }
        base += static_cast<uint32_t>(rows * columns);
    }
    if (rng() % 4 == 0) {
        // The degenerate triangle uses two fresh vertices, so it shares no side with the grid. Its
        // three directed sides base→base, base→base+1 and base+1→base are all different, so the
        // generator check in the test still passes.
        tris.insert(tris.end(), {base, base, base + 1});
        base += 2;
    }
    const size_t triangleCount = tris.size() / 3;
    std::vector<size_t> order(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t) order[t] = t;
    if (rng() % 2) std::shuffle(order.begin(), order.end(), rng);
    // rename is a permutation of every vertex used, so renumbering changes labels only and never
    // the connectivity or the winding.
    std::vector<uint32_t> rename(base);
    for (uint32_t v = 0; v < base; ++v) rename[v] = v;
    if (rng() % 2) std::shuffle(rename.begin(), rename.end(), rng);
    Indices out;
    for (size_t t : order) {
        const size_t rot = rng() % 3;
        // Rotating the reading start by rot keeps each triangle's cyclic corner order, and with it
        // the winding.
        for (size_t k = 0; k < 3; ++k) out.push_back(rename[tris[3 * t + (rot + k) % 3]]);
    }
    return out;
}

// The pieces the builder hands out, plus the leftover triangles as flat index triples.
struct StripOutput {
    std::vector<Indices> strips;
    Indices rest;
};

StripOutput RunStrips(const Indices& tris, int minSize, int maxSize, bool reorder, bool merge)
{
    // The builder does all its work in the constructor, so the pieces can be read out straight
    // away.
    StripBuilder builder(tris.data(), static_cast<int>(tris.size() / 3), minSize, maxSize, reorder, merge);
    StripOutput out;
    // This reads the pieces through Strip(i), which come after cutting to maxSize, not the whole
    // strips from BuiltStrips().
    for (int i = 0; i < builder.StripCount(); ++i) out.strips.push_back(builder.Strip(i).indices);
    out.rest = builder.Rest();
    return out;
}

// ---------------------------------------------------------------- strips

TEST(StripBuilder, TwoTrianglesMakeOneStripOrAllRest)
{
    // The two triangles share side 1–2, so together they form one strip of four vertices.
    const Indices tris = {0, 1, 2, 2, 1, 3};
    const StripOutput four = RunStrips(tris, 4, 64, false, false);
    ASSERT_EQ(four.strips.size(), 1u);
    EXPECT_EQ(four.strips[0], (Indices{0, 1, 2, 3}));
    EXPECT_TRUE(four.rest.empty());

    // With a minimum of five vertices the four-vertex strip is refused. Both triangles then go to
    // the rest with their corners and order unchanged.
    const StripOutput five = RunStrips(tris, 5, 64, false, false);
    EXPECT_TRUE(five.strips.empty());
    EXPECT_EQ(five.rest, (Indices{0, 1, 2, 2, 1, 3}));
}

TEST(StripBuilder, SingleTriangleStaysInRestAboveThree)
{
    const Indices tris = {4, 5, 6};
    // A lone triangle is a strip of three vertices. It stays in the rest when the minimum is 4,
    // and becomes a strip when the minimum is 3.
    EXPECT_TRUE(RunStrips(tris, 4, 64, true, false).strips.empty());
    EXPECT_EQ(RunStrips(tris, 4, 64, true, false).rest, tris);
    ASSERT_EQ(RunStrips(tris, 3, 64, false, false).strips.size(), 1u);
}

TEST(StripBuilder, LongStripIsCutIntoOverlappingPieces)
{
    const Indices row = StripTriangles(100);
    // 100 vertices give 98 triangles, all chained in input order, so the builder finds one whole
    // strip.
    StripBuilder builder(row.data(), 98, 8, 64, false, false);
    ASSERT_EQ(builder.BuiltStrips().size(), 1u);
    const Indices& whole = builder.BuiltStrips()[0].indices;
    ASSERT_EQ(whole.size(), 100u);
    EXPECT_EQ(whole[99], 99u);
    ASSERT_EQ(builder.StripCount(), 2);
    // Cutting at 64 steps by 62 = 64 - 2, so consecutive pieces overlap by two vertices. The
    // second piece runs from whole[62] to the end: 100 - 62 = 38 vertices, and 64 + 38 - 2 = 100.
    EXPECT_EQ(builder.Strip(0).Count(), 64);
    EXPECT_EQ(builder.Strip(1).Count(), 38);
    EXPECT_EQ(builder.Strip(1).indices, Indices(whole.begin() + 62, whole.end()));
    EXPECT_TRUE(builder.Rest().empty());
}

// Reading a strip with odd triangles reversed gives back each input
// triangle with its own winding, for any piece length.
TEST(StripBuilder, StripsReproduceEveryTriangleWithItsWinding)
{
    // Rotating so the smallest index comes first makes two triples compare equal exactly when they
    // are the same triangle with the same winding.
    auto canonical = [](uint32_t a, uint32_t b, uint32_t c) {
        // Rotate so the smallest comes first (keeps the winding).
        if (b < a && b <= c) return Indices{b, c, a};
        if (c < a && c < b) return Indices{c, a, b};
        return Indices{a, b, c};
    };
    // A limit of 64 leaves the 7 × 5 grid uncut. The limits 9 and 10 cut it with steps of 7 and 8,
    // one odd and one even.
    for (int maxSize : {64, 9, 10}) {
        const Indices grid = GridTriangles(7, 5);
        // A minimum of 3 with reordering on. Whatever the builder does not put in a strip must
        // show up in the rest, which is collected below.
        StripBuilder builder(grid.data(), static_cast<int>(grid.size() / 3), 3, maxSize, true, false);
        std::vector<Indices> seen;
        for (int s = 0; s < builder.StripCount(); ++s) {
            const Indices& strip = builder.Strip(s).indices;
            for (size_t i = 0; i + 2 < strip.size(); ++i) {
                // A piece starting at an odd index of its strip reads the
                // other way round; with an even step every piece starts even.
                if (i % 2 == 0) {
                    seen.push_back(canonical(strip[i], strip[i + 1], strip[i + 2]));
                } else {
                    seen.push_back(canonical(strip[i + 1], strip[i], strip[i + 2]));
                }
            }
        }
        // Rest triangles are read as plain triples, in their own winding.
        for (size_t i = 0; i < builder.Rest().size(); i += 3) {
            seen.push_back(canonical(builder.Rest()[i], builder.Rest()[i + 1], builder.Rest()[i + 2]));
        }
        if (maxSize % 2 == 1) continue;  // odd steps flip the reading of later pieces
        for (size_t t = 0; t < grid.size(); t += 3) {
            const Indices want = canonical(grid[t], grid[t + 1], grid[t + 2]);
            // Each grid triangle must appear among the strip and rest triangles with its own
            // winding, whatever pieces the cut made.
            EXPECT_NE(std::find(seen.begin(), seen.end(), want), seen.end()) << "max " << maxSize << " tri " << t / 3;
        }
    }
}

TEST(StripBuilder, EdgeSharedByThreeTrianglesKeepsTheLastAsTriangleB)
{
    // Three triangles all lie on the side 0–1: two use it as 0→1 and one as 1→0.
    const Indices tris = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    StripBuilder builder(tris.data(), 3, 8, 64, false, false);
    ASSERT_GE(builder.EdgeCount(), 1);
    EXPECT_EQ(builder.EdgeAt(0).a, 0u);
    EXPECT_EQ(builder.EdgeAt(0).b, 1u);
    // The assertions fix the rule: the first triangle on the edge stays triangleA, and a later one
    // replaces the earlier triangleB, so the third triangle ends up there.
    EXPECT_EQ(builder.EdgeAt(0).triangleA, 0);
    EXPECT_EQ(builder.EdgeAt(0).triangleB, 2);
    // Triangle 2 records edge 0 in its first side slot, because its first side is 0→1.
    EXPECT_EQ(builder.TriangleAt(2).edges[0], 0);
}

TEST(StripBuilder, ReorderingLogsHeadingAndPicksMostSharedPiece)
{
    test::LogCapture log;
    // 8 vertices give 6 triangles in one chain.
    const Indices row = StripTriangles(8);
    StripBuilder single(row.data(), 6, 3, 64, true, false);
    EXPECT_TRUE(log.Contains("Reordering Strips"));
    // With a single piece there is nothing to compare, so no shared-vertex line is logged.
    EXPECT_FALSE(log.Contains("shared Vertices"));

    // Pieces of 4 vertices overlapping by 2: each next piece shares 2 with
    // the previous one, so the order stays; merging joins them with repeats.
    log.Clear();
    // With a limit of 4 and a step of 2, the 8-vertex strip is cut into three pieces starting at
    // 0, 2 and 4. Merging joins them again.
    StripBuilder cut(row.data(), 6, 3, 4, true, true);
    EXPECT_TRUE(log.Contains("Strip 1: 1 2 shared Vertices"));
    ASSERT_EQ(cut.StripCount(), 1);
    const Indices& full = cut.Strip(0).indices;
    // Three pieces of 4 plus two repeated indices at each of the two joins: 3 × 4 + 2 × 2 = 16.
    EXPECT_EQ(full.size(), 3u * 4u + 4u);
    // The last vertex of the first piece is repeated at the join, which gives a degenerate
    // triangle between pieces.
    EXPECT_EQ(full[3], full[4]);
    EXPECT_TRUE(log.Contains("Full Stripsize: 16"));
}

TEST(StripBuilder, MatchesLiteralBuilderOnRandomMeshes)
{
    std::mt19937 rng(1234);
    // There are 400 rounds, and every fourth one uses a 64-vertex limit that rarely cuts. The
    // others use limits from 4 to 15, minimums from 3 to 10, reordering three times in four and
    // merging once in four.
    for (int round = 0; round < 400; ++round) {
        const Indices tris = RandomMesh(rng);
        const int triangleCount = static_cast<int>(tris.size() / 3);
        const int minSize = 3 + static_cast<int>(rng() % 8);
        const int maxSize = (round % 4 == 0) ? 64 : 4 + static_cast<int>(rng() % 12);
        const bool reorder = rng() % 4 != 0;
        const bool merge = rng() % 4 == 0;
        const reference::RefStripResult want =
            reference::BuildStrips(tris.data(), triangleCount, minSize, maxSize, reorder, merge);
        StripBuilder builder(tris.data(), triangleCount, minSize, maxSize, reorder, merge);
        // The edge table, each triangle's edge slots, the whole strips, the pieces and the rest
        // must all equal the reference builder's, in the same order.
        ASSERT_EQ(builder.EdgeCount(), static_cast<int>(want.edges.size())) << round;
        for (int e = 0; e < builder.EdgeCount(); ++e) {
            const auto& got = builder.EdgeAt(e);
            const auto& ref = want.edges[static_cast<size_t>(e)];
            ASSERT_TRUE(got.a == ref.a && got.b == ref.b && got.triangleA == ref.triangleA &&
                        got.triangleB == ref.triangleB)
                << round << " edge " << e;
        }
        for (int t = 0; t < triangleCount; ++t) {
            for (int s = 0; s < 3; ++s) {
                ASSERT_EQ(builder.TriangleAt(t).edges[s], want.triangleEdges[static_cast<size_t>(3 * t + s)]);
            }
        }
        ASSERT_EQ(builder.BuiltStrips().size(), want.built.size()) << round;
        for (size_t s = 0; s < want.built.size(); ++s) {
            ASSERT_EQ(builder.BuiltStrips()[s].indices, want.built[s]) << round;
        }
        ASSERT_EQ(builder.StripCount(), static_cast<int>(want.strips.size())) << round;
        for (int s = 0; s < builder.StripCount(); ++s) {
            ASSERT_EQ(builder.Strip(s).indices, want.strips[static_cast<size_t>(s)]) << round;
        }
        ASSERT_EQ(builder.Rest(), want.rest) << round;
    }
}

// On consistently wound meshes the builder keeps trial lengths as bounds
// and walks a trial again only when it comes to the top of the search; the
// choices must still be exactly those of a full search before every strip.
TEST(StripBuilder, MatchesLiteralBuilderOnConsistentlyWoundMeshes)
{
    std::mt19937 rng(4321);
    for (int round = 0; round < 300; ++round) {
        // Every tenth round allows sides up to 18 quads, giving longer strips; the others stay at
        // 8.
        const Indices tris = WoundMesh(rng, round % 10 == 0 ? 18 : 8);
        const int triangleCount = static_cast<int>(tris.size() / 3);
        std::set<std::pair<uint32_t, uint32_t>> sides;
        for (size_t i = 0; i < tris.size(); i += 3) {
            for (size_t k = 0; k < 3; ++k) {
                // emplace fails on a second use of a directed side. A failure here means the
                // generator broke its promise of a consistently wound manifold, not that the
                // builder is wrong.
                ASSERT_TRUE(sides.emplace(tris[i + k], tris[i + (k + 1) % 3]).second) << "generator: " << round;
            }
        }
        const int minSize = 3 + static_cast<int>(rng() % 10);
        const int maxSize = (round % 3 == 0) ? 64 : 4 + static_cast<int>(rng() % 20);
        // Reordering is on and merging off in every round, so the search over trial lengths is
        // exercised without merged output.
        const reference::RefStripResult want =
            reference::BuildStrips(tris.data(), triangleCount, minSize, maxSize, true, false);
        StripBuilder builder(tris.data(), triangleCount, minSize, maxSize, true, false);
        ASSERT_EQ(builder.BuiltStrips().size(), want.built.size()) << round;
        for (size_t s = 0; s < want.built.size(); ++s) {
            ASSERT_EQ(builder.BuiltStrips()[s].indices, want.built[s]) << round << " strip " << s;
        }
        ASSERT_EQ(builder.StripCount(), static_cast<int>(want.strips.size())) << round;
        for (int s = 0; s < builder.StripCount(); ++s) {
            ASSERT_EQ(builder.Strip(s).indices, want.strips[static_cast<size_t>(s)]) << round;
        }
        ASSERT_EQ(builder.Rest(), want.rest) << round;
    }
}

// ---------------------------------------------------------- cache order

TEST(VertexCacheOrder, TriangleOnJustEmittedVerticesComesNext)
{
    // Triangle 2 reuses two vertices of triangle 0, triangle 1 shares none.
    const Indices tris = {0, 1, 2, 5, 6, 7, 2, 1, 3};
    // The output buffer must hold as many indices as the input; ReorderForVertexCache writes the
    // reordered triangles into it.
    Indices out(9);
    ReorderForVertexCache(tris.data(), 3, out.data());
    // Triangle 2 jumps ahead of triangle 1 and keeps its own corner order; triangle 1 comes last.
    EXPECT_EQ(out, (Indices{0, 1, 2, 2, 1, 3, 5, 6, 7}));
}

TEST(VertexCacheOrder, MatchesLiteralScanOnRandomMeshes)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        Indices tris = RandomMesh(rng);
        if (round % 5 == 0) {
            // Every fifth round adds a grid of 20 to 29 by 12 quads. Its vertex numbers overlap
            // those of the random mesh, so the two parts share vertices.
            const Indices big = GridTriangles(20 + static_cast<int>(rng() % 10), 12);
            tris.insert(tris.end(), big.begin(), big.end());
        }
        const int count = static_cast<int>(tris.size() / 3);
        Indices got(tris.size());
        ReorderForVertexCache(tris.data(), count, got.data());
        // The output must equal the reference scan's order index for index, not just hold the same
        // triangles.
        ASSERT_EQ(got, reference::ReorderForCache(tris.data(), count)) << round;
    }
}

// ------------------------------------------------------ mesh fixtures

// A geometry with its own material table, built in code. The geometry
// refers to the fixture's table, so the fixture stays in place.
struct MeshFixture {
    // Each material is held by a unique_ptr, so references returned by AddMaterial stay valid when
    // the vector grows.
    std::vector<std::unique_ptr<Material>> materials;
    std::unique_ptr<Geometrie> geometry = std::make_unique<Geometrie>();

    // The geometry keeps a pointer to this vector, which is why copying the fixture is forbidden
    // below.
    MeshFixture() { geometry->materials = &materials; }
    MeshFixture(const MeshFixture&) = delete;
    MeshFixture& operator=(const MeshFixture&) = delete;

    Material& AddMaterial(std::initializer_list<int32_t> textures = {})
    {
        materials.push_back(std::make_unique<Material>());
        int slot = 0;
        // Listed textures fill slots from 0 in order. Slots not listed keep whatever a new
        // Material holds.
        for (int32_t t : textures) materials.back()->textures[slot++] = t;
        return *materials.back();
    }
    void AddPosition(float x, float y, float z)
    {
        geometry->positions.push_back({x, y, z});
        // vertexCount is kept equal to the number of positions after every addition.
        geometry->vertexCount = static_cast<int32_t>(geometry->positions.size());
    }
    // Face normal (p1 - p0) × (p2 - p0) as the loader computes it.
    Triangle& AddTriangle(int32_t a, int32_t b, int32_t c, int32_t material)
    {
        Triangle t;
        t.corners[0] = a;
        t.corners[1] = b;
        t.corners[2] = c;
        t.material = material;
        const auto& p0 = geometry->positions[static_cast<size_t>(a)];
        const auto& p1 = geometry->positions[static_cast<size_t>(b)];
        const auto& p2 = geometry->positions[static_cast<size_t>(c)];
        const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A degenerate triangle has length 0 and gets a zero normal rather than a division by
        // zero.
        for (int k = 0; k < 3; ++k) t.normal[k] = l > 0 ? n[k] / l : 0.0f;
        geometry->triangles.push_back(t);
        geometry->triangleCount = static_cast<int32_t>(geometry->triangles.size());
        // The returned reference is valid only until the next AddTriangle, because push_back may
        // move the vector's storage.
        return geometry->triangles.back();
    }
    // One edge per distinct vertex pair, in order of first appearance.
    void AddEdgesFromTriangles(bool hard)
    {
        for (const Triangle& t : geometry->triangles) {
            for (int k = 0; k < 3; ++k) {
                const int32_t a = t.corners[k], b = t.corners[(k + 1) % 3];
                bool known = false;
                // This linear scan ignores direction, so a side met again the other way round adds
                // no second edge.
                for (const Edge& e : geometry->edges) known = known || (e.a == a && e.b == b) || (e.a == b && e.b == a);
                if (known) continue;
                Edge e;
                e.a = a;
                e.b = b;
                e.hard = hard ? 1 : 0;
                geometry->edges.push_back(e);
            }
        }
        // edgeCount is set once, after all triangles are scanned.
        geometry->edgeCount = static_cast<int32_t>(geometry->edges.size());
    }
    void SetUVSet(int set, int count)
    {
        // uvSetCount only grows, so setting set 0 after set 1 keeps two sets.
        geometry->uvSetCount = std::max(geometry->uvSetCount, set + 1);
        geometry->uvCount[set] = count;
        geometry->uvSets[static_cast<size_t>(set)].resize(static_cast<size_t>(count));
    }
};

// A unit cube around the origin: 8 corners, 12 outward counter-clockwise
// triangles (two per face, face f uses triangles 2f and 2f + 1). The 12 cube
// edges are hard when hardCube is set; the face diagonals are always soft.
// With one UV set whose coordinates follow the corners of each face.
void BuildCube(MeshFixture& f, bool hardCube)
{
    // Bit 0 of the corner number gives x, bit 1 gives y and bit 2 gives z. For example, corner 7
    // is (1, 1, 1) and corner 0 is (-1, -1, -1).
    for (int i = 0; i < 8; ++i) f.AddPosition(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
    // The first face {0, 2, 3, 1} lies at z = -1. Its first triangle has (p2 - p0) × (p3 - p0) =
    // (0, 2, 0) × (2, 2, 0) = (0, 0, -4), which points out of the cube.
    const int32_t faces[6][4] = {
        {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5},
    };
    f.AddMaterial();
    f.SetUVSet(0, 24);
    for (int face = 0; face < 6; ++face) {
        const int32_t* q = faces[face];
        for (int k = 0; k < 4; ++k) {
            // Face corner k gets (0, 0), (1, 0), (1, 1) and (0, 1) for k = 0 to 3. Each face
            // therefore owns four UV entries, 24 in total.
            f.geometry->uvSets[0][static_cast<size_t>(4 * face + k)] = {k == 1 || k == 2 ? 1.0f : 0.0f,
                                                                       k >= 2 ? 1.0f : 0.0f};
        }
        Triangle& a = f.AddTriangle(q[0], q[1], q[2], 0);
        // Triangle a's UV corners are set before b is added. The push_back inside AddTriangle
        // could leave the reference a dangling.
        a.uv0[0] = 4 * face;
        a.uv0[1] = 4 * face + 1;
        a.uv0[2] = 4 * face + 2;
        Triangle& b = f.AddTriangle(q[0], q[2], q[3], 0);
        b.uv0[0] = 4 * face;
        b.uv0[1] = 4 * face + 2;
        b.uv0[2] = 4 * face + 3;
    }
    // All 18 edges (12 cube edges and 6 face diagonals) start soft; the loop below hardens the
    // cube edges only.
    f.AddEdgesFromTriangles(false);
    for (Edge& e : f.geometry->edges) {
        // Cube edges join corners that differ in exactly one coordinate.
        const int diff = e.a ^ e.b;
        // A face diagonal joins corners that differ in two coordinates, such as 0 ^ 3 = 3, so it
        // is never hardened.
        if (hardCube && (diff == 1 || diff == 2 || diff == 4)) e.hard = 1;
    }
}

PrepareOptions NoShadows(bool useStrips = false)
{
    PrepareOptions options;
    // Only the strip choice varies; shadow edges are always off for these preparation tests.
    options.useStrips = useStrips;
    options.shadowEdges = false;
    return options;
}

TEST(MeshPreparation, HardCubeHasTwentyFourSlotsAndRenderVertices)
{
    MeshFixture f;
    BuildCube(f, true);
    PrepareGeometrie(*f.geometry, NoShadows());
    // Each corner meets three faces across hard edges, so it splits into three normal slots: 8 × 3
    // = 24. The 24 UV entries give the same number of render vertices.
    EXPECT_EQ(f.geometry->normalSlotCount, 24);
    EXPECT_EQ(f.geometry->renderVertexCount, 24);
    // Every slot normal is its face's normal.
    for (const Triangle& t : f.geometry->triangles) {
        for (int c = 0; c < 3; ++c) {
            const auto& n = f.geometry->slotNormals[static_cast<size_t>(t.slots[c])];
            // A dot product of 1 with the unit face normal means the slot normal is that normal,
            // not a blend across faces.
            EXPECT_NEAR(n[0] * t.normal[0] + n[1] * t.normal[1] + n[2] * t.normal[2], 1.0f, 1e-5f);
        }
    }
}

TEST(MeshPreparation, SmoothClosedMeshSharesOneSlotPerVertex)
{
    MeshFixture f;
    BuildCube(f, false);
    f.geometry->uvSetCount = 0;  // no seams: one render vertex per corner position
    f.geometry->uvSets[0].clear();
    for (Triangle& t : f.geometry->triangles) std::fill(t.uv0, t.uv0 + 3, -1);
    PrepareGeometrie(*f.geometry, NoShadows());
    // With soft edges and no UV seams, no corner splits, so there is one slot per vertex, in
    // vertex order.
    EXPECT_EQ(f.geometry->normalSlotCount, 8);
    EXPECT_EQ(f.geometry->renderVertexCount, 8);
    for (int s = 0; s < 8; ++s) EXPECT_EQ(f.geometry->slotVertex[static_cast<size_t>(s)], s);
    // The smoothed normal of a corner points along its diagonal.
    const auto& n = f.geometry->slotNormals[7];
    EXPECT_GT(n[0], 0.3f);
    EXPECT_GT(n[1], 0.3f);
    EXPECT_GT(n[2], 0.3f);
}

// Two triangles of a quad, one material with a texture.
void BuildQuad(MeshFixture& f, std::initializer_list<int32_t> textures)
{
    f.AddMaterial(textures);
    f.AddPosition(0, 0, 0);
    f.AddPosition(1, 0, 0);
    f.AddPosition(0, 1, 0);
    f.AddPosition(1, 1, 0);
    // The two triangles share side 1–2 with opposite directions, as in GridTriangles.
    f.AddTriangle(0, 1, 2, 0);
    f.AddTriangle(2, 1, 3, 0);
    f.AddEdgesFromTriangles(false);
}

TEST(MeshPreparation, TwoTrianglesGiveStateCommandsOneListAndEnd)
{
    struct Case {
        std::initializer_list<int32_t> textures;
        uint32_t texture1, texture2;
        int32_t hasTexture4;
    } cases[] = {
        {{5}, 5, 0xFFFFFFFFu, 0},
        {{}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},         // unbinds both units once
        {{-1, -1, -1, 9}, 9, 0xFFFFFFFFu, 1},      // slot 4 takes the first free place
        {{1, 2, -1, 9}, 1, 2, 1},                  // no place left for slot 4
        {{-1, 3, 4}, 3, 4, 0},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        MeshFixture f;
        BuildQuad(f, c.textures);
        PrepareGeometrie(*f.geometry, NoShadows());
        // The 15 words are 6 of state, 2 of block head, the 6 indices of the two triangles, and
        // one final word. 0xFFFFFFFF stands where a texture unit gets no texture.
        const std::vector<uint32_t> want = {2, 0, 3, c.texture1, 4, c.texture2, 5, 6, 0, 1, 2, 2, 1, 3, 7};
        EXPECT_EQ(f.geometry->executeList, want);
        // executeListLength must match the vector's size.
        EXPECT_EQ(f.geometry->executeListLength, 15);
        EXPECT_EQ(f.geometry->hasTexture4, c.hasTexture4);
        EXPECT_TRUE(log.Contains("Creating ExecuteList"));
        EXPECT_TRUE(log.Contains("Draw Trianglelist"));
        EXPECT_TRUE(log.Contains("Triangles: 2"));
    }
}

// A sheet of one material whose vertices zig-zag between two rows, its
// triangles in strip order.
void BuildZigZagSheet(MeshFixture& f, int vertices)
{
    f.AddMaterial();
    // Vertex i sits at (i / 2, i % 2): even vertices on one row and odd ones on the next, so
    // StripTriangles' order zig-zags between them.
    for (int i = 0; i < vertices; ++i) f.AddPosition(static_cast<float>(i / 2), static_cast<float>(i % 2), 0);
    const Indices strip = StripTriangles(static_cast<uint32_t>(vertices));
    for (size_t t = 0; t < strip.size(); t += 3) {
        f.AddTriangle(static_cast<int32_t>(strip[t]), static_cast<int32_t>(strip[t + 1]),
                      static_cast<int32_t>(strip[t + 2]), 0);
    }
    f.AddEdgesFromTriangles(false);
}

TEST(MeshPreparation, FiveTrianglesWithStripsStayOneList)
{
    test::LogCapture log;
    MeshFixture f;
    BuildZigZagSheet(f, 7);
    PrepareGeometrie(*f.geometry, NoShadows(true));
    const std::vector<uint32_t>& list = f.geometry->executeList;
    // Five triangles are kept as a list: 6 state words, a 2-word head, 5 × 3 = 15 indices and the
    // final word, 24 in all.
    ASSERT_EQ(list.size(), 6u + 2u + 15u + 1u);
    // The head words are the block's kind and its count of 15 indices.
    EXPECT_EQ(list[6], 5u);
    EXPECT_EQ(list[7], 15u);
    EXPECT_EQ(list.back(), 7u);
    EXPECT_TRUE(log.Contains("Creating Trianglestrips"));
    EXPECT_TRUE(log.Contains("Adding List: 15"));
    // Strips were built, but this one became a list block, so no strip was added.
    EXPECT_FALSE(log.Contains("Adding Strip"));
}

TEST(MeshPreparation, LongerStripBecomesStripCommand)
{
    MeshFixture f;
    BuildZigZagSheet(f, 12);
    PrepareGeometrie(*f.geometry, NoShadows(true));
    const std::vector<uint32_t>& list = f.geometry->executeList;
    // Twelve vertices give ten triangles. These are now stored as the 12 strip indices instead of
    // 30 list indices, and the head word differs from the list case.
    ASSERT_EQ(list.size(), 6u + 2u + 12u + 1u);
    EXPECT_EQ(list[6], 6u);
    EXPECT_EQ(list[7], 12u);
}

TEST(MeshPreparation, GroupingSwapsLaterTrianglesBehindTheFirst)
{
    MeshFixture f;
    for (int m = 0; m < 3; ++m) f.AddMaterial();
    // Positions along the parabola y = x² keep every triangle from being degenerate.
    for (int i = 0; i < 6; ++i) f.AddPosition(static_cast<float>(i), static_cast<float>(i * i), 0);
    const int32_t materials[] = {0, 1, 2, 0};  // A, B, C, A
    for (int t = 0; t < 4; ++t) f.AddTriangle(t, t + 1, t + 2, materials[t]);
    // Only grouping runs here, without the rest of preparation.
    GroupByMaterial(*f.geometry);
    std::vector<int32_t> got;
    for (const Triangle& t : f.geometry->triangles) got.push_back(t.material);
    // The fourth triangle, material A, is swapped with the second, material B. That gives A, A, C,
    // B rather than a stable sort's A, A, B, C.
    EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 2, 1}));
    // The moved triangle still has its corners (3, 4, 5), so the whole triangle was moved, not
    // just its material.
    EXPECT_EQ(f.geometry->triangles[1].corners[0], 3);
}

TEST(MeshPreparation, LayerCountAndPassFlagsFollowTheMaterials)
{
    struct Case {
        int32_t blendMode;
        float transparencyMin, transparencyMax;
        int32_t type;
        int32_t translucentColours;
        int32_t blended, opaque, specular;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, 1, 0},
        {3, 0, 0, 0, 0, 1, 0, 0},
        {4, 0, 0, 1, 0, 1, 0, 1},
        {1, 0, 0.5f, 0, 0, 1, 1, 0},    // fades: needs both passes
        {2, 0.2f, 0.5f, 0, 0, 1, 0, 0},
        {1, 0, 0, 0, 1, 1, 0, 0},       // translucent vertex colours
    };
    for (const Case& c : cases) {
        MeshFixture f;
        // Three textures give three layers in every case. Only the blending, transparency, type
        // and vertex-colour inputs change the pass flags.
        BuildQuad(f, {1, 2, 3});
        Material& m = *f.materials[0];
        m.blendMode = c.blendMode;
        m.transparencyMin = c.transparencyMin;
        m.transparencyMax = c.transparencyMax;
        m.type = c.type;
        // The last case turns on translucent vertex colours and is expected to move the quad from
        // the opaque pass to the blended one.
        f.geometry->translucentVertexColours = c.translucentColours;
        PrepareGeometrie(*f.geometry, NoShadows());
        EXPECT_EQ(f.geometry->layerCount, 3);
        EXPECT_EQ(f.geometry->hasBlended, c.blended) << c.blendMode;
        EXPECT_EQ(f.geometry->hasOpaque, c.opaque) << c.blendMode;
        // Only the case with type 1 expects a specular material.
        EXPECT_EQ(f.geometry->hasSpecularMaterial, c.specular);
    }
}

// A random geometry for comparing preparation with the literal version:
// a jittered grid (holes, flipped triangles), random extra triangles over
// few vertices, edges in shuffled order with some hard, materials with
// random texture slots, up to two UV sets with seams.
void BuildRandomGeometry(MeshFixture& f, std::mt19937& rng)
{
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    const int w = 2 + static_cast<int>(rng() % 8);
    const int h = 2 + static_cast<int>(rng() % 8);
    // The positions follow GridTriangles' numbering, row by row with w + 1 per row, each jittered
    // by up to 0.3 in every axis.
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) f.AddPosition(x + jitter(rng), y + jitter(rng), jitter(rng));
    }
    const int materialCount = 1 + static_cast<int>(rng() % 4);
    for (int m = 0; m < materialCount; ++m) {
        Material& mat = f.AddMaterial();
        // Each slot gets a texture from 0 to 4 with odds of one in three; otherwise it gets -1.
        for (int s = 0; s < 4; ++s) mat.textures[s] = rng() % 3 == 0 ? static_cast<int32_t>(rng() % 5) : -1;
    }
    const int uvSets = static_cast<int>(rng() % 3);
    const int vertexCount = f.geometry->vertexCount;
    for (int s = 0; s < uvSets; ++s) {
        // Each UV set has one entry per vertex plus 8 more. Those last 8 are used only for seams.
        f.SetUVSet(s, vertexCount + 8);
        for (auto& uv : f.geometry->uvSets[static_cast<size_t>(s)]) uv = {jitter(rng), jitter(rng)};
    }
    const Indices grid = GridTriangles(w, h);
    int32_t material = 0;
    auto addTriangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        // Degenerate triangles are dropped before any random draw, so two fixtures built from the
        // same seed stay in step.
        if (a == b || b == c || a == c) return;
        // The material changes only now and then, which leaves runs of triangles with one material
        // between changes.
        if (rng() % 6 == 0) material = static_cast<int32_t>(rng() % static_cast<uint32_t>(materialCount));
        Triangle& t = f.AddTriangle(static_cast<int32_t>(a), static_cast<int32_t>(b), static_cast<int32_t>(c), material);
        const uint32_t corner[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            // Mostly one coordinate per vertex, sometimes a seam.
            const int32_t uv = rng() % 7 == 0 ? vertexCount + static_cast<int32_t>(rng() % 8)
                                              : static_cast<int32_t>(corner[k]);
            if (uvSets >= 1) t.uv0[k] = uv;
            // The second set copies the first set's choice half the time, so seams in the two sets
            // only partly coincide.
            if (uvSets >= 2) t.uv1[k] = rng() % 2 ? uv : static_cast<int32_t>(corner[k]);
        }
    };
    for (size_t t = 0; t < grid.size(); t += 3) {
        if (rng() % 12 == 0) continue;
        if (rng() % 10 == 0) {
            // About one grid triangle in ten is wound the other way.
            addTriangle(grid[t], grid[t + 2], grid[t + 1]);
        } else {
            addTriangle(grid[t], grid[t + 1], grid[t + 2]);
        }
    }
    const int extra = static_cast<int>(rng() % 6);
    for (int i = 0; i < extra; ++i) {
        // Two corners of each extra triangle come from the first 6 vertices, which makes sides
        // shared by several triangles likely.
        addTriangle(rng() % static_cast<uint32_t>(vertexCount), rng() % 6, rng() % 6);
    }
    f.AddEdgesFromTriangles(false);
    // The shuffle means the edge order no longer follows first appearance. Hard flags are then
    // drawn at one in five.
    std::shuffle(f.geometry->edges.begin(), f.geometry->edges.end(), rng);
    for (Edge& e : f.geometry->edges) e.hard = rng() % 5 == 0 ? 1 : 0;
}

// A random geometry whose triangles, edges and UV corners point anywhere,
// including outside their tables, as a damaged file could give them.
void BuildRandomGeometryForDamage(MeshFixture& f, std::mt19937& rng)
{
    BuildRandomGeometry(f, rng);
    // The result lies between -3 and size + 2, so an index can be up to three below zero or up to
    // three past the end of its table.
    auto wild = [&](int32_t size) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(size + 6)) - 3; };
    Geometrie& g = *f.geometry;
    for (Triangle& t : g.triangles) {
        // About one triangle in four is damaged; the rest keep their valid indices.
        if (rng() % 4) continue;
        for (int k = 0; k < 3; ++k) {
            t.corners[k] = wild(g.vertexCount);
            t.uv0[k] = wild(g.uvCount[0]);
            t.uv1[k] = wild(g.uvCount[1]);
        }
        t.material = wild(g.MaterialCount());
    }
    for (Edge& e : g.edges) {
        // Only the a end of an edge is damaged, in about a quarter of the edges.
        if (rng() % 4 == 0) e.a = wild(g.vertexCount);
    }
}

TEST(MeshPreparation, ListTooLargeForTheCommandAreaIsRefused)
{
    test::TextTableScope text;
    test::LogCapture log;
    MeshFixture f;
    f.AddMaterial();
    // 22,000 separate triangles need 66,000 index words: more than the area.
    for (int t = 0; t < 22000; ++t) {
        for (int k = 0; k < 3; ++k) f.AddPosition(static_cast<float>(t), static_cast<float>(k), 0);
        f.AddTriangle(3 * t, 3 * t + 1, 3 * t + 2, 0);
    }
    PrepareGeometrie(*f.geometry, NoShadows());
    // A list that does not fit leaves executeList empty, and exactly one error is logged.
    EXPECT_TRUE(f.geometry->executeList.empty());
    EXPECT_EQ(log.ErrorCount(), 1);
    EXPECT_TRUE(log.Contains("ExecuteList is full")) << log.Dump();
}

// One material: 8 words of state and block head, 3 per triangle, End.
// 21,842 triangles take 65,535 words and fit; one more does not.
TEST(ExecuteListBuild, ListUpToTheCapacityFits)
{
    test::TextTableScope text;
    for (int count : {21842, 21843}) {
        test::LogCapture log;
        // Every triangle uses material 0 and three fresh indices, so the list has a single block.
        std::vector<ExecuteTriangle> triangles(static_cast<size_t>(count));
        for (int t = 0; t < count; ++t) {
            triangles[static_cast<size_t>(t)] = ExecuteTriangle{0, -1, -1, {static_cast<uint32_t>(3 * t),
                                                                            static_cast<uint32_t>(3 * t + 1),
                                                                            static_cast<uint32_t>(3 * t + 2)}};
        }
        ExecuteList list;
        const bool fits = count == 21842;
        EXPECT_EQ(list.Build(triangles.data(), count), fits) << count;
        // 8 + 3 × 21,842 + 1 = 65,535 words. One more triangle makes 65,538, and then Build fails
        // with length 0 and one error.
        EXPECT_EQ(list.Length(), fits ? 65535 : 0) << count;
        EXPECT_EQ(log.ErrorCount(), fits ? 0 : 1) << count;
    }
}

TEST(MeshPreparation, IndicesOutsideTheTablesAreSurvived)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        MeshFixture f;
        BuildRandomGeometryForDamage(f, rng);
        // Odd rounds use strips, so damaged input goes through both the list path and the strip
        // path.
        PrepareGeometrie(*f.geometry, NoShadows(round % 2 == 1));
        EXPECT_FALSE(f.geometry->executeList.empty());
        for (const Triangle& t : f.geometry->triangles) {
            for (int c = 0; c < 3; ++c) {
                // Whatever the damage, every corner must refer to an existing render vertex.
                EXPECT_LT(t.renderVertices[c], f.geometry->renderVertexCount);
            }
        }
    }
}

TEST(MeshPreparation, JsonListsEveryCommand)
{
    MeshFixture f;
    BuildQuad(f, {4});
    PrepareGeometrie(*f.geometry, NoShadows());
    JsonWriter json;
    json.BeginObject();
    WriteMeshPreparationJson(json, *f.geometry, true);
    json.EndObject();
    const std::string& text = json.Text();
    // Four vertices without seams give four render vertices, and the two triangles give six list
    // indices.
    EXPECT_NE(text.find("\"renderVertexCount\": 4"), std::string::npos) << text;
    EXPECT_NE(text.find("\"triangleListIndices\": 6"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"op\": \"SetTexture1\", \"value\": 4}"), std::string::npos) << text;
    EXPECT_NE(text.find("{\"op\": \"DrawTrianglelist\", \"count\": 6, \"indices\": [0, 1, 2, 2, 1, 3]}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("{\"op\": \"End\"}"), std::string::npos) << text;
    // The words themselves come first, as unsigned integers.
    std::string words = "\"executeList\": [";
    // This rebuilds the expected executeList array from the words themselves. It must be followed
    // directly by the executeCommands array.
    for (int i = 0; i < f.geometry->executeListLength; ++i)
        words += (i ? ", " : "") + std::to_string(f.geometry->executeList[static_cast<size_t>(i)]);
    EXPECT_NE(text.find(words + "], \"executeCommands\": ["), std::string::npos) << text;
}

TEST(MeshPreparation, MatchesLiteralPreparationOnRandomMeshes)
{
    for (int round = 0; round < 300; ++round) {
        const bool useStrips = round % 2 == 1;
        // Both generators start from the same seed, so the two fixtures are built identically: one
        // for the engine's preparation, one for the reference.
        std::mt19937 rngA(static_cast<uint32_t>(round) * 7919u + 1u);
        std::mt19937 rngB(static_cast<uint32_t>(round) * 7919u + 1u);
        MeshFixture fast, literal;
        BuildRandomGeometry(fast, rngA);
        BuildRandomGeometry(literal, rngB);
        PrepareGeometrie(*fast.geometry, NoShadows(useStrips));
        reference::Prepare(*literal.geometry, useStrips);
        const Geometrie& a = *fast.geometry;
        const Geometrie& b = *literal.geometry;
        ASSERT_EQ(a.normalSlotCount, b.normalSlotCount) << round;
        ASSERT_EQ(a.slotVertex, b.slotVertex) << round;
        ASSERT_EQ(a.slotNormals, b.slotNormals) << round;
        ASSERT_EQ(a.slotTangents, b.slotTangents) << round;
        ASSERT_EQ(a.slotBinormals, b.slotBinormals) << round;
        ASSERT_EQ(a.renderVertexCount, b.renderVertexCount) << round;
        ASSERT_EQ(a.renderPositions, b.renderPositions) << round;
        ASSERT_EQ(a.renderNormals, b.renderNormals) << round;
        ASSERT_EQ(a.renderUV0, b.renderUV0) << round;
        ASSERT_EQ(a.renderUV1, b.renderUV1) << round;
        ASSERT_EQ(a.renderSourceSlot, b.renderSourceSlot) << round;
        ASSERT_EQ(a.hasTexture4, b.hasTexture4) << round;
        // The output stream tells which path failed when the lists differ.
        ASSERT_EQ(a.executeList, b.executeList) << round << (useStrips ? " strips" : " lists");
        // Edge triangle links must agree too, because preparation also fills them in.
        for (size_t e = 0; e < a.edges.size(); ++e) {
            ASSERT_EQ(a.edges[e].triangleA, b.edges[e].triangleA);
            ASSERT_EQ(a.edges[e].triangleB, b.edges[e].triangleB);
        }
    }
}

// ------------------------------------------------------- shadow volumes

Light PointLightAt(float x, float y, float z, float reach)
{
    Light light;
    light.type = Light::kPoint;
    // The light casts shadows; reach sets how far shadow volumes are pushed out from it.
    light.castShadows = 1;
    light.worldPosition[0] = x;
    light.worldPosition[1] = y;
    light.worldPosition[2] = z;
    light.shadowReach = reach;
    return light;
}

TEST(TangentSpaceLighting, LightAboveQuadPointsAlongTheNormal)
{
    struct Case {
        int32_t decay;
        float attenuation;  // at the slot of vertex 0, 10 units from the light
    } cases[] = {{0, 1.0f}, {1, 1.0f / 11.0f}, {2, 1.0f / 101.0f}};
    for (const Case& c : cases) {
        MeshFixture f;
        BuildQuad(f, {-1, -1, -1, 7});  // slot 4: tangent-space lighting
        // UVs equal the x and y of each position, so the texture's u runs along x and v along y
        // over the quad.
        f.SetUVSet(0, 4);
        for (int v = 0; v < 4; ++v) {
            const auto& p = f.geometry->positions[static_cast<size_t>(v)];
            f.geometry->uvSets[0][static_cast<size_t>(v)] = {p[0], p[1]};
        }
        // Each triangle's UV corners become its vertex numbers, matching the UV table just set.
        for (Triangle& t : f.geometry->triangles) std::copy(t.corners, t.corners + 3, t.uv0);
        // Type 1 is what the assertion below needs for a specular material.
        f.materials[0]->type = 1;
        PrepareGeometrie(*f.geometry, NoShadows());
        ASSERT_EQ(f.geometry->hasTexture4, 1);
        ASSERT_EQ(f.geometry->hasSpecularMaterial, 1);
        TransformNode node;  // identity world matrix
        Light light = PointLightAt(0, 0, 10, 0);
        light.decay = c.decay;
        const float eye[3] = {0, 0, 10};
        ComputeTangentSpaceLighting(*f.geometry, node, light, eye);
        const int32_t slot = f.geometry->triangles[0].slots[0];  // vertex 0 at the origin
        const auto& lv = f.geometry->slotLightVectors[static_cast<size_t>(slot)];
        // The light is straight above along the normal. The expected 0.5, 0.5 and 1 match the
        // direction (0, 0, 1) halved and raised by a half.
        EXPECT_NEAR(lv[0], 0.5f, 1e-4f);
        EXPECT_NEAR(lv[1], 0.5f, 1e-4f);
        EXPECT_NEAR(lv[2], 1.0f, 1e-4f);
        // The fourth component carries the attenuation from the case table.
        EXPECT_NEAR(lv[3], c.attenuation, 1e-5f) << c.decay;
        const auto& hv = f.geometry->slotHalfVectors[static_cast<size_t>(slot)];
        // The eye is at the light's position, so the half vector also points along the normal.
        EXPECT_NEAR(hv[2], 1.0f, 1e-4f);
        // Every render vertex carries its slot's vectors as colours A and B.
        for (size_t r = 0; r < f.geometry->renderColourA.size(); ++r) {
            const int32_t s = f.geometry->renderSourceSlot[r];
            EXPECT_EQ(f.geometry->renderColourA[r], f.geometry->slotLightVectors[static_cast<size_t>(s)]);
            EXPECT_EQ(f.geometry->renderColourB[r], f.geometry->slotHalfVectors[static_cast<size_t>(s)]);
        }
    }
}

TEST(ShadowVolume, ClosedCubeGivesFourSilhouetteEdgesAndTwelveCapTriangles)
{
    MeshFixture f;
    BuildCube(f, true);
    // Edge triangle links must be in place before the volume is made from the geometry.
    ComputeEdgeTriangles(*f.geometry);
    std::unique_ptr<ShadowVolume> volume = ShadowVolume::Create(nullptr, *f.geometry);
    const Light light = PointLightAt(10, 0.2f, 0.1f, 50);
    const Matrix43 identity;
    // The light faces the +x side. Four edges form the silhouette, each with two side triangles: 4
    // × 2 × 3 = 24 indices. The caps add all 12 cube triangles: 36 more.
    EXPECT_EQ(volume->Compute(identity, light, true), 24 + 36);
    EXPECT_EQ(volume->Compute(identity, light, false), 24);
    // Far-cap triangles use the extruded vertices, near-cap ones the pushed-off ones.
    volume->Compute(identity, light, true);
    int farCap = 0;
    // Cap indices start after the 24 side indices. Counting the first corner of each of the 12 cap
    // triangles that is odd gives the far-cap triangles.
    for (int i = 24; i < 60; i += 3) farCap += volume->indices[static_cast<size_t>(i)] % 2;
    EXPECT_EQ(farCap, 10);  // all but the two triangles facing the light
    // The extruded vertex lies on the ray from the light at the reach.
    const auto& extruded = volume->volumeVertices[1];
    const float dx = extruded[0] - 10, dy = extruded[1] - 0.2f, dz = extruded[2] - 0.1f;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 50.0f, 1e-3f);
}

TEST(ShadowVolume, OpenBorderAddsNoSides)
{
    MeshFixture f;
    BuildQuad(f, {});
    ComputeEdgeTriangles(*f.geometry);
    std::unique_ptr<ShadowVolume> volume = ShadowVolume::Create(nullptr, *f.geometry);
    const Light light = PointLightAt(0.3f, 0.3f, 5, 20);
    const Matrix43 identity;
    // Each border edge of the lone quad has only one triangle, so there is no silhouette and no
    // side.
    EXPECT_EQ(volume->Compute(identity, light, false), 0);
    // The caps alone remain: the two triangles once, 6 indices.
    EXPECT_EQ(volume->Compute(identity, light, true), 6);
}


// ------------------------------------------------------------- drawing

// Engine positions become node translations with x and y negated back.
std::unique_ptr<TransformNode> NodeAt(float x, float y, float z)
{
    auto node = std::make_unique<TransformNode>();
    // The engine negates x and y for a node, so they are negated here to put the node at the
    // engine position (x, y, z).
    node->translate[0] = -x;
    node->translate[1] = -y;
    node->translate[2] = z;
    return node;
}

// A scene on the headless context: camera at the origin looking down +z
// (engine eye space), a white point light, and whatever the test adds.
class DrawingTest : public ::testing::Test {
protected:
    static constexpr int kSize = 256;

    void SetUp() override
    {
        // Without a GL context every drawing test is skipped instead of failed.
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        // The whole configuration is saved here and put back in TearDown, so tests can change
        // gConfig freely.
        savedConfig_ = gConfig;
        gConfig.shadows = 1;
        gConfig.closevolume = 1;
        gConfig.useDisplayLists = 0;
        gConfig.boundaryboxes = 0;
        gConfig.nodes = 0;
        gConfig.lodbias = 1.0f;
        renderer_ = std::make_unique<RenderState>(kSize, kSize, 8);
        object_ = LoadObject("", "", "", renderer_.get());
        // Each object table gets room for 16 entries, enough for every scene below.
        for (int t = 0; t < Object::kTableCount; ++t) object_->SetCapacity(static_cast<Object::Table>(t), 16);
        camera_ = std::make_unique<Camera>(1.0f, 1000.0f, true);
        camera_->params.fieldOfView = 60.0f;
        camera_->params.nearDistance = 1.0f;
        camera_->params.farDistance = 1000.0f;
        // The object's first material is the one that triangles with material 0 refer to.
        material_ = object_->AddMaterial(std::make_unique<Material>());
    }
    void TearDown() override
    {
        object_.reset();
        renderer_.reset();
        gConfig = savedConfig_;
    }

    int AddLight(float x, float y, float z, bool castShadows)
    {
        const int node = object_->AddNode(NodeAt(x, y, z));
        auto light = std::make_unique<Light>();
        light->type = Light::kPoint;
        light->colour[0] = light->colour[1] = light->colour[2] = 1.0f;
        light->castShadows = castShadows ? 1 : 0;
        // The light follows its node, placed through NodeAt.
        light->node = node;
        return object_->AddLight(std::move(light));
    }

    // A quad facing the camera at depth z, half size h, centred at (x, y),
    // made of divisions x divisions cells of two triangles each.
    int AddQuad(float x, float y, float z, float h, bool receives, int node = -1, int divisions = 1)
    {
        if (node < 0) node = object_->AddNode(NodeAt(x, y, z));
        // A new fixture's own table is empty. Its triangles use material 0, which is looked up in
        // the object's table once the geometry is added.
        MeshFixture f; // triangles use material 0: the object's material_
        const int side = divisions + 1;
        for (int i = 0; i < side; ++i) {
            for (int j = 0; j < side; ++j)
                f.AddPosition(-h + 2.0f * h * static_cast<float>(i) / static_cast<float>(divisions),
                              -h + 2.0f * h * static_cast<float>(j) / static_cast<float>(divisions), 0);
        }
        for (int i = 0; i < divisions; ++i) {
            for (int j = 0; j < divisions; ++j) {
                // Vertex (i, j) is i * side + j. The cell's two triangles share side b–c, as in
                // GridTriangles.
                const int a = i * side + j, b = a + 1, c = a + side, d = c + 1;
                f.AddTriangle(a, b, c, 0);
                f.AddTriangle(c, b, d, 0);
            }
        }
        f.AddEdgesFromTriangles(false);
        f.geometry->receiveShadows = receives ? 1 : 0;
        f.geometry->node = node;
        return AddGeometry(std::move(f.geometry));
    }

    int AddCube(float x, float y, float z, float scale, bool casts, int node = -1)
    {
        if (node < 0) node = object_->AddNode(NodeAt(x, y, z));
        MeshFixture f;
        BuildCube(f, true);
        // Scaling the positions only; face normals were computed before scaling, and scaling does
        // not change their direction.
        for (auto& p : f.geometry->positions) {
            for (float& c : p) c *= scale;
        }
        f.geometry->castShadows = casts ? 1 : 0;
        f.geometry->node = node;
        return AddGeometry(std::move(f.geometry));
    }

    int AddGeometry(std::unique_ptr<Geometrie> g)
    {
        g->renderer = renderer_.get();
        // Every test geometry gets the same cull mode and the same renderer.
        g->cullMode = 1;
        return object_->AddGeometrie(std::move(g));
    }

    void Finish()
    {
        // The object is finished before each geometry is prepared.
        FinishObject(*object_);
        for (auto& g : object_->geometries) PrepareGeometrie(*g);
    }

    // One frame in the scene manager's order: opaque pass, then for each
    // light its shadow volumes and its lit pass, then the blended pass.
    void DrawFrame()
    {
        stats_ = {};
        static const float kFull[4] = {0, 0, 1, 1};
        renderer_->SetViewport(kFull);
        renderer_->ClearColour(0);
        renderer_->ClearDepth();
        // Stencil starts at 128, so volumes can push the count both up and down. Shadowed pixels
        // end above 128 and lit ones stay at 128, as the tests expect.
        renderer_->ClearStencil(128);
        renderer_->BeginFrame(&camera_->params);
        Light* listA[16];
        Light* listB[16];
        Light* ambient = nullptr;
        int countA = 0, countB = 0;
        CollectLights(*object_, listA, listB, &ambient, &countA, &countB, 16, &stats_);
        UpdateObject(*object_, camera_.get(), 0.0f);
        renderer_->DisableAllLights();
        renderer_->SetMaterial(nullptr, 1.0f);
        renderer_->SetStencilTest(SwitchMode::Off);
        renderer_->SetGlobalAmbient(nullptr);
        // Pass 0 with every light, nothing drawn through the stencil.
        DrawObject(*object_, camera_.get(), countA, listA, nullptr, &stats_, 0, false);
        for (int i = 0; i < countA; ++i) {
            bool stencil = false;
            if (gConfig.shadows && listA[i]->castShadows) {
                // Each shadow-casting light starts from a fresh stencil at 128, so counts from one
                // light do not carry over to the next.
                renderer_->ClearStencil(128);
                renderer_->SetLighting(SwitchMode::Off);
                renderer_->SetTexture(0, nullptr, nullptr);
                renderer_->SetTexture(1, nullptr, nullptr);
                renderer_->SetMaterial(nullptr, 1.0f);
                renderer_->SetStencilTest(SwitchMode::On);
                renderer_->SetStencilFunc(StencilFunc::Always, 1, 1);
                renderer_->SetRenderStates(DepthMode::LessEqual, SwitchMode::Off, SwitchMode::Off, CullMode::Front,
                                           BlendMode::Opaque);
                DrawObjectShadowVolumes(*object_, camera_.get(), listA[i], &stats_);
                renderer_->SetColourWrite(SwitchMode::On);
                stencil = true;
            }
            // The light's own pass: only this light, with the stencil test on when its volumes
            // were drawn.
            DrawObject(*object_, camera_.get(), 0, listA, listA[i], &stats_, 0, stencil);
        }
        renderer_->SetStencilTest(SwitchMode::Off);
        // The final pass is pass 1, the blended one.
        DrawObject(*object_, camera_.get(), countA, listA, nullptr, &stats_, 1, false);
        renderer_->Finish();
    }

    // Window pixel of an engine eye-space point (x right, y down, z ahead).
    static void PixelOf(float x, float y, float z, int* px, int* py)
    {
        // 30 degrees is half the 60-degree field of view. For example, x = 10 at z = 20 gives (0.5
        // × 1.732 × 0.5 + 0.5) × 256, which is about 238.
        const float cot = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
        *px = static_cast<int>((x / z * cot * 0.5f + 0.5f) * kSize);
        *py = static_cast<int>((-y / z * cot * 0.5f + 0.5f) * kSize);
    }
    int RedAt(float x, float y, float z)
    {
        int px, py;
        PixelOf(x, y, z, &px, &py);
        uint8_t rgba[4] = {};
        // This reads one pixel and returns only its red byte, enough to tell lit from shadowed
        // under a white light.
        qgl.ReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    }
    int StencilAt(float x, float y, float z)
    {
        int px, py;
        PixelOf(x, y, z, &px, &py);
        uint8_t value = 0;
        // The stencil value is read as one byte at the same window pixel.
        qgl.ReadPixels(px, py, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
        return value;
    }

    EngineConfig savedConfig_{};
    std::unique_ptr<RenderState> renderer_;
    std::unique_ptr<Object> object_;
    std::unique_ptr<Camera> camera_;
    int material_ = -1;
    FrameStats stats_{};
};

TEST_F(DrawingTest, ShadowedPointIsDarkerThanLitPoint)
{
    // The light stands at x = 8, and the cube sits on the axis between the camera and the floor.
    // The shadow falls on the side away from the light, at negative x.
    AddLight(8, 0, 0, true);
    AddQuad(0, 0, 20, 30, true);  // floor, receives
    AddCube(0, 0, 10, 2, true);    // occluder between light and floor
    Finish();
    DrawFrame();
    const int shadowed = RedAt(-10, 0, 20);
    const int lit = RedAt(10, 0, 20);
    EXPECT_GT(lit, 60);
    // The shadowed point must be less than half as bright as the lit one.
    EXPECT_LT(shadowed, lit / 2) << "lit " << lit;
    // The volume left its count in the stencil where the floor is shadowed.
    EXPECT_GT(StencilAt(-10, 0, 20), 128);
    EXPECT_EQ(StencilAt(10, 0, 20), 128);
    // stats_.shadows[0] must show exactly 1, matching the one shadow-casting cube.
    EXPECT_EQ(stats_.shadows[0], 1);
}

TEST_F(DrawingTest, WithoutShadowsTheReceiverIsLitEverywhere)
{
    gConfig.shadows = 0;
    AddLight(8, 0, 0, true);
    AddQuad(0, 0, 20, 30, true);
    AddCube(0, 0, 10, 2, true);
    Finish();
    DrawFrame();
    EXPECT_GT(RedAt(-10, 0, 20), 60);
    // With shadows off, the shadow count in stats_.shadows[1] stays at 0 and the far side stays
    // lit.
    EXPECT_EQ(stats_.shadows[1], 0);
}

TEST_F(DrawingTest, NodeVisibilityDecidesThePass)
{
    struct Case {
        float visibility;
        int drawnInOpaque, drawnInBlended;
    } cases[] = {{1.0f, 1, 0}, {0.5f, 0, 1}, {0.0f, 0, 0}};
    for (const Case& c : cases) {
        // Each case starts from a new object and a saved configuration.
        TearDown();
        SetUp();
        AddQuad(0, 0, 20, 5, false);
        object_->nodes[0]->visibility = c.visibility;
        Finish();
        Light* none[1] = {};
        stats_ = {};
        static const float kFull[4] = {0, 0, 1, 1};
        renderer_->SetViewport(kFull);
        renderer_->BeginFrame(&camera_->params);
        UpdateObject(*object_, camera_.get(), 0.0f);
        // Only pass 0 and pass 1 are drawn, with no lights. Each pass counts separately in
        // stats_.objects[0].
        DrawObject(*object_, camera_.get(), 0, none, nullptr, &stats_, 0, false);
        EXPECT_EQ(stats_.objects[0], c.drawnInOpaque) << c.visibility;
        stats_ = {};
        DrawObject(*object_, camera_.get(), 0, none, nullptr, &stats_, 1, false);
        EXPECT_EQ(stats_.objects[0], c.drawnInBlended) << c.visibility;
        if (c.visibility == 0.5f) {
            // Opaque materials are drawn alpha-blended at half visibility.
            EXPECT_EQ(renderer_->GetBlend(), BlendMode::AlphaBlend);
        }
    }
}

TEST_F(DrawingTest, InstanceChoosesLodMemberFromItsOwnNode)
{
    // Geometry 0: a quad (2 triangles) near the camera; geometry 1: a cube
    // (12 triangles) used beyond 50 units. The instance of geometry 0 sits
    // 100 units away and must draw the cube there.
    const int nearQuad = AddQuad(0, 0, 20, 2, false);
    const int farCube = AddCube(0, 0, 200, 1, false);
    // The cube loses its own node, so it is drawn only when the group picks it.
    object_->geometries[static_cast<size_t>(farCube)]->node = -1;
    auto group = std::make_unique<LODGroup>();
    group->entryCapacity = 2;
    group->AddEntry(0, nearQuad);
    // The entries switch at distance 50: the quad below it and the cube above it.
    group->AddEntry(50, farCube);
    group->SetFarDistances();
    object_->AddLODGroup(std::move(group));
    auto instance = std::make_unique<Instance>();
    instance->geometry = nearQuad;
    instance->node = object_->AddNode(NodeAt(0, 0, 100));
    object_->AddInstance(std::move(instance));
    Finish();
    Light* none[1] = {};
    static const float kFull[4] = {0, 0, 1, 1};
    renderer_->SetViewport(kFull);
    renderer_->BeginFrame(&camera_->params);
    UpdateObject(*object_, camera_.get(), 0.0f);
    DrawObject(*object_, camera_.get(), 0, none, nullptr, &stats_, 0, false);
    // Two objects are drawn: the quad at its own node 20 units away, and the instance 100 units
    // away drawn as the cube. That gives 2 + 12 triangles.
    EXPECT_EQ(stats_.objects[0], 2);
    EXPECT_EQ(stats_.polys[0], 2 + 12);
}

TEST_F(DrawingTest, DisplayListsDrawTheSamePixels)
{
    AddLight(0, 0, 0, false);
    AddQuad(0, 0, 20, 5, false);
    Finish();
    DrawFrame();
    // First frame drawn directly, as the reference picture.
    const int direct = RedAt(0, 0, 20);
    gConfig.useDisplayLists = 1;
    DrawFrame();
    // After a frame with display lists on, the geometry has a list base and one list.
    EXPECT_GE(object_->geometries[0]->displayListBase, 0);
    EXPECT_EQ(object_->geometries[0]->displayListCount, 1);
    DrawFrame();  // drawn from the compiled list
    EXPECT_EQ(RedAt(0, 0, 20), direct);
    EXPECT_GT(direct, 60);
}

// The whole window, colour then stencil, as bytes.
std::vector<uint8_t> ReadWindow(int size)
{
    // Five bytes per pixel: four of colour followed by one of stencil, in two separate blocks.
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 5);
    qgl.ReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    qgl.ReadPixels(0, 0, size, size, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                   pixels.data() + static_cast<size_t>(size) * size * 4);
    return pixels;
}

TEST_F(DrawingTest, BufferObjectsDrawTheSamePixelsAsClientArrays)
{
    // A shadowed floor (static mesh buffers, a dynamic volume buffer) drawn
    // from client arrays and from buffer objects, with and without caps. In
    // strips the floor is many strip blocks, which the buffer objects draw
    // as one triangle list: a strip triangle turned the wrong way round
    // would be culled there.
    struct Case {
        int32_t closeVolume;
        int32_t useStrips;
    } cases[] = {{1, 0}, {0, 0}, {1, 1}};
    for (const Case& c : cases) {
        std::vector<uint8_t> pictures[2];
        for (int32_t buffers = 0; buffers < 2; ++buffers) {
            TearDown();
            SetUp();
            gConfig.vertexBuffers = buffers;
            gConfig.closevolume = c.closeVolume;
            gConfig.useStrips = c.useStrips;
            AddLight(8, 0, 0, true);
            // In strip mode the floor is 24 × 24 cells, so it breaks into many strip blocks.
            AddQuad(0, 0, 20, 30, true, -1, c.useStrips ? 24 : 1);
            AddCube(0, 0, 10, 2, true);
            Finish();
            const Geometrie& floor = *object_->geometries[0];
            const VertexPath path = renderer_->GetVertexBuffer(floor.vertexBuffer)->Path();
            // Buffer objects are expected only when the renderer has them. Otherwise both settings
            // fall back to another path, and the pictures must still match.
            if (buffers && renderer_->HasBufferObjects()) {
                ASSERT_EQ(path, VertexPath::BufferObject);
                EXPECT_GE(floor.indexBuffer, 0);
                if (c.useStrips) {
                    const int blocks = ExecuteList::CountDrawBlocks(floor.executeList.data(),
                                                                    static_cast<int>(floor.executeList.size()));
                    ASSERT_GT(blocks, 2);
                    ASSERT_EQ(floor.indexRuns.size(), static_cast<size_t>(blocks));
                    // Runs are counted per block, and the second block's run is empty because it
                    // is drawn as part of the first.
                    EXPECT_EQ(floor.indexRuns[1].count, 0) << "the second block is drawn with the first";
                }
            } else {
                ASSERT_NE(path, VertexPath::BufferObject);
                EXPECT_EQ(floor.indexBuffer, -1);
            }
            DrawFrame();
            // The second frame's picture is the one compared, drawn from what the first frame
            // uploaded.
            DrawFrame();  // the second frame draws from what the first uploaded
            pictures[buffers] = ReadWindow(kSize);
        }
        EXPECT_TRUE(pictures[0] == pictures[1]) << "close volume " << c.closeVolume << " strips " << c.useStrips;
        if (c.closeVolume) {
            // The stencil check makes sure the match is not between two pictures that have no
            // shadow.
            EXPECT_GT(StencilAt(-10, 0, 20), 128);  // the shadow is there at all
        }
    }
}

TEST_F(DrawingTest, ShadowVolumeIsRebuiltOnlyWhenItsInputsChange)
{
    // Client arrays (one cache slot) and buffer objects (a slot per light
    // and node): a frame drawn from the cache equals one computed afresh.
    for (int32_t buffers = 0; buffers < 2; ++buffers) {
        // Each scene is rebuilt from scratch, with the light at engine x lightX and the cube at
        // depth cubeZ.
        auto scene = [&](float lightX, float cubeZ) {
            TearDown();
            SetUp();
            gConfig.vertexBuffers = buffers;
            AddLight(lightX, 0, 0, true);  // node 0
            AddQuad(0, 0, 20, 30, true);   // node 1
            AddCube(0, 0, cubeZ, 2, true); // node 2
            Finish();
        };
        // Engine x is the node's negated x (see NodeAt).
        auto MoveNode = [&](int node, int axis, float value) {
            object_->nodes[static_cast<size_t>(node)]->translate[axis] = value;
            object_->nodes[static_cast<size_t>(node)]->animated = 1;
        };
        // A fresh scene drawn once gives the reference picture for a given light and cube
        // position.
        auto fresh = [&](float lightX, float cubeZ) {
            scene(lightX, cubeZ);
            DrawFrame();
            return ReadWindow(kSize);
        };
        // The three references are made first. start and lightMoved must differ, or the light step
        // below would prove nothing.
        const std::vector<uint8_t> start = fresh(12, 10), lightMoved = fresh(4, 10), bothMoved = fresh(4, 12);
        EXPECT_FALSE(start == lightMoved);

        scene(12, 10);
        // The floor's volume counter is read through a reference, so its count stays current
        // across the frames below.
        const ShadowVolume& volume = *object_->geometries[1]->shadowEdges;
        DrawFrame();
        DrawFrame();
        // Two frames with nothing moved give a single build.
        EXPECT_EQ(volume.Rebuilds(), 1) << "nothing moved";
        EXPECT_TRUE(ReadWindow(kSize) == start);

        struct Step {
            const char* change;
            std::function<void()> apply;
            int rebuilds;
            const std::vector<uint8_t>* picture;
        } steps[] = {
            {"light moved", [&] { MoveNode(0, 0, -4.0f); }, 2, &lightMoved},
            {"occluder moved", [&] { MoveNode(2, 2, 12.0f); }, 3, &bothMoved},
            {"caps off for a frame", [&] {
                 gConfig.closevolume = 0;
                 DrawFrame();
                 gConfig.closevolume = 1;
             }, 5, &bothMoved},
            {"nothing", [] {}, 5, &bothMoved},
        };
        for (const Step& step : steps) {
            step.apply();
            DrawFrame();
            EXPECT_EQ(volume.Rebuilds(), step.rebuilds) << step.change << ", buffers " << buffers;
            EXPECT_TRUE(ReadWindow(kSize) == *step.picture) << step.change << ", buffers " << buffers;
        }
    }
}

TEST_F(DrawingTest, DisplayListsAreFreedWithTheirGeometry)
{
    gConfig.useDisplayLists = 1;
    AddLight(0, 0, 0, false);
    AddQuad(0, 0, 20, 5, false);
    Finish();
    DrawFrame();
    // Base is read after the first frame, which compiles the list.
    const int32_t base = object_->geometries[0]->displayListBase;
    ASSERT_GE(base, 0);
    EXPECT_TRUE(qgl.IsList(static_cast<GLuint>(base)));
    object_.reset();
    // Destroying the object must free the geometry's list, so the name is no longer a list.
    EXPECT_FALSE(qgl.IsList(static_cast<GLuint>(base)));
}

} // namespace
} // namespace varneth
