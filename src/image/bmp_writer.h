#pragma once
// WriteBMP: saves 32-bit pixels as an uncompressed 24-bit BMP file (the
// screenshot format). Source rows run top to bottom; the file stores them
// bottom-up, blue, green, red, each row padded with zero bytes to a multiple
// of 4. With rgbaOrder the source bytes of a pixel are red, green, blue,
// alpha, otherwise blue, green, red, alpha; alpha is dropped.

#include <cstdint>

namespace varneth {

constexpr int kBmpHeaderSize = 54;

// Bytes of one written row: 3 x width rounded up to a multiple of 4.
int BmpRowSize(int width);

// Logs "txt_SaveBMP" with the file name, then writes through a buffered
// whole-file FileWriter. False (logged with the system's reason) when the
// size is unusable or the file cannot be written (errno then tells why); no
// file of that name is then left behind.
bool WriteBMP(const char* fileName, const uint8_t* pixels, int width, int height, bool rgbaOrder);

} // namespace varneth
