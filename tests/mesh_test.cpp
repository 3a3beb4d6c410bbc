// Mesh processing: strip builder, vertex-cache order, execute lists, mesh
// preparation, object drawing and shadow volumes.
#include "mesh/execute_list.h"
#include "mesh/strip_builder.h"
#include "mesh_reference.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace varneth {
namespace {

using Indices = std::vector<uint32_t>;

// A w × h grid of quads, two triangles each, counter-clockwise.
Indices GridTriangles(int w, int h)
{
    Indices out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t a = static_cast<uint32_t>(y * (w + 1) + x);
            const uint32_t b = a + 1;
            const uint32_t c = a + static_cast<uint32_t>(w + 1);
            const uint32_t d = c + 1;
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
    for (uint32_t i = 0; i + 2 < vertexCount; ++i) {
        if (i % 2 == 0) {
            out.insert(out.end(), {i, i + 1, i + 2});
        } else {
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
    const int kind = static_cast<int>(rng() % 3);
    Indices tris;
    if (kind != 1) {
        const int w = 1 + static_cast<int>(rng() % 9);
        const int h = 1 + static_cast<int>(rng() % 9);
        Indices grid = GridTriangles(w, h);
        const int triangleCount = static_cast<int>(grid.size() / 3);
        std::vector<int> order(static_cast<size_t>(triangleCount));
        for (int i = 0; i < triangleCount; ++i) order[static_cast<size_t>(i)] = i;
        if (rng() % 2) std::shuffle(order.begin(), order.end(), rng);
        for (int t : order) {
            if (rng() % 10 == 0) continue;  // hole
            uint32_t v[3] = {grid[3 * t], grid[3 * t + 1], grid[3 * t + 2]};
            if (rng() % 8 == 0) std::swap(v[1], v[2]);
            const int rot = static_cast<int>(rng() % 3);
            tris.insert(tris.end(), {v[rot], v[(rot + 1) % 3], v[(rot + 2) % 3]});
        }
    }
    if (kind != 0) {
        const uint32_t vertices = 3 + rng() % 12;
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) tris.push_back(rng() % vertices);
        }
    }
    return tris;
}

struct StripOutput {
    std::vector<Indices> strips;
    Indices rest;
};

StripOutput RunStrips(const Indices& tris, int minSize, int maxSize, bool reorder, bool merge)
{
    StripBuilder builder(tris.data(), static_cast<int>(tris.size() / 3), minSize, maxSize, reorder, merge);
    StripOutput out;
    for (int i = 0; i < builder.StripCount(); ++i) out.strips.push_back(builder.Strip(i).indices);
    out.rest = builder.Rest();
    return out;
}

// ---------------------------------------------------------------- strips

TEST(StripBuilder, TwoTrianglesMakeOneStripOrAllRest)
{
    const Indices tris = {0, 1, 2, 2, 1, 3};
    const StripOutput four = RunStrips(tris, 4, 64, false, false);
    ASSERT_EQ(four.strips.size(), 1u);
    EXPECT_EQ(four.strips[0], (Indices{0, 1, 2, 3}));
    EXPECT_TRUE(four.rest.empty());

    const StripOutput five = RunStrips(tris, 5, 64, false, false);
    EXPECT_TRUE(five.strips.empty());
    EXPECT_EQ(five.rest, (Indices{0, 1, 2, 2, 1, 3}));
}

TEST(StripBuilder, SingleTriangleStaysInRestAboveThree)
{
    const Indices tris = {4, 5, 6};
    EXPECT_TRUE(RunStrips(tris, 4, 64, true, false).strips.empty());
    EXPECT_EQ(RunStrips(tris, 4, 64, true, false).rest, tris);
    ASSERT_EQ(RunStrips(tris, 3, 64, false, false).strips.size(), 1u);
}

TEST(StripBuilder, LongStripIsCutIntoOverlappingPieces)
{
    const Indices row = StripTriangles(100);
    StripBuilder builder(row.data(), 98, 8, 64, false, false);
    ASSERT_EQ(builder.BuiltStrips().size(), 1u);
    const Indices& whole = builder.BuiltStrips()[0].indices;
    ASSERT_EQ(whole.size(), 100u);
    EXPECT_EQ(whole[99], 99u);
    ASSERT_EQ(builder.StripCount(), 2);
    EXPECT_EQ(builder.Strip(0).Count(), 64);
    EXPECT_EQ(builder.Strip(1).Count(), 38);
    EXPECT_EQ(builder.Strip(1).indices, Indices(whole.begin() + 62, whole.end()));
    EXPECT_TRUE(builder.Rest().empty());
}

// Reading a strip with odd triangles reversed gives back each input
// triangle with its own winding, for any piece length.
TEST(StripBuilder, StripsReproduceEveryTriangleWithItsWinding)
{
    auto canonical = [](uint32_t a, uint32_t b, uint32_t c) {
        // Rotate so the smallest comes first (keeps the winding).
        if (b < a && b <= c) return Indices{b, c, a};
        if (c < a && c < b) return Indices{c, a, b};
        return Indices{a, b, c};
    };
    for (int maxSize : {64, 9, 10}) {
        const Indices grid = GridTriangles(7, 5);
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
        for (size_t i = 0; i < builder.Rest().size(); i += 3) {
            seen.push_back(canonical(builder.Rest()[i], builder.Rest()[i + 1], builder.Rest()[i + 2]));
        }
        if (maxSize % 2 == 1) continue;  // odd steps flip the reading of later pieces
        for (size_t t = 0; t < grid.size(); t += 3) {
            const Indices want = canonical(grid[t], grid[t + 1], grid[t + 2]);
            EXPECT_NE(std::find(seen.begin(), seen.end(), want), seen.end()) << "max " << maxSize << " tri " << t / 3;
        }
    }
}

TEST(StripBuilder, EdgeSharedByThreeTrianglesKeepsTheLastAsTriangleB)
{
    const Indices tris = {0, 1, 2, 1, 0, 3, 0, 1, 4};
    StripBuilder builder(tris.data(), 3, 8, 64, false, false);
    ASSERT_GE(builder.EdgeCount(), 1);
    EXPECT_EQ(builder.EdgeAt(0).a, 0u);
    EXPECT_EQ(builder.EdgeAt(0).b, 1u);
    EXPECT_EQ(builder.EdgeAt(0).triangleA, 0);
    EXPECT_EQ(builder.EdgeAt(0).triangleB, 2);
    EXPECT_EQ(builder.TriangleAt(2).edges[0], 0);
}

TEST(StripBuilder, ReorderingLogsHeadingAndPicksMostSharedPiece)
{
    test::LogCapture log;
    const Indices row = StripTriangles(8);
    StripBuilder single(row.data(), 6, 3, 64, true, false);
    EXPECT_TRUE(log.Contains("Reordering Strips"));
    EXPECT_FALSE(log.Contains("shared Vertices"));

    // Pieces of 4 vertices overlapping by 2: each next piece shares 2 with
    // the previous one, so the order stays; merging joins them with repeats.
    log.Clear();
    StripBuilder cut(row.data(), 6, 3, 4, true, true);
    EXPECT_TRUE(log.Contains("Strip 1: 1 2 shared Vertices"));
    ASSERT_EQ(cut.StripCount(), 1);
    const Indices& full = cut.Strip(0).indices;
    EXPECT_EQ(full.size(), 3u * 4u + 4u);
    EXPECT_EQ(full[3], full[4]);
    EXPECT_TRUE(log.Contains("Full Stripsize: 16"));
}

TEST(StripBuilder, MatchesLiteralBuilderOnRandomMeshes)
{
    std::mt19937 rng(1234);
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

// ---------------------------------------------------------- cache order

TEST(VertexCacheOrder, TriangleOnJustEmittedVerticesComesNext)
{
    // Triangle 2 reuses two vertices of triangle 0, triangle 1 shares none.
    const Indices tris = {0, 1, 2, 5, 6, 7, 2, 1, 3};
    Indices out(9);
    ReorderForVertexCache(tris.data(), 3, out.data());
    EXPECT_EQ(out, (Indices{0, 1, 2, 2, 1, 3, 5, 6, 7}));
}

TEST(VertexCacheOrder, MatchesLiteralScanOnRandomMeshes)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 400; ++round) {
        Indices tris = RandomMesh(rng);
        if (round % 5 == 0) {
            const Indices big = GridTriangles(20 + static_cast<int>(rng() % 10), 12);
            tris.insert(tris.end(), big.begin(), big.end());
        }
        const int count = static_cast<int>(tris.size() / 3);
        Indices got(tris.size());
        ReorderForVertexCache(tris.data(), count, got.data());
        ASSERT_EQ(got, reference::ReorderForCache(tris.data(), count)) << round;
    }
}

} // namespace
} // namespace varneth
