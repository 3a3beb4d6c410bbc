#pragma once
// TexturePlacement: how texture coordinates of one texture are generated
// and moved. A plain record: the texture owns one, the animation code
// evaluates it (curves, camera) into textureMatrix, and RenderState reads
// kind, textureLodBias and textureMatrix when the texture is bound.

#include <cstdint>

namespace varneth {

struct TexturePlacement {
    static constexpr int kChannelCount = 8;
    static constexpr uint32_t kNoCurve = 0xFFFFFFFFu;

    // The texgen mode: 0 none, 1 sphere map, 2 environment (reflection map).
    uint32_t kind = 0;
    float textureLodBias = 0.0f;
    int32_t animated = 0;
    int32_t overridden = 0;
    float time = 0.0f;  // animation frames; also drives animated texture frames
    // frameOffsetU, frameOffsetV, frameRotation (degrees), repeatU, repeatV,
    // offsetU, offsetV, rotation (degrees).
    float values[kChannelCount] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    uint32_t curves[kChannelCount] = {kNoCurve, kNoCurve, kNoCurve, kNoCurve,
                                      kNoCurve, kNoCurve, kNoCurve, kNoCurve};
    // The texture matrix in the twelve-float layout of a Matrix43: rows 0 to 2
    // (images of the s, t and r axes), then the translation row.
    float textureMatrix[12] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace varneth
