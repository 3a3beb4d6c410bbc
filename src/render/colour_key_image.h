#pragma once
// ColourKeyImage: one image shown as a screen-space sprite by the menu and
// the heads-up display. The image is padded to powers of two, uploaded as a
// one-frame Texture, and drawn as a quad through a four-vertex buffer of the
// owner; an 8-bit coverage mask (alpha, or the colour key) answers hit tests.
// Given: the owning RenderState (not owned).

#include "render/resource_handle.h"

#include <cstdint>
#include <memory>

namespace varneth {

class RenderState;
class Texture;

class ColourKeyImage {
public:
    static constexpr int kNameSize = 256;

    ColourKeyImage(RenderState* owner, const char* fileName, int referenceWidth, int referenceHeight);
    ~ColourKeyImage();
    ColourKeyImage(const ColourKeyImage&) = delete;
    ColourKeyImage& operator=(const ColourKeyImage&) = delete;

    bool Ok() const { return texture_ != nullptr && vertexBuffer_.Valid(); }
    // Rectangle and clip rectangle (x0, y0, x1, y1) are fractions of the screen.
    void Draw(float x0, float y0, float x1, float y1, const float* clip);
    bool HitTest(float x0, float y0, float x1, float y1, float px, float py, const float* clip) const;
    float ScaleX() const { return referenceWidth_ > 0 ? float(width_) / float(referenceWidth_) : 0.0f; }
    float ScaleY() const { return referenceHeight_ > 0 ? float(height_) / float(referenceHeight_) : 0.0f; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int PaddedWidth() const { return paddedWidth_; }
    int PaddedHeight() const { return paddedHeight_; }
    uint8_t MaskAt(int x, int y) const;

    static int PaddedSize(int size);

private:
    RenderState* owner_ = nullptr;
    char fileName_[kNameSize] = {};
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t paddedWidth_ = 0;
    int32_t paddedHeight_ = 0;
    int32_t referenceWidth_ = 0;
    int32_t referenceHeight_ = 0;
    float s0_ = 0.0f;
    float t0_ = 0.0f;
    float s1_ = 0.0f;
    float t1_ = 0.0f;
    std::unique_ptr<uint8_t[]> mask_;
    std::unique_ptr<Texture> texture_;
    VertexBufferHandle vertexBuffer_;
};

} // namespace varneth
