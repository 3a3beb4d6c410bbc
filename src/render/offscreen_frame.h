#pragma once
// OffscreenFrame: the whole picture drawn into a framebuffer object of any
// size, for exports that need no window and no screen. While it exists it
// stands in for the window: the screen-space effects that draw into targets
// of their own come back to it rather than to the window's buffer, and
// ReadBGRA reads the finished picture. Needs a current GL context (any
// size); the frame is limited only by the driver's largest renderbuffer.

#include <cstdint>

namespace varneth {

class OffscreenFrame {
public:
    static constexpr int kErrorSize = 160;

    OffscreenFrame() = default;
    ~OffscreenFrame();  // the window is the window again
    OffscreenFrame(const OffscreenFrame&) = delete;
    OffscreenFrame& operator=(const OffscreenFrame&) = delete;

    // Makes RGBA8 colour and 24-bit depth with 8-bit stencil storage of
    // width x height and binds it in the window's place. False, with
    // Error(), when the driver cannot.
    bool Create(int width, int height);
    // The picture, bottom row first, 4 bytes a pixel in B, G, R, A order
    // (width * height * 4 bytes).
    void ReadBGRA(uint8_t* pixels) const;

    int Width() const { return width_; }
    int Height() const { return height_; }
    const char* Error() const { return error_; }

private:
    void Release();

    uint32_t framebuffer_ = 0;
    uint32_t colour_ = 0;
    uint32_t depthStencil_ = 0;
    int width_ = 0;
    int height_ = 0;
    char error_[kErrorSize] = {};
};

} // namespace varneth
