#include "image/bmp_writer.h"

#include "resources/file_writer.h"
#include "resources/services.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace varneth {

namespace {

void PutU16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value)
{
    PutU16(at, value & 0xffff);
    PutU16(at + 2, value >> 16);
}

} // namespace

int BmpRowSize(int width)
{
    return (3 * width + 3) & ~3;
}

bool WriteBMP(const char* fileName, const uint8_t* pixels, int width, int height, bool rgbaOrder)
{
    LogText(LogLevel::Info, "txt_SaveBMP", fileName ? fileName : "");
    // Sizes in the header are 32-bit: refuse what they cannot hold.
    constexpr int kMaxSide = 32768;
    if (!fileName || !pixels || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        LogText(LogLevel::Error, "txt_WriteFailed", fileName ? fileName : "");
        return false;
    }
    const int rowSize = BmpRowSize(width);
    const uint32_t imageSize = static_cast<uint32_t>(rowSize) * static_cast<uint32_t>(height);

    uint8_t header[kBmpHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, kBmpHeaderSize + imageSize);  // file size
    PutU32(header + 10, kBmpHeaderSize);             // pixel data offset
    PutU32(header + 14, 40);                         // info header size
    PutU32(header + 18, static_cast<uint32_t>(width));
    PutU32(header + 22, static_cast<uint32_t>(height));  // positive: rows bottom-up
    PutU16(header + 26, 1);                          // planes
    PutU16(header + 28, 24);                         // bits per pixel
    PutU32(header + 34, imageSize);

    // Written whole or not at all: a picture cut short by a full disk is
    // never left under its name.
    FileWriter writer(fileName, true, true);
    bool ok = writer.Write(header, 1, sizeof header) == sizeof header;
    const int red = rgbaOrder ? 0 : 2;
    const int blue = rgbaOrder ? 2 : 0;
    std::vector<uint8_t> row(static_cast<size_t>(rowSize), 0);
    for (int fileRow = 0; fileRow < height && ok; ++fileRow) {
        // The file's first row is the bottom one: source row height - 1.
        const uint8_t* source = pixels + static_cast<size_t>(height - 1 - fileRow) * static_cast<size_t>(width) * 4;
        for (int x = 0; x < width; ++x) {
            row[static_cast<size_t>(x) * 3 + 0] = source[x * 4 + blue];
            row[static_cast<size_t>(x) * 3 + 1] = source[x * 4 + 1];
            row[static_cast<size_t>(x) * 3 + 2] = source[x * 4 + red];
        }
        ok = writer.Write(row.data(), 1, row.size()) == row.size();
    }
    ok = writer.Close() && ok;
    if (!ok) {
        const int reason = writer.Error() ? writer.Error() : EIO;
        LogText(LogLevel::Error, "txt_WriteFailedReason", fileName, strerror(reason));
        errno = reason;  // for the caller, after the log's own file calls
    }
    return ok;
}

} // namespace varneth
