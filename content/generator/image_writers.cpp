/*
 * Encodes RGBA images, stored top row first, into BMP at 24, 16 and 8 bits, 32-bit TGA and JPEG
 * byte vectors, and packs already encoded frames into the animated container. The three BMP
 * encoders share BmpHeader and write rows bottom to top, each padded with zeros to a multiple of
 * four bytes. TGA rows go top to bottom, and JPEG is left to libjpeg-turbo. Multi-byte fields are
 * little-endian through Put16 and Put32.
 */
#include "image_writers.h"

#include <cstring>
#include <turbojpeg.h>

namespace varneth::content {

namespace {

// Low byte first; only the low 16 bits of v are written.
void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

std::vector<uint8_t> BmpHeader(const Image& image, int bits, uint32_t paletteEntries, uint32_t imageSize)
{
    std::vector<uint8_t> out;
    // 54 is the 14-byte file header plus the 40-byte info header. Each palette entry adds 4 bytes,
    // and the pixels start after them.
    uint32_t dataOffset = 54 + paletteEntries * 4;
    out.push_back('B');
    out.push_back('M');
    Put32(out, dataOffset + imageSize);
    Put32(out, 0);
    Put32(out, dataOffset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(image.width));
    // A positive height marks rows stored bottom to top, which is the order the encoders write.
    Put32(out, static_cast<uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bits));
    Put32(out, 0);
    Put32(out, imageSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, paletteEntries);
    Put32(out, 0);
    return out;
}

} // namespace

Image MakeImage(int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    return image;
}

std::vector<uint8_t> EncodeBmp24(const Image& image)
{
    // Rows round up to four bytes: width 5 gives 15 bytes, stored as 16.
    uint32_t stride = (static_cast<uint32_t>(image.width) * 3 + 3) & ~3u;
    std::vector<uint8_t> out = BmpHeader(image, 24, 0, stride * image.height);
    for (int y = image.height - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            // BMP stores each pixel as blue, green, red.
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        while (out.size() - rowStart < stride) out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> EncodeBmp16(const Image& image)
{
    uint32_t stride = (static_cast<uint32_t>(image.width) * 2 + 3) & ~3u;
    std::vector<uint8_t> out = BmpHeader(image, 16, 0, stride * image.height);
    for (int y = image.height - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            // Five bits per channel, red highest and the top bit clear: (255, 128, 0) packs as 31
            // << 10 | 16 << 5 | 0.
            uint32_t v = (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3);
            Put16(out, v);
        }
        while (out.size() - rowStart < stride) out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> EncodeBmp8(const Image& image)
{
    // Palette: the distinct colours in order of appearance, then nearest match.
    std::vector<uint32_t> palette;
    std::vector<uint8_t> indices(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.At(x, y);
            uint32_t colour = p[0] << 16 | p[1] << 8 | p[2];
            size_t best = 0;
            int bestDistance = 1 << 30;
            for (size_t i = 0; i < palette.size(); ++i) {
                int dr = static_cast<int>(palette[i] >> 16) - p[0];
                int dg = static_cast<int>((palette[i] >> 8) & 255) - p[1];
                int db = static_cast<int>(palette[i] & 255) - p[2];
                int d = dr * dr + dg * dg + db * db;
                if (d < bestDistance) {
                    bestDistance = d;
                    best = i;
                }
            }
            // A colour is added only when no entry matches it exactly and the palette has room.
            // With an empty palette bestDistance stays at 1 << 30, so the first pixel always
            // starts the palette.
            if (bestDistance != 0 && palette.size() < 256) {
                palette.push_back(colour);
                best = palette.size() - 1;
            }
            indices[static_cast<size_t>(y) * image.width + x] = static_cast<uint8_t>(best);
        }
    }
    uint32_t stride = (static_cast<uint32_t>(image.width) + 3) & ~3u;
    std::vector<uint8_t> out = BmpHeader(image, 8, static_cast<uint32_t>(palette.size()), stride * image.height);
    for (uint32_t colour : palette) {
        // Palette entries are blue, green, red and a zero byte.
        out.push_back(colour & 255);
        out.push_back((colour >> 8) & 255);
        out.push_back(colour >> 16);
        out.push_back(0);
    }
    for (int y = image.height - 1; y >= 0; --y) {
        size_t rowStart = out.size();
        for (int x = 0; x < image.width; ++x) out.push_back(indices[static_cast<size_t>(y) * image.width + x]);
        while (out.size() - rowStart < stride) out.push_back(0);
    }
    return out;
}

std::vector<uint8_t> EncodeTga32(const Image& image, bool runLength)
{
    std::vector<uint8_t> out(18, 0);
    // Type 10 is run-length true colour and 2 is uncompressed. Width and height are 16-bit, low
    // byte first.
    out[2] = runLength ? 10 : 2;
    out[12] = static_cast<uint8_t>(image.width);
    out[13] = static_cast<uint8_t>(image.width >> 8);
    out[14] = static_cast<uint8_t>(image.height);
    out[15] = static_cast<uint8_t>(image.height >> 8);
    out[16] = 32;
    out[17] = 0x20 | 8; // rows top to bottom, 8 alpha bits
    auto pixel = [&](int x, int y) {
        const uint8_t* p = image.At(x, y);
        // Packed so that putPixel emits blue, green, red, alpha.
        return static_cast<uint32_t>(p[2]) | p[1] << 8 | p[0] << 16 | static_cast<uint32_t>(p[3]) << 24;
    };
    auto putPixel = [&](uint32_t v) {
        out.push_back(v & 255);
        out.push_back((v >> 8) & 255);
        out.push_back((v >> 16) & 255);
        out.push_back(v >> 24);
    };
    for (int y = 0; y < image.height; ++y) {
        if (!runLength) {
            for (int x = 0; x < image.width; ++x) putPixel(pixel(x, y));
            continue;
        }
        // Packets never cross a row end.
        int x = 0;
        while (x < image.width) {
            int run = 1;
            while (x + run < image.width && run < 128 && pixel(x + run, y) == pixel(x, y)) ++run;
            if (run > 1) {
                // A run packet has its high bit set and the repeat count minus one in the low
                // seven bits, followed by one pixel; a run holds at most 128 pixels.
                out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
                putPixel(pixel(x, y));
                x += run;
                continue;
            }
            int literal = 1;
            // A literal stretch stops before a pair of equal pixels so the pair can form a run.
            // For A B C C it takes A and B, then C C becomes a run of two.
            while (x + literal < image.width && literal < 128 &&
                   !(x + literal + 1 < image.width && pixel(x + literal, y) == pixel(x + literal + 1, y)))
                ++literal;
            out.push_back(static_cast<uint8_t>(literal - 1));
            for (int i = 0; i < literal; ++i) putPixel(pixel(x + i, y));
            x += literal;
        }
    }
    return out;
}

std::vector<uint8_t> EncodeJpeg(const Image& image, int quality)
{
    std::vector<uint8_t> out;
    tjhandle handle = tjInitCompress();
    // An empty vector is returned when the handle can't be made or compression fails.
    if (!handle) return out;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 lets libjpeg-turbo take width times four bytes per row; chroma is subsampled
    // 4:2:0.
    if (tjCompress2(handle, image.rgba.data(), image.width, 0, image.height, TJPF_RGBA, &jpeg, &size, TJSAMP_420,
                    quality, TJFLAG_ACCURATEDCT) == 0)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

std::vector<uint8_t> EncodeFan(const std::vector<std::vector<uint8_t>>& frames, int framesPerSecond, int imageType)
{
    // The "FANI" chunk goes first: readers take the first occurrence of the
    // tag anywhere in the file, and frame data could happen to contain it.
    std::vector<uint8_t> out = {'F', 'A', 'N', 'I'};
    // The header holds the tag, frame count, frames per second and image type in 16 bytes,
    // followed by one offset per frame.
    Put32(out, static_cast<uint32_t>(frames.size()));
    Put32(out, static_cast<uint32_t>(framesPerSecond));
    Put32(out, static_cast<uint32_t>(imageType));
    // Offsets count from the start of the output: two frames of 100 and 50 bytes get offsets 24
    // and 124.
    uint32_t offset = static_cast<uint32_t>(16 + 4 * frames.size());
    for (const std::vector<uint8_t>& frame : frames) {
        Put32(out, offset);
        offset += static_cast<uint32_t>(frame.size());
    }
    for (const std::vector<uint8_t>& frame : frames) out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

} // namespace varneth::content
