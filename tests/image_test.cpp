// Image readers against small fixtures built in code: BMP at every depth,
// TGA raw and run-length, colour-mapped and true colour, in all four
// orientations, JPEG encoded here with TurboJPEG, and the ".fan" container.
#include "image/bmp_writer.h"
#include "image/image_file.h"
#include "resources/sha256.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace varneth {
namespace {

// The 3 x 2 picture every fixture holds, as 0xAARRGGBB, rows top-down.
const uint32_t kPicture[2][3] = {{0xFFFF0000u, 0x8000FF00u, 0x400000FFu}, {0xFFFFFFFFu, 0x00808080u, 0xFF102030u}};

// Appends integers little-endian. U32(0x11223344) appends 44 33 22 11, since U32 writes the low
// half first and U16 writes the low byte first.
struct Bytes {
    std::vector<uint8_t> data;
    void U8(uint32_t v) { data.push_back(uint8_t(v)); }
    void U16(uint32_t v) { U8(v); U8(v >> 8); }
    void U32(uint32_t v) { U16(v); U16(v >> 16); }
    void Append(const std::vector<uint8_t>& more) { data.insert(data.end(), more.begin(), more.end()); }
};

// Channel extractors for the 0xAARRGGBB layout. For 0x8000FF00, A gives 0x80, G gives 0xFF, and R
// and B give 0.
uint8_t R(uint32_t c) { return uint8_t(c >> 16); }
uint8_t G(uint32_t c) { return uint8_t(c >> 8); }
uint8_t B(uint32_t c) { return uint8_t(c); }
uint8_t A(uint32_t c) { return uint8_t(c >> 24); }

// Keeps the top 5 bits of each channel: red in bits 10-14, green in 5-9, blue in 0-4, with bit 15
// clear. For 0xFF102030 this is 2 << 10 | 4 << 5 | 6 = 0x0886.
uint16_t To555(uint32_t c)
{
    return uint16_t((R(c) >> 3) << 10 | (G(c) >> 3) << 5 | (B(c) >> 3));
}

// Expected RGBA bytes of pixel (x, y) after a reader with the given precision.
void Expect(const ImagePixels& image, int x, int y, uint32_t c, bool alpha, bool fiveBits, const std::string& what)
{
    // Pixels are packed row-major, 4 bytes each, with y counted from the top. For example, (2, 1)
    // in a 3-wide image starts at byte (1 * 3 + 2) * 4 = 20.
    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
    // A 5-bit channel keeps only its top five bits, so the reader is expected to return them with
    // the low three bits zero. 0x30 stays 0x30, while 0x31 would come back as 0x30.
    uint8_t mask = fiveBits ? 0xF8 : 0xFF;
    EXPECT_EQ(p[0], R(c) & mask) << what << " red at " << x << "," << y;
    EXPECT_EQ(p[1], G(c) & mask) << what << " green at " << x << "," << y;
    EXPECT_EQ(p[2], B(c) & mask) << what << " blue at " << x << "," << y;
    // Formats without alpha must yield 0 in the fourth byte, not an opaque value.
    EXPECT_EQ(p[3], alpha ? A(c) : 0) << what << " alpha at " << x << "," << y;
}

// Builds the 14-byte file header and the 40-byte info header, 54 bytes in all. The fields are
// signature, file size, reserved, data offset, header size, width, height, planes, bits,
// compression 0, image size, two resolution fields, colours used and colours important. A negative
// height is written as its two's complement.
std::vector<uint8_t> BmpHeader(int width, int height, int bits, uint32_t imageSize, uint32_t dataOffset,
                               uint32_t coloursUsed, uint32_t fileSize)
{
    Bytes b;
    b.U8('B');
    b.U8('M');
    b.U32(fileSize);
    b.U32(0);
    b.U32(dataOffset);
    b.U32(40);
    b.U32(uint32_t(width));
    b.U32(uint32_t(height));
    b.U16(1);
    b.U16(uint32_t(bits));
    b.U32(0);
    b.U32(imageSize);
    b.U32(0);
    b.U32(0);
    b.U32(coloursUsed);
    b.U32(0);
    return b.data;
}

// Each test gets a scratch directory, a text table scope and a captured log. Write stores bytes
// under a name in the scratch directory and returns the full path for the loaders.
class ImageTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::string path = dir_.File(name);
        test::WriteFile(path, bytes);
        return path;
    }
    test::ScratchDir dir_;
    test::TextTableScope text_;
    test::LogCapture log_;
};

// ---------------------------------------------------------------------------
// BMP

TEST_F(ImageTest, TwentyFourBitBmpFromTheWriterReadsBackTopDown)
{
    std::vector<uint8_t> rgba;
    for (auto& row : kPicture)
        for (uint32_t c : row) rgba.insert(rgba.end(), {R(c), G(c), B(c), A(c)});
    // The writer receives top-down RGBA rows, including alpha values that a 24-bit BMP cannot
    // keep.
    std::string path = dir_.File("p.bmp");
    ASSERT_TRUE(WriteBMP(path.c_str(), rgba.data(), 3, 2, true));
    // 3 pixels a row: 9 bytes of data and 3 of padding.
    EXPECT_EQ(test::ReadFileBytes(path).size(), 54u + 2 * 12);
    // The same file is read in both channel orders. With rgbaOrder false, the red pixel comes back
    // with blue in byte 0, so bytes 0 and 2 swap.
    for (bool rgbaOrder : {true, false}) {
        ImagePixels image;
        ASSERT_TRUE(LoadImage(path.c_str(), &image, rgbaOrder));
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        // The writer's 24-bit output stores no alpha, so the reader reports none.
        EXPECT_EQ(image.hasAlpha, 0);
        const uint8_t* p = image.pixels.data();
        EXPECT_EQ(p[0], rgbaOrder ? 0xFF : 0x00);  // red pixel: R first or B first
        EXPECT_EQ(p[2], rgbaOrder ? 0x00 : 0xFF);
        // Expect assumes red in byte 0, so the full comparison runs only in RGBA order.
        if (rgbaOrder)
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x) Expect(image, x, y, kPicture[y][x], false, false, "bmp24");
    }
    EXPECT_TRUE(log_.Contains("Loading BMP image"));
}

TEST_F(ImageTest, SixteenAndEightBitBmpAndImageSizeZero)
{
    // 16 bit: rows of 6 bytes padded to 8, bottom-up, image size 0.
    Bytes b16;
    // Image size 0 forces the reader to derive the data size from width and depth. The file size
    // is 54 plus 2 rows of 8 bytes.
    b16.Append(BmpHeader(3, 2, 16, 0, 54, 0, 54 + 16));
    // A positive height means bottom-up storage, so file row 0 is picture row 1.
    for (int y = 1; y >= 0; --y) {
        for (int x = 0; x < 3; ++x) b16.U16(To555(kPicture[y][x]) | 0x8000);  // top bit ignored
        // Padding: 3 pixels of 2 bytes are 6 bytes, rounded up to the 4-byte row stride of 8.
        b16.U16(0);
    }
    ImagePixels image;
    ASSERT_TRUE(LoadImage(Write("p16.bmp", b16.data).c_str(), &image, true));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) Expect(image, x, y, kPicture[y][x], false, true, "bmp16");

    // 8 bit with colours-used 0: a 256-entry palette, pixel data at its offset.
    Bytes b8;
    const uint32_t dataOffset = 54 + 256 * 4 + 6;  // a gap before the pixels
    // The image size is 8, which is 2 rows of a 4-byte stride (3 indices plus 1 pad). The data
    // offset works out to 54 + 1024 + 6 = 1084.
    b8.Append(BmpHeader(3, 2, 8, 8, dataOffset, 0, dataOffset + 8));
    // Palette entries are stored B, G, R, reserved. Entry i holds kPicture[i / 3][i % 3]; for
    // example, entry 4 is row 1, column 1. Entries from 6 on are filler.
    for (int i = 0; i < 256; ++i) {
        uint32_t c = i < 6 ? kPicture[i / 3][i % 3] : 0x00010203u;
        b8.U8(B(c));
        b8.U8(G(c));
        b8.U8(R(c));
        b8.U8(0);
    }
    // Fills the gap with 0xEE. A reader that started right after the palette instead of at the
    // data offset would take these bytes as indices.
    for (int i = 0; i < 6; ++i) b8.U8(0xEE);
    // Row y of the picture uses palette entries 3y .. 3y+2; file rows bottom-up, 4-byte stride.
    b8.data.insert(b8.data.end(), {3, 4, 5, 0, 0, 1, 2, 0});
    ASSERT_TRUE(LoadImage(Write("p8.bmp", b8.data).c_str(), &image, true));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) Expect(image, x, y, kPicture[y][x], false, false, "bmp8");
}

TEST_F(ImageTest, BadBmpsFailWithTheirMessageAndNoPixels)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // The whole 58-byte file is present and only the signature is wrong, so the format check alone
    // must reject it.
    std::vector<uint8_t> wrongType = BmpHeader(1, 1, 24, 4, 54, 0, 58);
    wrongType[0] = 'X';
    wrongType.resize(58);
    std::vector<uint8_t> depth32 = BmpHeader(1, 1, 32, 4, 54, 0, 58);
    depth32.resize(58);
    // A 64 x 64 24-bit image needs 64 rows of 192 bytes, but the file ends at 100 bytes.
    std::vector<uint8_t> truncated = BmpHeader(64, 64, 24, 0, 54, 0, 0);
    truncated.resize(100);
    // Height -4 (a top-down BMP) is expected to be rejected as damaged rather than flipped.
    std::vector<uint8_t> negative = BmpHeader(4, -4, 24, 0, 54, 0, 0);
    negative.resize(54 + 64);
    // Declares 100000 palette entries in a 58-byte file.
    std::vector<uint8_t> hugePalette = BmpHeader(1, 1, 8, 4, 54, 100000, 0);
    hugePalette.resize(54 + 4);
    // Puts the pixel offset far past the 62-byte file.
    std::vector<uint8_t> pixelsPastEnd = BmpHeader(1, 1, 8, 4, 0x7FFFFFF0u, 1, 0);
    pixelsPastEnd.resize(54 + 8);
    // The last case cuts the wrong-type file to 20 bytes and still expects "damaged". A short
    // header is therefore reported before the bad signature is.
    const Case cases[] = {
        {"wrong type", wrongType, "Unsupported image format"},
        {"32 bit", depth32, "Unsupported image colour depth"},
        {"truncated", truncated, "damaged"},
        {"top-down height", negative, "damaged"},
        {"palette too long", hugePalette, "damaged"},
        {"pixel offset past the end", pixelsPastEnd, "damaged"},
        {"header only half there", std::vector<uint8_t>(wrongType.begin(), wrongType.begin() + 20), "damaged"},
    };
    // Every case overwrites the same file, and the log is cleared so each message check sees only
    // that case.
    for (const Case& c : cases) {
        log_.Clear();
        ImagePixels image;
        EXPECT_FALSE(LoadImage(Write("bad.bmp", c.bytes).c_str(), &image, true)) << c.what;
        // A failed load must leave no partial pixels behind.
        EXPECT_TRUE(image.pixels.empty()) << c.what;
        EXPECT_TRUE(log_.Contains(c.message)) << c.what << "\n" << log_.Dump();
    }
}

// ---------------------------------------------------------------------------
// TGA

enum class TgaKind { TrueColour16, TrueColour24, TrueColour32, Mapped24, Mapped32 };

// Encodes kPicture as a TGA. Rows and columns are stored in the order the
// descriptor says; run-length data packs the two equal pixels of row 1 of a
// wider picture so that packets cross row ends.
std::vector<uint8_t> MakeTga(TgaKind kind, bool runLength, uint8_t descriptor)
{
    // Mapped kinds store one 8-bit index per pixel. True-colour kinds store 16, 24 or 32 bits per
    // pixel.
    bool mapped = kind == TgaKind::Mapped24 || kind == TgaKind::Mapped32;
    int depth = kind == TgaKind::TrueColour16 ? 16 : kind == TgaKind::TrueColour24 ? 24 : kind == TgaKind::TrueColour32 ? 32 : 8;
    int entryBits = kind == TgaKind::Mapped32 ? 32 : 24;
    Bytes b;
    // The three id bytes "id!" follow the 18-byte header, so the reader must skip them.
    b.U8(3);  // id length
    b.U8(mapped ? 1 : 0);
    // The image type is 1 for colour-mapped or 2 for true colour, with 8 added for run-length
    // encoding, giving 9 or 10.
    b.U8((mapped ? 1 : 2) | (runLength ? 8 : 0));
    b.U16(0);
    // The map starts at entry 0 and has 6 entries, one per picture pixel.
    b.U16(mapped ? 6 : 0);
    b.U8(mapped ? uint32_t(entryBits) : 0);
    b.U16(0);
    b.U16(0);
    // Width 3 and height 2, matching kPicture.
    b.U16(3);
    b.U16(2);
    b.U8(uint32_t(depth));
    // Byte 17 holds the descriptor. Bit 0x10 stores columns right-to-left and bit 0x20 stores rows
    // top-to-bottom, as used below.
    b.U8(descriptor);
    b.U8('i');
    b.U8('d');
    b.U8('!');
    // 16-bit pixels are a little-endian 555 word with no alpha bit. 24- and 32-bit pixels are B,
    // G, R, with A appended at 32 bits.
    auto colourBytes = [&](uint32_t c, int bits) {
        std::vector<uint8_t> out;
        if (bits == 16) {
            uint16_t v = To555(c);
            out = {uint8_t(v), uint8_t(v >> 8)};
        } else {
            out = {B(c), G(c), R(c)};
            if (bits == 32) out.push_back(A(c));
        }
        return out;
    };
    // Map entry y * 3 + x is pixel (x, y), so an index names its own position.
    if (mapped)
        for (int i = 0; i < 6; ++i) b.Append(colourBytes(kPicture[i / 3][i % 3], entryBits));
    bool rightToLeft = descriptor & 0x10, topToBottom = descriptor & 0x20;
    std::vector<std::vector<uint8_t>> pixels;
    // Without 0x20, file row 0 is picture row 1; with 0x10, file column 0 is picture column 2. For
    // descriptor 0x10, the first stored pixel is therefore kPicture[1][2].
    for (int fileRow = 0; fileRow < 2; ++fileRow) {
        int y = topToBottom ? fileRow : 1 - fileRow;
        for (int fileColumn = 0; fileColumn < 3; ++fileColumn) {
            int x = rightToLeft ? 2 - fileColumn : fileColumn;
            if (mapped) pixels.push_back({uint8_t(y * 3 + x)});
            else pixels.push_back(colourBytes(kPicture[y][x], depth));
        }
    }
    if (!runLength) {
        for (auto& p : pixels) b.Append(p);
    } else {
        // A raw packet of 2, then a raw packet of 3 that crosses the row end,
        // then a run packet of 1.
        b.U8(1);
        // A packet header below 0x80 starts a raw packet of header + 1 pixels, so 1 means 2 pixels
        // follow.
        b.Append(pixels[0]);
        b.Append(pixels[1]);
        // Header 2 gives 3 raw pixels, file pixels 2 to 4. File pixel 3 begins the second row, so
        // a reader must not reset packets at row ends.
        b.U8(2);
        b.Append(pixels[2]);
        b.Append(pixels[3]);
        b.Append(pixels[4]);
        // The high bit marks a run, and low bits 0 repeat the next pixel once.
        b.U8(0x80);
        b.Append(pixels[5]);
    }
    return b.data;
}

TEST_F(ImageTest, TgaEveryKindDepthEncodingAndOrientation)
{
    // Covers 5 kinds, 2 encodings and 4 orientations: 40 files, each decoded back to kPicture.
    const TgaKind kinds[] = {TgaKind::TrueColour16, TgaKind::TrueColour24, TgaKind::TrueColour32, TgaKind::Mapped24,
                             TgaKind::Mapped32};
    for (TgaKind kind : kinds) {
        for (bool runLength : {false, true}) {
            for (uint8_t descriptor : {0x00, 0x10, 0x20, 0x30}) {
                std::string what = "kind " + std::to_string(int(kind)) + (runLength ? " rle" : " raw") +
                                   " descriptor " + std::to_string(descriptor);
                ImagePixels image;
                ASSERT_TRUE(LoadImage(Write("p.tga", MakeTga(kind, runLength, descriptor)).c_str(), &image, true))
                    << what << log_.Dump();
                // Only 32-bit pixels or map entries carry alpha. 16-bit files are compared with
                // the 5-bit mask.
                bool alpha = kind == TgaKind::TrueColour32 || kind == TgaKind::Mapped32;
                EXPECT_EQ(image.hasAlpha, alpha ? 1 : 0) << what;
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 3; ++x)
                        Expect(image, x, y, kPicture[y][x], alpha, kind == TgaKind::TrueColour16, what);
            }
        }
    }
}

TEST_F(ImageTest, BadTgasFailCleanly)
{
    // Byte 2 is the image type; 3 is not one of the types MakeTga writes.
    std::vector<uint8_t> grey = MakeTga(TgaKind::TrueColour24, false, 0);
    grey[2] = 3;
    std::vector<uint8_t> depth15 = MakeTga(TgaKind::TrueColour24, false, 0);
    // Byte 16 is the pixel depth.
    depth15[16] = 15;
    std::vector<uint8_t> mapped16 = MakeTga(TgaKind::Mapped24, false, 0);
    // Byte 7 is the map entry size, here set to 16 bits.
    mapped16[7] = 16;
    std::vector<uint8_t> shortRaw = MakeTga(TgaKind::TrueColour24, false, 0);
    // Drops the last byte of the final raw pixel.
    shortRaw.resize(shortRaw.size() - 1);
    std::vector<uint8_t> shortRun = MakeTga(TgaKind::TrueColour32, true, 0);
    // Drops 2 of the final run packet's 4 bytes (header plus B, G, R, A).
    shortRun.resize(shortRun.size() - 2);
    std::vector<uint8_t> indexPastMap = MakeTga(TgaKind::Mapped24, false, 0);
    indexPastMap.back() = 200;  // reads as black, inside the table
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        const char* message;
    } cases[] = {
        {"greyscale", grey, false, "Unsupported image format"},
        {"15-bit pixels", depth15, false, "Unsupported image colour depth"},
        {"16-bit map", mapped16, false, "Unsupported image colour depth"},
        {"raw data short", shortRaw, false, "damaged"},
        {"run data short", shortRun, false, "damaged"},
        {"index past the map", indexPastMap, true, ""},
    };
    // The ok field decides both the return value and whether pixels are kept.
    for (const Case& c : cases) {
        log_.Clear();
        ImagePixels image;
        EXPECT_EQ(LoadImage(Write("bad.tga", c.bytes).c_str(), &image, true), c.ok) << c.what;
        EXPECT_EQ(image.pixels.empty(), !c.ok) << c.what;
        EXPECT_TRUE(log_.Contains(c.message)) << c.what;
    }
}

TEST_F(ImageTest, RunLengthPacketLongerThanThePictureStopsAtItsEnd)
{
    // A 24-bit run-length file stored top-to-bottom, so the last packet covers picture pixel (2,
    // 1).
    std::vector<uint8_t> tga = MakeTga(TgaKind::TrueColour24, true, 0x20);
    // Replace the last run packet (1 pixel) by one of 128 pixels.
    tga[tga.size() - 4] = 0xFF;
    // Header 0xFF is a run of 0x7F + 1 = 128 pixels against 1 pixel still missing. The reader must
    // stop writing at 3 x 2 pixels.
    ImagePixels image;
    ASSERT_TRUE(LoadImage(Write("long.tga", tga).c_str(), &image, true));
    // The buffer stays at 3 * 2 * 4 = 24 bytes, and the surplus repeats are dropped.
    EXPECT_EQ(image.pixels.size(), 3u * 2 * 4);
    Expect(image, 2, 1, kPicture[1][2], false, false, "last pixel");
}

// ---------------------------------------------------------------------------
// JPEG

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, int width, int height, int format, int subsamp)
{
    // Pitch 0 means tightly packed rows; quality is 95. On failure the result is empty, which each
    // caller asserts against.
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int ok = tjCompress2(handle, pixels.data(), width, 0, height, format, &out, &size, subsamp, 95, 0);
    std::vector<uint8_t> bytes;
    if (ok == 0) bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

TEST_F(ImageTest, JpegColourGreyAndFourChannel)
{
    // The colour image has two halves 8 columns wide, so pixel 0 lies in the left half.
    const int w = 16, h = 8;
    std::vector<uint8_t> rgb(w * h * 3), grey(w * h), cmyk(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        bool left = (i % w) < 8;
        rgb[i * 3] = left ? 200 : 20;
        rgb[i * 3 + 1] = 100;
        rgb[i * 3 + 2] = left ? 30 : 220;
        grey[i] = 77;
        // For the four-channel file, pixel 0 is expected back as 60, 120, 180 in RGB and 10 in
        // alpha. The first channel lands in byte 3 and the other three in bytes 0 to 2.
        cmyk[i * 4] = 10;
        cmyk[i * 4 + 1] = 60;
        cmyk[i * 4 + 2] = 120;
        cmyk[i * 4 + 3] = 180;
    }
    struct Case {
        const char* what;
        std::vector<uint8_t> jpeg;
        int hasAlpha;
        uint8_t r, g, b, a;  // pixel 0
    } cases[] = {
        {"colour", EncodeJpeg(rgb, w, h, TJPF_RGB, TJSAMP_444), 0, 200, 100, 30, 0},
        {"grey", EncodeJpeg(grey, w, h, TJPF_GRAY, TJSAMP_GRAY), 0, 77, 77, 77, 0},
        {"four channels", EncodeJpeg(cmyk, w, h, TJPF_CMYK, TJSAMP_444), 1, 60, 120, 180, 10},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.jpeg.empty()) << c.what;
        ImagePixels image;
        ASSERT_TRUE(LoadImage(Write("p.jpg", c.jpeg).c_str(), &image, true)) << c.what << log_.Dump();
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        EXPECT_EQ(image.hasAlpha, c.hasAlpha) << c.what;
        // A tolerance of 4 allows for lossy coding.
        EXPECT_NEAR(image.pixels[0], c.r, 4) << c.what;
        EXPECT_NEAR(image.pixels[1], c.g, 4) << c.what;
        EXPECT_NEAR(image.pixels[2], c.b, 4) << c.what;
        EXPECT_NEAR(image.pixels[3], c.a, 4) << c.what;
    }
    EXPECT_TRUE(log_.Contains("Loading JPEG image"));
}

TEST_F(ImageTest, JfifDataInABmpNameLoadsAsJpeg)
{
    std::vector<uint8_t> rgb(8 * 8 * 3, 128);
    std::vector<uint8_t> jpeg = EncodeJpeg(rgb, 8, 8, TJPF_RGB, TJSAMP_420);
    // Bytes 6 to 9 of a JFIF stream carry the "JFIF" identifier, proving the data is JFIF before
    // it is hidden under a .bmp name.
    ASSERT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
    std::string path = Write("disguised.bmp", jpeg);
    // For an existing file the contents decide the type, overriding the .bmp extension.
    EXPECT_EQ(GetImageType(path.c_str()), kImageJPEG);
    ImagePixels image;
    ASSERT_TRUE(LoadImage(path.c_str(), &image, true));
    EXPECT_EQ(image.width, 8);
    EXPECT_NEAR(image.pixels[0], 128, 2);
}

TEST_F(ImageTest, DamagedJpegFailsWithoutPixels)
{
    std::vector<uint8_t> rgb(32 * 32 * 3, 50);
    std::vector<uint8_t> jpeg = EncodeJpeg(rgb, 32, 32, TJPF_RGB, TJSAMP_420);
    // Keeps only the first 20 bytes: markers with no image data.
    std::vector<uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + 20);
    // 200 bytes of 0x5A contain no JPEG structure at all.
    std::vector<uint8_t> garbage(200, 0x5A);
    for (const auto& bytes : {headerOnly, garbage}) {
        ImagePixels image;
        EXPECT_FALSE(LoadImage(Write("bad.jpg", bytes).c_str(), &image, true));
        EXPECT_TRUE(image.pixels.empty());
    }
    EXPECT_TRUE(log_.Contains("JPEG image could not be decoded"));
}

TEST_F(ImageTest, CutJpegLoadsWhatItHoldsAndSaysItIsDamaged)
{
    // Busy pixels, so that the scan is most of the file: the cut leaves the
    // header and the top rows, and the decoder fills in the rest.
    std::vector<uint8_t> rgb(64 * 64 * 3);
    // Varied bytes resist compression, so the scan dominates the file and the cut removes mostly
    // pixel data.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7919 % 251);
    // The first row (64 pixels x 3) is set to 200 so pixel 0, in the kept top part, has a known
    // value.
    for (size_t i = 0; i < 64 * 3; ++i) rgb[i] = 200;
    std::vector<uint8_t> jpeg = EncodeJpeg(rgb, 64, 64, TJPF_RGB, TJSAMP_444);
    // Cuts the file to two thirds, losing the end of the scan and the end marker.
    jpeg.resize(jpeg.size() * 2 / 3);
    ImagePixels image;
    EXPECT_TRUE(LoadImage(Write("cut.jpg", jpeg).c_str(), &image, true));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.pixels.size(), 64u * 64u * 4u);
    EXPECT_NEAR(image.pixels[0], 200, 2);
    // Exactly one error is logged: the damage note, not a failure.
    EXPECT_EQ(log_.ErrorCount(), 1) << log_.Dump();
    EXPECT_TRUE(log_.Contains("JPEG image is damaged, shown as far as it could be read")) << log_.Dump();
    // The whole file says nothing of damage.
    log_.Clear();
    EXPECT_TRUE(LoadImage(Write("whole.jpg", EncodeJpeg(rgb, 64, 64, TJPF_RGB, TJSAMP_444)).c_str(), &image, true));
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
}

// ---------------------------------------------------------------------------
// Animated container and types

TEST_F(ImageTest, FanContainerFindsItsChunkAnywhere)
{
    // The chunk's offsets are counted from the file start, and the leading 'x' makes the first one
    // 1.
    Bytes fan;
    fan.U8('x');  // the chunk need not be aligned
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 3; ++i) {
        offsets.push_back(uint32_t(fan.data.size()));
        fan.Append(MakeTga(TgaKind::TrueColour24, i == 1, 0x20));
    }
    // After "FANI" come the frame count 3, the rate 12, a value 2, and one offset per frame.
    fan.data.insert(fan.data.end(), {'F', 'A', 'N', 'I'});
    fan.U32(3);
    fan.U32(12);
    fan.U32(2);
    for (uint32_t o : offsets) fan.U32(o);
    std::string path = Write("anim.fan", fan.data);
    EXPECT_TRUE(IsAnimatedImage(path.c_str()));
    int32_t count = 0, rate = 0;
    ReadAnimationInfo(path.c_str(), &count, &rate);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(rate, 12);
    ImagePixels image;
    // Frame 1 is the run-length copy. Its descriptor 0x20 keeps kPicture's top-left first.
    ASSERT_TRUE(LoadAnimationFrame(path.c_str(), &image, true, 1));
    Expect(image, 0, 0, kPicture[0][0], false, false, "frame 1");
    // Frame indices run 0 to 2, so 3 fails.
    EXPECT_FALSE(LoadAnimationFrame(path.c_str(), &image, true, 3));
    EXPECT_FALSE(LoadImage(path.c_str(), &image, true));  // not an ordinary image

    // A table that runs past the end of the file, and a file without a chunk.
    std::vector<uint8_t> cut(fan.data.begin(), fan.data.end() - 2);
    for (const std::vector<uint8_t>& bytes : {cut, std::vector<uint8_t>{1, 2, 3}}) {
        log_.Clear();
        ReadAnimationInfo(Write("bad.fan", bytes).c_str(), &count, &rate);
        // On damage, both outputs are reset to 0.
        EXPECT_EQ(count, 0);
        EXPECT_EQ(rate, 0);
        EXPECT_TRUE(log_.Contains("damaged"));
    }
    // A missing file is the file layer's to report, not a damaged image.
    log_.Clear();
    // Nothing is written at this path.
    ReadAnimationInfo(dir_.File("missing.fan").c_str(), &count, &rate);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(log_.Contains("damaged"));
}

TEST_F(ImageTest, TypeFromTheExtensionWithoutLetterCase)
{
    struct Case {
        const char* name;
        int32_t type;
    } cases[] = {{"a.BMP", kImageBMP}, {"dir.v2/b.Tga", kImageTGA}, {"c.jpg", kImageJPEG}, {"d.fan", kImageFAN},
                 {"e.wav", kImageWAV}, {"f.mp3", kImageMP3},         {"g.ogg", kImageOGG},  {"h.mod", kImageMOD},
                 {"i.XM", kImageXM},   {"noextension", kImageUnknown}, {"j.png", kImageUnknown}, {"k.", kImageUnknown},
                 {"missing.bmp", kImageBMP}};
    // The last case shows that a missing file still gets its type from the name. "dir.v2" shows
    // that a dot in a directory is not an extension, and "k." shows that an empty extension is
    // unknown.
    for (const Case& c : cases) EXPECT_EQ(GetImageType(dir_.File(c.name).c_str()), c.type) << c.name;
}

// ---------------------------------------------------------------------------
// varneth-inspect image

std::string RunInspectImage(const std::string& file, int* status)
{
    // The tool sits in the build directory. Its standard output is captured through a pipe, and
    // pclose returns its wait status.
    const std::string program = std::string(VARNETH_BINARY_DIR) + "/varneth-inspect";
    // Single quotes keep spaces in the scratch path intact, and stderr is discarded so only the
    // JSON line is compared.
    FILE* pipe = popen((program + " image '" + file + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return "";
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    *status = pclose(pipe);
    return output;
}

// The expected line holds the type, the size, alpha and the SHA-256 of the RGBA bytes. It is built
// from this process's LoadImage, so the tool must decode byte for byte the same.
std::string ExpectedInspectLine(int type, const ImagePixels& image)
{
    return "{\"loaded\": 1, \"type\": " + std::to_string(type) + ", \"width\": " + std::to_string(image.width) +
           ", \"height\": " + std::to_string(image.height) + ", \"hasAlpha\": " + std::to_string(image.hasAlpha) +
           ", \"sha256\": \"" + Sha256::Hex(image.pixels.data(), image.pixels.size()) + "\"}\n";
}

TEST_F(ImageTest, InspectImagePrintsSizeAlphaAndTheDigestOfTheRgbaBytes)
{
    // Skips when the tool is missing or not executable.
    if (access((std::string(VARNETH_BINARY_DIR) + "/varneth-inspect").c_str(), X_OK) != 0)
        GTEST_SKIP() << "varneth-inspect not built";
    // A 32-bit TGA (alpha), and a ".fan" whose frame 0 is a BMP, in the
    // RGBA order the texture loader asks for.
    std::string tga = Write("p.tga", MakeTga(TgaKind::TrueColour32, true, 0x30));
    std::vector<uint8_t> rgba;
    for (auto& row : kPicture)
        for (uint32_t c : row) rgba.insert(rgba.end(), {R(c), G(c), B(c), A(c)});
    std::string bmp = dir_.File("f.bmp");
    ASSERT_TRUE(WriteBMP(bmp.c_str(), rgba.data(), 3, 2, true));
    // The BMP starts at offset 0, followed by a TGA and then the chunk.
    Bytes fan;
    fan.Append(test::ReadFileBytes(bmp));
    fan.Append(MakeTga(TgaKind::TrueColour24, false, 0));
    fan.data.insert(fan.data.end(), {'F', 'A', 'N', 'I'});
    // Count 2 and rate 10, then a value 1, and both offsets 0. Frame 0 is therefore the BMP at the
    // file start, and the TGA is never referenced.
    fan.U32(2);
    fan.U32(10);
    fan.U32(1);
    fan.U32(0);
    fan.U32(0);
    std::string fanPath = Write("a.fan", fan.data);

    ImagePixels image;
    ASSERT_TRUE(LoadImage(tga.c_str(), &image, true));
    ASSERT_EQ(image.hasAlpha, 1);
    int status = -1;
    EXPECT_EQ(RunInspectImage(tga, &status), ExpectedInspectLine(kImageTGA, image));
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(LoadImage(bmp.c_str(), &image, true));
    // Frame 0 of the container must match the BMP loaded directly, reported with the container's
    // type.
    EXPECT_EQ(RunInspectImage(fanPath, &status), ExpectedInspectLine(kImageFAN, image));
    EXPECT_EQ(status, 0);
    // A file that is no image, or none at all: not loaded, exit status 1.
    EXPECT_EQ(RunInspectImage(Write("bad.tga", {1, 2, 3}), &status), "{\"loaded\": 0}\n");
    // WEXITSTATUS extracts the exit code from pclose's wait status.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(RunInspectImage(dir_.File("none.bmp"), &status), "{\"loaded\": 0}\n");
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(ImageTest, Sha256MatchesKnownDigests)
{
    // The three inputs cover empty input, a short one-block message and a million bytes spanning
    // many blocks.
    EXPECT_EQ(Sha256::Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256::Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string million(1000000, 'a');
    EXPECT_EQ(Sha256::Hex(million.data(), million.size()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace
} // namespace varneth
