#pragma once
// Material: surface colours, up to four texture slots and the blend mode of
// the triangles that use it. The base colours come from the file (and the
// curves of channels 40 to 51); evaluation derives the GL colours
// ambientOut, diffuseOut and specularOut from them.

#include "render/material_params.h"

#include <cstdint>

namespace varneth {

struct Material {
    static constexpr int kNameSize = 256;
    static constexpr int kSlotCount = 12;       // channels 40 to 51
    static constexpr uint32_t kFirstChannel = 40;
    static constexpr uint32_t kTransparencyChannel = 41;

    char name[kNameSize] = {};
    uint32_t animated = 0;
    uint32_t overridden = 0; // a value was set directly this frame: curves skipped once
    float time = 0;
    int32_t type = 0; // 0 without specular, 1 with specular
    // Inputs (alpha 1).
    float ambient[4] = {0, 0, 0, 1};
    float colour[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 1};
    // Derived: ambient, diffuse x coefficient with alpha 1 - transparency, specular.
    float ambientOut[4] = {0, 0, 0, 1};
    float diffuseOut[4] = {1, 1, 1, 1};
    float specularOut[4] = {0, 0, 0, 1};
    float transparency = 0; // 0 opaque ... 1 invisible
    float diffuse = 1;      // diffuse coefficient
    float cosinePower = 0;
    int32_t textures[4] = {-1, -1, -1, -1}; // texture slots 1 to 4 (texture table indices)
    int32_t layerValue = 0;
    int32_t blendMode = 1;     // BlendMode: 1 Opaque, 2 AlphaTest, 3 AlphaBlend, 4 Additive, 5 Multiply
    MaterialPassHandle materialPass; // made by the renderer's resources when registered; released with the object
    float transparencyMin = 0; // smallest and largest transparency it ever takes
    float transparencyMax = 0;
    int32_t curves[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // What the GL layer and the material passes read (type, derived
    // colours, texture slots, layer value, pass); kept current by evaluation.
    MaterialParams params;
};

} // namespace varneth
