#pragma once
// FrameStats: the renderer's counters of one frame. The scene manager zeroes
// them at the frame's start; the drawing code fills them while the scene is
// drawn and the statistics overlay prints them, each with what it counts.

#include <cstdint>

namespace varneth {

// Counters of one frame, zeroed at its start and filled while the scene is
// drawn. The drawing passes (opaque, one per light, blended) each count, so
// a geometry lit by two lights counts in four passes.
struct FrameStats {
    int32_t lights;        // lights that light geometry this frame
    int32_t nodes[2];      // scene-graph nodes of the scene's objects (both the same)
    int32_t objects[2];    // geometry draws: passed the view test, and tested
    int32_t polys[2];      // triangles: of those draws (with the terrain's), and of all tested
    int32_t materials[2];  // material changes made, and materials the scene's objects hold
    int32_t textures[2];   // texture binds made, and textures the scene's objects hold
    int32_t shadows[2];    // shadow volumes drawn, and considered
};

} // namespace varneth
