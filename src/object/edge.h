#pragma once
// Edge: one mesh edge between two vertices with the two triangles that share
// it (filled by mesh preparation) and whether it breaks smoothing.

#include <cstdint>

namespace varneth {

struct Edge {
    int32_t a = -1, b = -1;                 // vertex indices
    int32_t triangleA = -1, triangleB = -1; // triangles with side a->b / b->a
    int32_t hard = 0;                       // 1: normals are not shared across it
};

} // namespace varneth
