#pragma once
// OffscreenFrame: the whole picture drawn into a framebuffer object of any
// size, for exports that need no window and no screen. While it exists it
// stands in for the window: the screen-space effects that draw into targets
// of their own come back to it rather than to the window's buffer, and
// ReadBGRA reads the finished picture. StartRead and FinishRead read it in
// two halves through pixel buffer objects where the driver has them, so
// that the copy of one picture runs while the next is drawn (at most
// kReadsInFlight started and not yet finished). Needs a current GL context
// (any size); the frame is limited only by the driver's largest
// renderbuffer.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varneth {

class OffscreenFrame {
public:
    static constexpr int kErrorSize = 160;
    static constexpr int kReadsInFlight = 2;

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
    // Starts reading the picture as it is now; returns without waiting for
    // the copy where the driver has pixel buffer objects, else reads it at
    // once into memory of the frame's own. False when kReadsInFlight reads
    // are already started and not finished, or there is no frame.
    bool StartRead();
    // The oldest started picture, as ReadBGRA gives it; waits for its copy.
    // False when no read is started.
    bool FinishRead(uint8_t* pixels);
    int ReadsStarted() const { return readsStarted_; }
    bool ReadsAsynchronously() const { return packBuffers_[0] != 0; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    const char* Error() const { return error_; }

private:
    void Release();
    void CreateReadBuffers();
    size_t PictureBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4; }

    uint32_t framebuffer_ = 0;
    uint32_t colour_ = 0;
    uint32_t depthStencil_ = 0;
    uint32_t packBuffers_[kReadsInFlight] = {};  // pixel buffer objects; 0 without them
    std::vector<uint8_t> readCopies_;             // their stand-in without them, one picture each
    int firstRead_ = 0;                           // the buffer of the oldest started read
    int readsStarted_ = 0;
    int width_ = 0;
    int height_ = 0;
    char error_[kErrorSize] = {};
};

} // namespace varneth
