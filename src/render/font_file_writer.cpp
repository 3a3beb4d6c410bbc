/*
 * Builds a font file from per-character coverage cells. AddGlyph stores each cell in cells_. Pack
 * tries Layout at growing power-of-two widths and, on success, fills rects_, width_, height_ and
 * image_. FileBytes and Write serialise only those, so before a successful Pack they write zero
 * sizes, zero records and no image.
 */
#include "render/font_file_writer.h"

#include "resources/file_writer.h"
#include "resources/services.h"

#include <algorithm>
#include <cstring>

namespace varneth {

namespace {

// Low byte first: 0x01020304 is stored as 04 03 02 01.
void PutU32(uint8_t* out, uint32_t v)
{
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

bool FontFileWriter::AddGlyph(int code, int width, int height, int offset, const uint8_t* coverage, int pitch)
{
    // Each side may be at most kMaxImageSize - 2 * kPadding (4094), so a cell and its padding fit
    // the largest image; a cell with area needs coverage and a pitch of at least its width.
    if (code < 0 || code >= kGlyphCount || width < 0 || height < 0 ||
        width > static_cast<int>(kMaxImageSize) - 2 * kPadding ||
        height > static_cast<int>(kMaxImageSize) - 2 * kPadding ||
        (width > 0 && height > 0 && (!coverage || pitch < width))) {
        LogText(LogLevel::Error, "txt_FontGlyphRefused", code);
        return false;
    }
    Cell& cell = cells_[static_cast<size_t>(code)];
    cell.width = width;
    cell.height = height;
    cell.offset = offset;
    // Replaces any earlier glyph of this code; rows are packed width bytes apart, dropping the
    // pitch's spare bytes, and an empty cell holds no bytes.
    cell.coverage.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height && width > 0; ++y) {
        memcpy(&cell.coverage[static_cast<size_t>(y) * static_cast<size_t>(width)],
               coverage + static_cast<size_t>(y) * static_cast<size_t>(pitch), static_cast<size_t>(width));
    }
    return true;
}

uint32_t FontFileWriter::Layout(uint32_t width, std::array<FontGlyphRect, kGlyphCount>* rects) const
{
    // Tallest cells first, so that each shelf wastes little height.
    std::array<int, kGlyphCount> order;
    for (int i = 0; i < kGlyphCount; ++i) order[static_cast<size_t>(i)] = i;
    // Stable, so equal heights keep code order and the same cells always give the same layout.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return cells_[static_cast<size_t>(a)].height > cells_[static_cast<size_t>(b)].height; });

    uint32_t x = kPadding;
    uint32_t y = kPadding;
    uint32_t shelfHeight = 0;
    for (int code : order) {
        const Cell& cell = cells_[static_cast<size_t>(code)];
        FontGlyphRect& rect = (*rects)[static_cast<size_t>(code)];
        rect = FontGlyphRect{};
        rect.offset = cell.offset;
        if (cell.width == 0) continue;  // nothing to place, and no width to advance by
        if (cell.height == 0) {
            // Only an advance (a space): a rectangle with width and no rows.
            rect.right = cell.width;
            continue;
        }
        uint32_t w = static_cast<uint32_t>(cell.width);
        uint32_t h = static_cast<uint32_t>(cell.height);
        // Such a cell fits no shelf at this width, so the whole width fails.
        if (w + 2 * kPadding > width) return 0;
        // Example at width 64 with 10-pixel cells: they go at x = 1, 12, 23, 34 and 45, leaving x
        // at 56; the sixth would end at 56 + 10 + 1 = 67 > 64, so it starts a new shelf at x = 1,
        // one padding below the shelf above.
        if (x + w + kPadding > width) {
            x = kPadding;
            y += shelfHeight + kPadding;
            shelfHeight = 0;
        }
        rect.left = static_cast<int32_t>(x);
        rect.right = static_cast<int32_t>(x + w);
        rect.top = static_cast<int32_t>(y);
        rect.bottom = static_cast<int32_t>(y + h);
        x += w + kPadding;
        shelfHeight = std::max(shelfHeight, h);
        // The width fails once the shelves and bottom padding would be taller than kMaxImageSize.
        if (y + shelfHeight + kPadding > kMaxImageSize) return 0;
    }
    // With nothing placed this is 2, the top and bottom padding, so a font of empty cells still
    // packs.
    return y + shelfHeight + kPadding;
}

bool FontFileWriter::Pack()
{
    // Widths 64, 128 and so on up to 4096; a fitting layout is taken when its height is at most
    // its width, or at any height once the width is kMaxImageSize.
    for (uint32_t width = kMinImageWidth; width <= kMaxImageSize; width *= 2) {
        std::array<FontGlyphRect, kGlyphCount> rects;
        uint32_t height = Layout(width, &rects);
        if (height == 0 || (height > width && width < kMaxImageSize)) continue;
        rects_ = rects;
        width_ = width;
        height_ = height;
        // Only a taken try writes these members, so a failing Pack keeps the previous result;
        // padding and gaps stay zero coverage.
        image_.assign(static_cast<size_t>(width) * height, 0);
        for (int code = 0; code < kGlyphCount; ++code) {
            const Cell& cell = cells_[static_cast<size_t>(code)];
            const FontGlyphRect& rect = rects_[static_cast<size_t>(code)];
            for (int row = 0; row < cell.height && cell.width > 0; ++row) {
                memcpy(&image_[static_cast<size_t>(rect.top + row) * width + static_cast<size_t>(rect.left)],
                       &cell.coverage[static_cast<size_t>(row) * static_cast<size_t>(cell.width)],
                       static_cast<size_t>(cell.width));
            }
        }
        return true;
    }
    LogText(LogLevel::Error, "txt_FontImageTooLarge", static_cast<int>(kMaxImageSize), static_cast<int>(kMaxImageSize));
    return false;
}

std::vector<uint8_t> FontFileWriter::FileBytes() const
{
    // 8-byte header, 256 records of 20 bytes, then W x H image bytes.
    std::vector<uint8_t> bytes(kHeaderSize + kGlyphCount * kGlyphRecordSize + image_.size());
    PutU32(&bytes[0], width_);
    PutU32(&bytes[4], height_);
    for (int code = 0; code < kGlyphCount; ++code) {
        const FontGlyphRect& rect = rects_[static_cast<size_t>(code)];
        uint8_t* record = &bytes[kHeaderSize + static_cast<size_t>(code) * kGlyphRecordSize];
        PutU32(record + 0, static_cast<uint32_t>(rect.left));
        PutU32(record + 4, static_cast<uint32_t>(rect.right));
        PutU32(record + 8, static_cast<uint32_t>(rect.top));
        PutU32(record + 12, static_cast<uint32_t>(rect.bottom));
        // A negative offset is written as its two's-complement bits.
        PutU32(record + 16, static_cast<uint32_t>(rect.offset));
    }
    if (!image_.empty()) memcpy(&bytes[kHeaderSize + kGlyphCount * kGlyphRecordSize], image_.data(), image_.size());
    return bytes;
}

bool FontFileWriter::Write(const char* fileName) const
{
    std::vector<uint8_t> bytes = FileBytes();
    FileWriter writer(fileName, true, true);
    const bool written = writer.Write(bytes.data(), 1, bytes.size()) == bytes.size();
    // Close is evaluated first, so the file is closed even after a short write.
    if (!writer.Close() || !written) {
        LogText(LogLevel::Error, "txt_FontWriteError", fileName);
        return false;
    }
    return true;
}

} // namespace varneth
