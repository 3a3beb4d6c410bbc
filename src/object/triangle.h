#pragma once
// Triangle: one face of a Geometrie, 25 words. The loader fills corners, UV
// corners, material and face normal; mesh preparation fills the normal slots,
// render vertices and the tangent frame.

#include <cstdint>

namespace varneth {

struct Triangle {
    int32_t corners[3] = {-1, -1, -1};        // position indices
    int32_t slots[3] = {-1, -1, -1};          // normal slot per corner
    int32_t uv0[3] = {-1, -1, -1};            // UV set 0 coordinate per corner
    int32_t uv1[3] = {-1, -1, -1};            // UV set 1 coordinate per corner
    int32_t renderVertices[3] = {-1, -1, -1}; // render vertex per corner
    int32_t material = -1;
    float normal[3] = {};   // unit face normal, engine frame
    float tangent[3] = {};
    float binormal[3] = {};
};

} // namespace varneth
