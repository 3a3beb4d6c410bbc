#pragma once
// TextureFrame: one image of a Texture (a frame of an animated texture or a
// face of a cube map) and the GL texture made from it. A fixed record that
// is copied whole when a cached texture is shared.

#include <cstdint>

namespace varneth {

struct TextureFrame {
    static constexpr int kNameSize = 256;

    // -1 = none; also -1 for cube faces after the first, which live in the
    // first frame's texture.
    int32_t glName = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t colourKeyed = 0;
    int32_t hasAlpha = 0;
    int32_t face = 0;  // 0: a 2D image; 1 to 6: the cube face it was loaded into
    char name[kNameSize] = {};
};

} // namespace varneth
