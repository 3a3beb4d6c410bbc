#pragma once
// FontFileWriter: builds a font file for Font from per-character glyph
// bitmaps. Each glyph is a cell of coverage bytes (the cell's width is the
// character's advance, so that spacing survives) with its vertical offset
// from the top of the line; Pack places the cells on shelves in one
// coverage image, kPadding empty pixels apart, and the file is written as
// Font reads it (little-endian):
//   image width W, image height H            u32 each
//   256 x {left, right, top, bottom, offset}  i32 pixels; right and bottom
//                                             exclusive, offset from the line top
//   W x H coverage bytes, rows top down
// Capacities: kGlyphCount codes; images up to kMaxImageSize each way.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace varneth {

struct FontGlyphRect {
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t offset = 0;
};

class FontFileWriter {
public:
    static constexpr int kGlyphCount = 256;
    static constexpr int kGlyphRecordSize = 20;
    static constexpr int kHeaderSize = 8;
    static constexpr uint32_t kMaxImageSize = 4096;
    static constexpr uint32_t kMinImageWidth = 64;
    // Empty pixels between cells and around the image, so that filtered
    // sampling of one glyph never picks up its neighbour.
    static constexpr int kPadding = 1;

    FontFileWriter() = default;

    // Sets the glyph of a character code: width x height coverage bytes,
    // pitch bytes per row (coverage may be null when width or height is 0,
    // e.g. a space, which keeps its width and draws nothing). offset is in
    // pixels from the line's top to the cell's top. False (logged) for a
    // code outside 0-255 or a cell larger than kMaxImageSize.
    bool AddGlyph(int code, int width, int height, int offset, const uint8_t* coverage, int pitch);

    // Places every glyph in the narrowest power-of-two-wide image (from
    // kMinImageWidth) whose height does not exceed its width. False (logged)
    // when they do not fit in kMaxImageSize x kMaxImageSize.
    bool Pack();

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    const FontGlyphRect& Glyph(int code) const { return rects_[static_cast<size_t>(code)]; }
    const std::vector<uint8_t>& Coverage() const { return image_; }

    // The whole file (after Pack).
    std::vector<uint8_t> FileBytes() const;
    // Writes FileBytes to fileName; false (logged) when the file cannot be
    // written.
    bool Write(const char* fileName) const;

private:
    struct Cell {
        int width = 0;
        int height = 0;
        int offset = 0;
        std::vector<uint8_t> coverage;  // width x height
    };

    // Shelf layout for one image width; returns the height used, or 0 when
    // some cell does not fit.
    uint32_t Layout(uint32_t width, std::array<FontGlyphRect, kGlyphCount>* rects) const;

    std::array<Cell, kGlyphCount> cells_;
    std::array<FontGlyphRect, kGlyphCount> rects_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::vector<uint8_t> image_;
};

} // namespace varneth
