#pragma once
// Font: a bitmap font of 256 glyphs cut from one coverage image, drawn as
// textured quads in screen fractions (0 to 1 each way, y down) with word
// wrapping, alignment, clipping to a box and an optional filled box behind
// the text. Given the renderer (not owned); owns its texture and one
// vertex buffer of kMaxQuads quads. Loading and layout need no GL context,
// so they can be checked alone.
//
// Font file, little-endian: image width W and height H (u32 each); 256
// glyph records of left, right, top, bottom (i32 pixels in the image) and a
// vertical offset (i32 pixels); then W x H coverage bytes, rows top down.

#include "render/resource_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class RenderState;
class Texture;

struct FontGlyph {
    float s0, s1, t0, t1;  // texture units
    float offset;          // vertical offset, screen fraction of the reference height
};

// A clip box in screen fractions. top and bottom may come in either order.
struct TextBox {
    float left;
    float right;
    float bottom;
    float top;
};

// One glyph quad: screen-fraction corners and texture coordinates.
struct TextQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

enum class TextAlign : int32_t { Left = 0, Centre = 1, Right = 2 };

class Font {
public:
    static constexpr int kGlyphCount = 256;
    static constexpr int kGlyphRecordSize = 20;
    static constexpr int kMaxQuads = 256;  // the vertex buffer holds 1024 corners
    static constexpr int kNameSize = 256;
    static constexpr uint32_t kMaxImageSize = 4096;

    // Loads the file (no texture without a renderer). A missing or broken
    // file leaves the font with no texture and zero glyphs.
    Font(RenderState* renderer, const char* fileName, int referenceWidth, int referenceHeight);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const char* GetFontName() const { return fileName_; }
    bool IsLoaded() const { return loaded_; }
    // Parses a font file held in memory; false (logged) on any fault.
    bool LoadFromBytes(const uint8_t* data, size_t size);

    // Widest line and total height of the text broken to the box width.
    void MeasureText(const char* text, float spacing, const TextBox& box, float* width, float* height) const;
    // The quads DrawText draws, at most capacity (kMaxQuads when drawing);
    // returns their count.
    int LayoutText(const char* text, float x, float y, float spacing, const TextBox& box, TextAlign alignment,
                   TextQuad* quads, int capacity) const;
    // colour is packed 0xAARRGGBB, each byte / 256.
    void DrawText(const char* text, float x, float y, float spacing, uint32_t colour, const TextBox& box,
                  TextAlign alignment);
    void DrawTextBox(const char* text, float x, float y, float spacing, uint32_t fillColour, uint32_t borderColour,
                     const TextBox& box);
    // Gives back the texture and the vertex buffer.
    void Release();

    float GlyphWidth(unsigned char c) const;
    float GlyphHeight(unsigned char c) const;
    float LineHeight() const;
    const FontGlyph& Glyph(unsigned char c) const { return glyphs_[c]; }
    int TextureWidth() const { return textureWidth_; }
    int TextureHeight() const { return textureHeight_; }
    // The texture-size RGBA image built from the coverage (white, alpha =
    // coverage); kept only until it is uploaded.
    const std::vector<uint8_t>& Image() const { return image_; }

private:
    // One line from start: its end (exclusive), where the next line starts
    // and its width. Returns false at the end of the text.
    void BreakLine(const char* text, size_t start, float maxWidth, float extra, size_t* end, size_t* next,
                   float* width) const;
    void UploadTexture();
    void ToDevice(float x, float y, float* out) const;

    RenderState* renderer_;
    char fileName_[kNameSize] = {};
    int referenceWidth_;
    int referenceHeight_;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    float widestGlyph_ = 0.0f;
    std::unique_ptr<Texture> texture_;
    FontGlyph glyphs_[kGlyphCount] = {};
    bool loaded_ = false;
    std::vector<uint8_t> image_;
    float positions_[kMaxQuads * 4 * 3] = {};
    float texCoords_[kMaxQuads * 4 * 2] = {};
    TextQuad quads_[kMaxQuads] = {};
    VertexBufferHandle vertexBuffer_;
};

} // namespace varneth
