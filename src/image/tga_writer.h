#pragma once
// TGA writer: saves 32-bit pixels as an uncompressed true-colour TGA with an
// 8-bit alpha channel, the image file the engine reads that keeps alpha.
// Source rows run top to bottom, bytes red, green, blue, alpha; the file
// stores blue, green, red, alpha with the top-left origin flag set.

#include <cstdint>
#include <vector>

namespace varneth {

constexpr int kTgaHeaderSize = 18;
// Largest side the 16-bit size fields hold.
constexpr int kMaxTgaSide = 65535;

// The whole file; empty when the size is unusable.
std::vector<uint8_t> EncodeTGA(const uint8_t* rgba, int width, int height);
// Writes EncodeTGA's bytes through FileWriter; false when that fails.
bool WriteTGA(const char* fileName, const uint8_t* rgba, int width, int height);

} // namespace varneth
