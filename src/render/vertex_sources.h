#pragma once
// VertexSources: where the per-vertex attributes of one vertex buffer fill
// or update come from, one pointer per attribute in the fixed attribute
// order of VertexAttribute (null: absent).

#include <cstdint>

namespace varneth {

// The ten per-vertex attributes of a vertex buffer, in block order.
enum VertexAttribute : int32_t {
    kAttribPosition = 0,  // 3 floats
    kAttribColour,        // 4 floats
    kAttribSecondary,     // 3 floats
    kAttribNormal,        // 3 floats
    kAttribWeight,        // 1 float
    kAttribFogCoord,      // 1 float
    kAttribTexCoord0,     // 2 floats each
    kAttribTexCoord1,
    kAttribTexCoord2,
    kAttribTexCoord3,
    kAttribCount
};

// Sources of one fill or update: one pointer per attribute, null = absent.
struct VertexSources {
    const float* data[kAttribCount] = {};
};

} // namespace varneth
