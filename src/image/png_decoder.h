#pragma once
// PNG decoding for tools that bring pictures into the engine's own image
// files (the engine itself reads no PNG). libpng does the work on a byte
// span; any damage gives false and an empty result, never a crash.
// Output: 32-bit pixels, rows top-down, bytes red, green, blue, alpha.

#include <cstddef>
#include <cstdint>

namespace varneth {

struct ImagePixels;

// True when the bytes start with the PNG signature.
bool IsPNG(const uint8_t* data, size_t size);
// Sides above kMaxImageSide (image_file.h) are refused.
bool DecodePNG(const uint8_t* data, size_t size, ImagePixels* image);

} // namespace varneth
