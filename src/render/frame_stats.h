#pragma once
// FrameStats: the renderer's counters of one frame. The scene manager zeroes
// them at the frame's start; the drawing code fills them while the scene is
// drawn and the statistics overlay prints them.

#include <cstdint>

namespace varneth {

// Counters of one frame, zeroed at its start and filled while the scene is
// drawn. Pairs are (drawn, considered) and print as "%d of %d".
struct FrameStats {
    int32_t lights;
    int32_t nodes[2];
    int32_t objects[2];
    int32_t polys[2];
    int32_t materials[2];
    int32_t textures[2];
    int32_t shadows[2];
};

} // namespace varneth
