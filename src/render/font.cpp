/*
 * Loads a bitmap font from the archive and draws text in screen fractions. LoadFromBytes reads a
 * width and a height, one five-integer record per glyph, and a width-by-height coverage block. It
 * turns glyph edges into texture fractions and builds a padded white RGBA image with the coverage
 * as alpha. UploadTexture sends that image to a texture, frees the CPU copy and reserves a vertex
 * buffer of kMaxQuads quads. BreakLine wraps at spaces, MeasureText and LayoutText build on it,
 * and the two draw calls write device positions into the shared positions_ and texCoords_ arrays.
 */
#include "render/font.h"

#include "render/line_drawing.h"
#include "render/render_state.h"
#include "render/texture.h"

#include "resources/archive.h"
#include "resources/byte_cursor.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace varneth {

namespace {

// The smallest power of two not below n; anything above 2048 becomes 4096.
int TextureSize(uint32_t n)
{
    // For example, 300 gives 512 and 2048 stays 2048. For 3000 the doubling stops at 2048, still
    // short, so it gives 4096.
    int size = 1;
    while (static_cast<uint32_t>(size) < n && size < 2048) size *= 2;
    if (static_cast<uint32_t>(size) < n) size = 4096;
    return size;
}

} // namespace

// Reference sizes below 1 become 1, so the divisions by them never see zero.
Font::Font(RenderState* renderer, const char* fileName, int referenceWidth, int referenceHeight)
    : renderer_(renderer),
      referenceWidth_(referenceWidth > 0 ? referenceWidth : 1),
      referenceHeight_(referenceHeight > 0 ? referenceHeight : 1)
{
    if (fileName) snprintf(fileName_, sizeof(fileName_), "%s", fileName);
    if (fileName && fileName[0] && gArchive) {
        std::unique_ptr<FileReader> reader = gArchive->OpenFile(fileName);
        if (reader && !reader->IsEmpty()) {
            // Only a reader that holds the whole file in memory is parsed. Any other logs the
            // error and leaves the font unloaded.
            if (reader->InMemory())
                LoadFromBytes(reader->Data(), static_cast<size_t>(reader->Size()));
            else
                LogText(LogLevel::Error, "txt_FontError", fileName_);
        }
    }
    // With no loaded font or no renderer there is no texture and no vertex buffer, so both draw
    // calls return at once.
    if (loaded_ && renderer_) UploadTexture();
}

Font::~Font() { Release(); }

bool Font::LoadFromBytes(const uint8_t* data, size_t size)
{
    // State is cleared first, so a failed parse leaves the font unloaded with zeroed glyphs.
    loaded_ = false;
    widestGlyph_ = 0.0f;
    memset(glyphs_, 0, sizeof(glyphs_));
    image_.clear();

    ByteCursor cursor(data, size);
    uint32_t width = cursor.U32();
    uint32_t height = cursor.U32();
    if (!cursor.Ok() || width == 0 || height == 0 || width > kMaxImageSize || height > kMaxImageSize) {
        LogText(LogLevel::Error, "txt_FontError", fileName_);
        return false;
    }
    textureWidth_ = TextureSize(width);
    textureHeight_ = TextureSize(height);

    // Glyphs are parsed into a local array and copied in only once the coverage has been taken.
    FontGlyph glyphs[kGlyphCount];
    float widest = 0.0f;
    for (FontGlyph& glyph : glyphs) {
        int32_t left = cursor.I32();
        int32_t right = cursor.I32();
        int32_t top = cursor.I32();
        int32_t bottom = cursor.I32();
        int32_t offset = cursor.I32();
        // Pixel edges become fractions of the padded texture: left 10 and right 30 in a 256-wide
        // texture give s0 0.039 and s1 0.117. Offset becomes a fraction of the reference height.
        glyph.s0 = static_cast<float>(left) / static_cast<float>(textureWidth_);
        glyph.s1 = static_cast<float>(right) / static_cast<float>(textureWidth_);
        glyph.t0 = static_cast<float>(top) / static_cast<float>(textureHeight_);
        glyph.t1 = static_cast<float>(bottom) / static_cast<float>(textureHeight_);
        glyph.offset = static_cast<float>(offset) / static_cast<float>(referenceHeight_);
        widest = std::max(widest, glyph.s1 - glyph.s0);
    }
    // The coverage must all be there before anything is allocated for it.
    const uint8_t* coverage = cursor.Take(static_cast<size_t>(width) * height);
    if (!cursor.Ok() || !coverage) {
        LogText(LogLevel::Error, "txt_FontError", fileName_);
        return false;
    }

    // The file's rows sit at the top left of the padded image, and the rest stays zero, which is
    // fully transparent.
    image_.assign(static_cast<size_t>(textureWidth_) * static_cast<size_t>(textureHeight_) * 4, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &image_[(static_cast<size_t>(y) * static_cast<size_t>(textureWidth_) + x) * 4];
            // Colour is white, so the colour set in DrawText alone tints the glyph.
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = coverage[static_cast<size_t>(y) * width + x];
        }
    }
    memcpy(glyphs_, glyphs, sizeof(glyphs_));
    widestGlyph_ = widest;
    loaded_ = true;
    return true;
}

// Converts back to texels, then to a fraction of the reference width: a 20-texel span at reference
// width 640 gives 0.03125.
float Font::GlyphWidth(unsigned char c) const
{
    return (glyphs_[c].s1 - glyphs_[c].s0) * static_cast<float>(textureWidth_) / static_cast<float>(referenceWidth_);
}

float Font::GlyphHeight(unsigned char c) const
{
    return (glyphs_[c].t1 - glyphs_[c].t0) * static_cast<float>(textureHeight_) /
           static_cast<float>(referenceHeight_);
}

float Font::LineHeight() const
{
    // 0.8 times the widest glyph's s span, times textureHeight_ over referenceHeight_: widest 0.1,
    // height 256 and reference 480 give about 0.0427.
    return 0.8f * widestGlyph_ * static_cast<float>(textureHeight_) / static_cast<float>(referenceHeight_);
}

// The width test runs before a character is added, so a line breaks only after it has passed
// maxWidth, and then at its last space. With 0.1-wide glyphs and maxWidth 0.25, "ab cd" ends at
// the space (width 0.2), and the next line starts on that space as " cd" (width 0.3). A line with
// no usable space never breaks.
void Font::BreakLine(const char* text, size_t start, float maxWidth, float extra, size_t* end, size_t* next,
                     float* width) const
{
    float w = 0.0f;
    size_t space = 0;  // 0: no space past the line's first character yet
    float spaceWidth = 0.0f;
    size_t i = start;
    for (; text[i] != 0; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A newline ends the line without being part of it, and the next line starts after it.
        if (c == '\n') {
            *end = i;
            *next = i + 1;
            *width = w;
            return;
        }
        // Only a space after the line's first character may end it: a line
        // begun by the space that ended the previous one must move on.
        if (w > maxWidth && space > start) {
            *end = space;
            *next = space;
            *width = spaceWidth;
            return;
        }
        if (c == ' ') {
            space = i;
            spaceWidth = w;
        }
        w += GlyphWidth(c) + extra;
    }
    *end = i;
    *next = i;
    *width = w;
}

void Font::MeasureText(const char* text, float spacing, const TextBox& box, float* width, float* height) const
{
    float widest = 0.0f;
    int lines = 0;
    if (text) {
        // Spacing 1 adds nothing, and each unit above it adds one reference pixel per glyph:
        // spacing 3 at reference width 640 adds 2/640.
        float extra = (spacing - 1.0f) / static_cast<float>(referenceWidth_);
        size_t start = 0;
        // Null or empty text measures 0 by 0, and a trailing newline adds no extra line.
        while (text[start] != 0) {
            size_t end = 0, next = 0;
            float w = 0.0f;
            BreakLine(text, start, box.right - box.left, extra, &end, &next, &w);
            widest = std::max(widest, w);
            ++lines;
            start = next;
        }
    }
    if (width) *width = widest;
    if (height) *height = static_cast<float>(lines) * LineHeight();
}

// Alignment is against the widest line of the whole text, so centred lines share one centre. Lines
// go down from y one LineHeight apart. Returns the number of quads written, at most capacity.
int Font::LayoutText(const char* text, float x, float y, float spacing, const TextBox& box, TextAlign alignment,
                     TextQuad* quads, int capacity) const
{
    if (!text || !quads || capacity <= 0) return 0;
    float widest = 0.0f;
    MeasureText(text, spacing, box, &widest, nullptr);
    float extra = (spacing - 1.0f) / static_cast<float>(referenceWidth_);
    float lineHeight = LineHeight();
    // Top and bottom may come in either order, but left and right are used as given.
    float clipTop = std::min(box.top, box.bottom);
    float clipBottom = std::max(box.top, box.bottom);

    int count = 0;
    int lineIndex = 0;
    size_t start = 0;
    while (text[start] != 0 && count < capacity) {
        size_t end = 0, next = 0;
        float lineWidth = 0.0f;
        BreakLine(text, start, box.right - box.left, extra, &end, &next, &lineWidth);
        float cursor = x;
        if (alignment == TextAlign::Centre) cursor = x + (widest - lineWidth) * 0.5f;
        if (alignment == TextAlign::Right) cursor = x + widest - lineWidth;
        float lineY = y + static_cast<float>(lineIndex) * lineHeight;
        for (size_t i = start; i < end && count < capacity; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\n') continue;
            const FontGlyph& g = glyphs_[c];
            float glyphWidth = GlyphWidth(c);
            TextQuad q = {cursor, lineY + g.offset, cursor + glyphWidth, lineY + g.offset + GlyphHeight(c),
                          g.s0, g.t0, g.s1, g.t1};
            cursor += glyphWidth + extra;
            // Clip to the box, moving the texture coordinates in proportion.
            float w = q.x1 - q.x0;
            float h = q.y1 - q.y0;
            // A glyph with no size adds no quad but has already moved the cursor.
            if (w <= 0.0f || h <= 0.0f) continue;
            // ds and dt are texture units per screen unit, so cutting 0.01 off the left moves s0
            // by 0.01 times ds.
            float ds = (q.s1 - q.s0) / w;
            float dt = (q.t1 - q.t0) / h;
            if (q.x0 < box.left) { q.s0 += (box.left - q.x0) * ds; q.x0 = box.left; }
            if (q.x1 > box.right) { q.s1 -= (q.x1 - box.right) * ds; q.x1 = box.right; }
            if (q.y0 < clipTop) { q.t0 += (clipTop - q.y0) * dt; q.y0 = clipTop; }
            if (q.y1 > clipBottom) { q.t1 -= (q.y1 - clipBottom) * dt; q.y1 = clipBottom; }
            // A glyph wholly outside the box ends with no size and is dropped.
            if (q.x1 - q.x0 <= 0.0f || q.y1 - q.y0 <= 0.0f) continue;
            quads[count++] = q;
        }
        ++lineIndex;
        start = next;
    }
    return count;
}

} // namespace varneth

namespace varneth {

namespace {

// Reads the bytes from the top as alpha, red, green, blue.
void UnpackColour(uint32_t packed, float* rgba)
{
    // Each byte / 256: 0xFF is 0.99609375, not 1.0.
    rgba[0] = static_cast<float>((packed >> 16) & 0xff) / 256.0f;
    rgba[1] = static_cast<float>((packed >> 8) & 0xff) / 256.0f;
    rgba[2] = static_cast<float>(packed & 0xff) / 256.0f;
    rgba[3] = static_cast<float>((packed >> 24) & 0xff) / 256.0f;
}

} // namespace

void Font::UploadTexture()
{
    // If creation or upload fails, the texture is dropped, but the vertex buffer below is still
    // made, so DrawTextBox still draws.
    texture_ = std::make_unique<Texture>(1, renderer_, false, false);
    if (!texture_->CreateTexture(fileName_, textureWidth_, textureHeight_, 0, 1, 0, 0, 0, 0.0f) ||
        !texture_->UpdateTexture(image_.data(), 0, 0)) {
        texture_.reset();
    }
    // The CPU image is freed whether or not the upload worked.
    image_.clear();
    image_.shrink_to_fit();
    VertexSources sources;
    sources.data[kAttribPosition] = positions_;
    sources.data[kAttribTexCoord0] = texCoords_;
    vertexBuffer_ = renderer_->Resources().AddVertexBuffer(1, kMaxQuads * 4, sources);
}

void Font::ToDevice(float x, float y, float* out) const
{
    // Screen fractions to camera depth 1 through the current projection.
    float scaleX = 1.0f, scaleY = 1.0f;
    // With no renderer the scales stay 1, so x 0.75 gives 0.5.
    if (renderer_) renderer_->View().GetProjectionScales(&scaleX, &scaleY);
    out[0] = (2.0f * x - 1.0f) / scaleX;
    out[1] = (2.0f * y - 1.0f) / scaleY;
    out[2] = 1.0f;
}

void Font::DrawText(const char* text, float x, float y, float spacing, uint32_t colour, const TextBox& box,
                    TextAlign alignment)
{
    if (!renderer_ || !texture_ || !vertexBuffer_.Valid() || !text) return;
    texture_->Bind(0);
    // Texture stage 1 is cleared so only the font texture shows.
    renderer_->SetTexture(1, nullptr, nullptr);
    float rgba[4];
    UnpackColour(colour, rgba);
    renderer_->SetColour(rgba);

    // Glyphs beyond kMaxQuads are not drawn.
    int count = LayoutText(text, x, y, spacing, box, alignment, quads_, kMaxQuads);
    if (count == 0) return;
    for (int i = 0; i < count; ++i) {
        const TextQuad& q = quads_[i];
        // Four corners in triangle-strip order.
        const float corners[4][4] = {
            {q.x0, q.y0, q.s0, q.t0}, {q.x1, q.y0, q.s1, q.t0}, {q.x0, q.y1, q.s0, q.t1}, {q.x1, q.y1, q.s1, q.t1}};
        for (int k = 0; k < 4; ++k) {
            ToDevice(corners[k][0], corners[k][1], &positions_[(i * 4 + k) * 3]);
            texCoords_[(i * 4 + k) * 2] = corners[k][2];
            texCoords_[(i * 4 + k) * 2 + 1] = corners[k][3];
        }
    }
    VertexSources sources;
    sources.data[kAttribPosition] = positions_;
    sources.data[kAttribTexCoord0] = texCoords_;
    if (!renderer_->Resources().UpdateVertexBuffer(vertexBuffer_, count * 4, sources)) return;
    if (!renderer_->Resources().SelectVertexBuffer(vertexBuffer_)) return;
    // Each glyph is its own four-vertex strip starting at 4 * i, so neighbouring quads are never
    // joined.
    for (int i = 0; i < count; ++i) renderer_->DrawStripArrays(4, 4 * i);
}

void Font::DrawTextBox(const char* text, float x, float y, float spacing, uint32_t fillColour, uint32_t borderColour,
                       const TextBox& box)
{
    if (!renderer_ || !vertexBuffer_.Valid() || !text) return;
    float width = 0.0f, height = 0.0f;
    MeasureText(text, spacing, box, &width, &height);
    // The box reaches 0.005 beyond the text on the left, the right and below, but not above.
    float x0 = x - 0.005f, x1 = x + width + 0.005f;
    float y0 = y, y1 = y + height + 0.005f;
    ToDevice(x0, y0, &positions_[0]);
    ToDevice(x1, y0, &positions_[3]);
    ToDevice(x0, y1, &positions_[6]);
    ToDevice(x1, y1, &positions_[9]);
    // Both texture stages are cleared, so the fill is flat colour.
    renderer_->SetTexture(0, nullptr, nullptr);
    renderer_->SetTexture(1, nullptr, nullptr);
    float rgba[4];
    UnpackColour(fillColour, rgba);
    renderer_->SetColour(rgba);
    VertexSources sources;
    sources.data[kAttribPosition] = positions_;
    sources.data[kAttribTexCoord0] = texCoords_;
    if (!renderer_->Resources().UpdateVertexBuffer(vertexBuffer_, 4, sources)) return;
    if (!renderer_->Resources().SelectVertexBuffer(vertexBuffer_)) return;
    renderer_->DrawStripArrays(4, 0);
    // The outline around the rectangle: the corners are stored in strip
    // order, so the perimeter runs 0, 1, 3, 2 and back to 0 (the stored
    // order itself would cross the box with two diagonals).
    UnpackColour(borderColour, rgba);
    renderer_->SetColour(rgba);
    static const int kPerimeter[5] = {0, 1, 3, 2, 0};
    for (int i = 0; i < 4; ++i) DrawLine(&positions_[kPerimeter[i] * 3], &positions_[kPerimeter[i + 1] * 3]);
}

void Font::Release()
{
    texture_.reset();
    if (renderer_) renderer_->Resources().ReleaseVertexBuffer(&vertexBuffer_);
}

} // namespace varneth
