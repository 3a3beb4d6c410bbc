#pragma once
// Instance: a geometry drawn once more at another node.

#include <cstdint>

namespace varneth {

struct Instance {
    int32_t geometry = -1;
    int32_t node = -1;
    int32_t lodGroup = -1; // set after loading when a LOD group holds the geometry
};

} // namespace varneth
