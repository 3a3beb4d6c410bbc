/*
 * Builds the bytes of a small object file by writing chunks through one ObjectWriter in a fixed
 * order: the header, one material, one node, one geometry holding one square, then the end chunk.
 * Each list is preceded by its count, and the count always matches the entries written after it,
 * so a reader can walk every chunk. The square's size and depth come from the two arguments, and
 * everything else is constant.
 */
#include "support/square_object.h"

#include "object/object_writer.h"

namespace varneth::test {

std::vector<uint8_t> SquareObjectFile(float half, float depth)
{
    ObjectWriter w;
    w.Header();
    w.Chunk("MATL");
    w.I32(1);
    w.Name("white");
    w.I32(0);                              // type
    w.F32(1);                              // diffuse
    w.F32(0);                              // transparency
    for (int k = 0; k < 3; ++k) w.F32(0);  // ambient
    w.I32(0);                              // blend hint
    w.I32(0);                              // no textures
    w.I32(-1);                             // texture4
    for (int k = 0; k < 3; ++k) w.F32(1);  // colour
    w.I32(0);                              // curves
    w.Chunk("NODE");
    w.I32(1);
    w.Name("root");
    w.I32(-1);
    w.I32(0);                                                 // transform
    // The nine floats are translate, rotate and scale in threes; only i >= 6 writes 1, so the
    // scale is (1, 1, 1) and the node is the identity transform.
    for (int i = 0; i < 9; ++i) w.F32(i >= 6 ? 1.0f : 0.0f);  // translate, rotate, scale
    w.F32(1);                                                 // visibility
    for (int i = 0; i < 6; ++i) w.F32(0);                     // pivots
    w.I32(0);                                                 // curves
    w.Chunk("GEOM");
    w.I32(1);
    w.Name("square");
    w.I32(0);  // node
    w.I32(1);
    w.I32(1);
    w.F32(-1);  // clip range of the camera
    w.F32(-1);
    for (int k = 0; k < 3; ++k) w.F32(-1);  // no fog colour of its own
    // All four corners lie at z = depth and form a square 2 x half across, so half = 1 spans -1 to
    // 1 on both axes.
    const float corners[4][3] = {{-half, -half, depth}, {half, -half, depth}, {half, half, depth}, {-half, half, depth}};
    w.I32(4);
    for (const auto& c : corners) {
        // Each vertex is written as its position, then a 1, then three zeros.
        for (float f : {c[0], c[1], c[2], 1.0f, 0.0f, 0.0f, 0.0f}) w.F32(f);
    }
    w.I32(0);  // UV sets
    w.I32(0);  // edges
    // The first two triangles cover the square with one winding and the last two cover the same
    // corners with the reverse winding, so the square has a face on each side.
    const int32_t triangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    w.I32(4);
    for (int t = 0; t < 4; ++t) {
        for (int32_t c : triangles[t]) w.I32(c);
        // The triangle's vector is (0, 0, -1) for the first pair (t < 2) and (0, 0, 1) for the
        // reversed pair.
        for (float f : {0.0f, 0.0f, t < 2 ? -1.0f : 1.0f}) w.F32(f);
        w.I32(0);
    }
    w.Chunk("ENDF");
    return w.Bytes();
}

} // namespace varneth::test
