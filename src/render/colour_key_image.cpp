/*
 * Turns an image file into a sprite drawn in screen fractions. The constructor pads the pixels to
 * power-of-two sides and sets texture coordinates half a texel inside the real picture. It also
 * builds a coverage mask from alpha or the configured colour key, uploads one texture frame and
 * reserves a four-vertex buffer from the owner. Draw clips the rectangle, scales the texture
 * coordinates with it and rewrites that buffer before drawing. HitTest reads only the mask, so it
 * still answers when the texture failed.
 */
#include "render/colour_key_image.h"

#include "image/image_file.h"
#include "render/render_state.h"
#include "render/texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace varneth {

namespace {

// Corners are stored top-left, top-right, bottom-right, bottom-left, and this order walks them as
// a triangle strip.
constexpr uint32_t kQuadStrip[4] = {0, 1, 3, 2};

// Clip rectangle: x0, y0, x1, y1; null means the whole screen.
const float kWholeScreen[4] = {0.0f, 0.0f, 1.0f, 1.0f};

} // namespace

// Sizes up to 2048 round up to a power of two (300 gives 512, 0 or less gives 1). Anything larger
// gives 4096.
int ColourKeyImage::PaddedSize(int size)
{
    if (size > 2048) return 4096;
    int padded = 1;
    while (padded < size) padded *= 2;
    return padded;
}

ColourKeyImage::ColourKeyImage(RenderState* owner, const char* fileName, int referenceWidth, int referenceHeight)
    : owner_(owner), referenceWidth_(referenceWidth), referenceHeight_(referenceHeight)
{
    snprintf(fileName_, sizeof fileName_, "%s", fileName ? fileName : "");
    ImagePixels image;
    if (!owner || !LoadImage(fileName_, &image, true)) return;
    width_ = image.width;
    height_ = image.height;
    // Images over 4096 pixels are not drawn as sprites.
    if (width_ > Texture::kMaxSize || height_ > Texture::kMaxSize) return;
    paddedWidth_ = PaddedSize(width_);
    paddedHeight_ = PaddedSize(height_);
    // Half a texel in from each edge: for width 300 padded to 512, s runs from 0.5/512 to
    // 299.5/512, so edge samples fall on pixel centres of the picture, not on the zero padding.
    s0_ = 0.5f / static_cast<float>(paddedWidth_);
    t0_ = 0.5f / static_cast<float>(paddedHeight_);
    s1_ = (static_cast<float>(width_) - 0.5f) / static_cast<float>(paddedWidth_);
    t1_ = (static_cast<float>(height_) - 0.5f) / static_cast<float>(paddedHeight_);

    std::vector<uint8_t> padded(static_cast<size_t>(paddedWidth_) * static_cast<size_t>(paddedHeight_) * 4, 0);
    // Rows are copied at the padded stride, and the padding stays zero.
    for (int y = 0; y < height_; ++y)
        memcpy(&padded[static_cast<size_t>(y) * paddedWidth_ * 4], &image.pixels[static_cast<size_t>(y) * width_ * 4],
               static_cast<size_t>(width_) * 4);

    size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    uint32_t key = Texture::ColourKeyRGBA(owner->Settings().colourKey);
    bool keyed = false;
    // The key counts only if some pixel equals it exactly, all four bytes compared in memory
    // order. The scan stops at the first match.
    for (size_t i = 0; i < count && !keyed; ++i) {
        uint32_t v;
        memcpy(&v, &image.pixels[i * 4], 4);
        keyed = v == key;
    }
    mask_ = std::make_unique<uint8_t[]>(count ? count : 1);
    for (size_t i = 0; i < count; ++i) {
        uint32_t v;
        memcpy(&v, &image.pixels[i * 4], 4);
        // Alpha wins when the file has it. Otherwise key pixels get 0 and all others 255.
        if (image.hasAlpha) mask_[i] = image.pixels[i * 4 + 3];
        else mask_[i] = (keyed && v == key) ? 0 : 255;
    }

    texture_ = std::make_unique<Texture>(1, owner, true, false);
    if (!texture_->CreateTexture(fileName_, paddedWidth_, paddedHeight_, keyed ? 1 : 0, image.hasAlpha, 0, 0, 0, 0.0f) ||
        texture_->FrameCount() < 1) {
        // Without a texture, Ok is false and Draw does nothing, but the mask still serves HitTest.
        texture_.reset();
        return;
    }
    // Skipped mip levels make the frame smaller than the padded picture.
    const TextureFrame* frame = texture_->Frame(0);
    // The padded buffer is halved until it fits frame 0: a 512x512 buffer with a 256x256 frame is
    // halved once. The loop also stops at 1x1.
    int w = paddedWidth_, h = paddedHeight_;
    while ((w > frame->width || h > frame->height) && (w > 1 || h > 1)) Texture::HalveImage(padded.data(), &w, &h);
    texture_->UpdateTexture(padded.data(), 0, 0);

    float positions[12] = {};
    float texCoords[8] = {};
    VertexSources sources;
    sources.data[kAttribPosition] = positions;
    sources.data[kAttribTexCoord0] = texCoords;
    // Made with four zeroed vertices; Draw rewrites all four before every draw.
    vertexBuffer_ = owner->Resources().AddVertexBuffer(1, 4, sources);
}

ColourKeyImage::~ColourKeyImage()
{
    if (owner_) owner_->Resources().ReleaseVertexBuffer(&vertexBuffer_);
}

uint8_t ColourKeyImage::MaskAt(int x, int y) const
{
    if (!mask_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return mask_[static_cast<size_t>(y) * width_ + x];
}

void ColourKeyImage::Draw(float x0, float y0, float x1, float y1, const float* clip)
{
    // Degenerate rectangles draw nothing, which also keeps the divisions below away from zero.
    if (!Ok() || x1 == x0 || y1 == y0) return;
    if (!clip) clip = kWholeScreen;
    float cx0 = std::max(x0, clip[0]), cy0 = std::max(y0, clip[1]);
    float cx1 = std::min(x1, clip[2]), cy1 = std::min(y1, clip[3]);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    // Texture coordinates move by the same proportion as the clipped edges.
    float s0 = s0_ + (cx0 - x0) / (x1 - x0) * (s1_ - s0_);
    float s1 = s0_ + (cx1 - x0) / (x1 - x0) * (s1_ - s0_);
    float t0 = t0_ + (cy0 - y0) / (y1 - y0) * (t1_ - t0_);
    float t1 = t0_ + (cy1 - y0) / (y1 - y0) * (t1_ - t0_);
    texture_->Bind(0);
    float scaleX = 1.0f, scaleY = 1.0f;
    owner_->View().GetProjectionScales(&scaleX, &scaleY);
    // Maps 0..1 to -1..1 and divides out the projection scale, so at depth 1 the vertex projects
    // back to that screen fraction (0.5 gives 0).
    auto px = [&](float f) { return (2.0f * f - 1.0f) / scaleX; };
    auto py = [&](float f) { return (2.0f * f - 1.0f) / scaleY; };
    // Camera depth 1; the engine's y runs down the screen.
    float positions[12] = {px(cx0), py(cy0), 1.0f, px(cx1), py(cy0), 1.0f,
                           px(cx1), py(cy1), 1.0f, px(cx0), py(cy1), 1.0f};
    float texCoords[8] = {s0, t0, s1, t0, s1, t1, s0, t1};
    VertexSources sources;
    sources.data[kAttribPosition] = positions;
    sources.data[kAttribTexCoord0] = texCoords;
    if (!owner_->Resources().UpdateVertexBuffer(vertexBuffer_, 4, sources)) return;
    if (!owner_->Resources().SelectVertexBuffer(vertexBuffer_)) return;
    // 255/256 in each channel, the value a full 0xFF byte unpacks to in the font code.
    const float colour[4] = {0.99609375f, 0.99609375f, 0.99609375f, 0.99609375f};
    owner_->SetColour(colour);
    owner_->DrawStrip(kQuadStrip, 4);
}

bool ColourKeyImage::HitTest(float x0, float y0, float x1, float y1, float px, float py, const float* clip) const
{
    if (!mask_ || x1 == x0 || y1 == y0) return false;
    if (!clip) clip = kWholeScreen;
    // The point must lie inside both the clip and the rectangle, edges included. A rectangle given
    // right to left or bottom to top is accepted.
    if (px < clip[0] || px > clip[2] || py < clip[1] || py > clip[3]) return false;
    if (px < std::min(x0, x1) || px > std::max(x0, x1) || py < std::min(y0, y1) || py > std::max(y0, y1)) return false;
    // The ratio holds for reversed edges too: x from 0.2 to 0.6 with px 0.4 and width 300 gives
    // column 150.
    int ix = static_cast<int>((px - x0) / (x1 - x0) * static_cast<float>(width_));
    int iy = static_cast<int>((py - y0) / (y1 - y0) * static_cast<float>(height_));
    // A point on the far edge gives width_, which is pulled back to the last column.
    ix = std::clamp(ix, 0, width_ - 1);
    iy = std::clamp(iy, 0, height_ - 1);
    // Coverage above 50 of 255 counts as a hit.
    return MaskAt(ix, iy) > 50;
}

} // namespace varneth
