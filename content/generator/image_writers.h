#pragma once
// Writers for the image files the engine reads: BMP at 8, 16 and 24 bits,
// TGA (true colour with alpha, raw or run-length), JPEG through libjpeg-turbo
// and the animated-texture container. Pixels are RGBA, rows top to bottom.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varneth::content {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4

    uint8_t* At(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

Image MakeImage(int width, int height);

std::vector<uint8_t> EncodeBmp24(const Image& image);
std::vector<uint8_t> EncodeBmp16(const Image& image);
// 8-bit with a palette of at most 256 colours built from the image (colours
// beyond 256 map to the nearest entry).
std::vector<uint8_t> EncodeBmp8(const Image& image);
std::vector<uint8_t> EncodeTga32(const Image& image, bool runLength);
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality);
// The animated container: embedded frame files followed by the "FANI" chunk.
// imageType: 1 BMP, 2 TGA, 3 JPEG (all frames of one type).
std::vector<uint8_t> EncodeFan(const std::vector<std::vector<uint8_t>>& frames, int framesPerSecond, int imageType);

} // namespace varneth::content
