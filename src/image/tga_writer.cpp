/*
 * Builds a complete TGA file in memory from top-down RGBA pixels; WriteTGA then hands those bytes
 * to FileWriter in a single write.
 */
#include "image/tga_writer.h"

#include "resources/file_writer.h"

namespace varneth {

std::vector<uint8_t> EncodeTGA(const uint8_t* rgba, int width, int height)
{
    std::vector<uint8_t> bytes;
    if (!rgba || width <= 0 || height <= 0 || width > kMaxTgaSide || height > kMaxTgaSide) return bytes;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The resize zero-fills, so header fields not set below, such as the ID length and colour map,
    // stay zero.
    bytes.resize(kTgaHeaderSize + pixels * 4);
    uint8_t* h = bytes.data();
    h[2] = 2; // uncompressed true colour
    // Sizes are stored little-endian: a width of 300 (0x012C) gives 0x2C, then 0x01.
    h[12] = static_cast<uint8_t>(width);
    h[13] = static_cast<uint8_t>(width >> 8);
    h[14] = static_cast<uint8_t>(height);
    h[15] = static_cast<uint8_t>(height >> 8);
    h[16] = 32;
    h[17] = 0x20 | 8; // top-left origin, 8 alpha bits
    uint8_t* out = h + kTgaHeaderSize;
    // Red and blue swap places; green and alpha stay where they are.
    for (size_t i = 0; i < pixels; ++i) {
        out[i * 4 + 0] = rgba[i * 4 + 2];
        out[i * 4 + 1] = rgba[i * 4 + 1];
        out[i * 4 + 2] = rgba[i * 4 + 0];
        out[i * 4 + 3] = rgba[i * 4 + 3];
    }
    return bytes;
}

bool WriteTGA(const char* fileName, const uint8_t* rgba, int width, int height)
{
    const std::vector<uint8_t> bytes = EncodeTGA(rgba, width, height);
    if (bytes.empty() || !fileName) return false;
    // Written whole or not at all (see FileWriter).
    FileWriter writer(fileName, true, true);
    const bool written = writer.Write(bytes.data(), 1, bytes.size()) == bytes.size();
    // Close runs even after a short write, and success needs both the write and the close to
    // succeed.
    return writer.Close() && written;
}

} // namespace varneth
