#pragma once
// TextureRecord: one texture entry of an object as its file describes it
// (kind, file names, normal-map strength, placement values and their curve
// slots) together with the Texture the renderer's texture manager made from
// it. The record keeps what the file said so that the object can be written
// back and evaluated even when no renderer is present (tools, tests): then
// texture stays null and no pixels reach GL.

#include "math/matrix43.h"

#include <cstdint>
#include <memory>

namespace varneth {

class Texture;

struct TextureRecord {
    static constexpr int kNameSize = 128;
    static constexpr int kMaxNames = 6; // cube maps name six faces
    static constexpr int kSlotCount = 8; // channels 10 to 17
    static constexpr uint32_t kFirstChannel = 10;
    // Placement values in channel order.
    enum Slot { kFrameOffsetU, kFrameOffsetV, kFrameRotation, kRepeatU, kRepeatV, kOffsetU, kOffsetV, kRotation };

    TextureRecord();
    ~TextureRecord();
    TextureRecord(const TextureRecord&) = delete;
    TextureRecord& operator=(const TextureRecord&) = delete;

    int32_t kind = 0; // 0 plain, 1 sphere-mapped, 2 cube map, 3 height map to normal map, 4 plain
    float strength = 1.0f;
    int32_t nameCount = 0;
    char names[kMaxNames][kNameSize] = {}; // as in the file, without the texture path
    int32_t reserved = 0;
    int32_t texGenMode = 0; // TexGenMode: 0 None, 1 SphereMap, 2 ReflectionMap
    // 1 for textures the object added itself (the particle texture); such
    // records are not part of the file.
    int32_t addedByObject = 0;

    // Placement (degrees for the two rotations), its animation and result.
    float placement[kSlotCount] = {0, 0, 0, 1, 1, 0, 0, 0};
    int32_t curves[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint32_t animated = 0;
    uint32_t overridden = 0;
    float time = 0;
    Matrix43 textureMatrix;

    // Made by the texture manager when the object has a renderer.
    std::unique_ptr<Texture> texture;

    // Copies the evaluated placement into the texture's own placement,
    // which the renderer reads when the texture is bound.
    void SyncPlacement();
};

} // namespace varneth
