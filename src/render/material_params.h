#pragma once
// MaterialParams: the values of a material that the GL state layer and the
// material passes read. The object model's Material record embeds one and
// its evaluation fills the colours; RenderState caches the current material
// by the address of this record.

#include "render/resource_handle.h"

#include <cstdint>

namespace varneth {

struct MaterialParams {
    static constexpr int kSlotCount = 4;

    // 0 diffuse, 1 diffuse plus specular; other values get no lighting program.
    int32_t type = 0;
    // Non-zero when the colours change over time: re-sent on every request.
    int32_t animated = 0;
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float cosinePower = 0.0f;
    // Texture indices of slots 1 to 4 (base, second layer, specular level,
    // normal map whose alpha is the gloss); -1 = none.
    int32_t slots[kSlotCount] = {-1, -1, -1, -1};
    // How slot 2 is applied: 0 replace, 1 decal, 2 modulate, 3 blend, 4 add.
    int32_t layerMode = 2;
    // The material pass (GpuResources::AddMaterialPass); invalid: none.
    MaterialPassHandle pass;

    bool HasSlot(int slot) const { return slot >= 1 && slot <= kSlotCount && slots[slot - 1] >= 0; }
};

} // namespace varneth
