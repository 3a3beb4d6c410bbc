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
//
// Anti-aliased frames (CreateAntialiased) draw several samples for each
// pixel of the picture they give. Multisampled, the frame keeps the
// picture's size with that many samples a pixel, and every read of it (the
// frame's own, the effects' copies and depth reads through
// FboBeginWindowRead) sees it resolved. Supersampled, the scene draws a
// frame Grid() times larger each way (2 x 2 for 2 and 4 samples, 3 x 3 for
// 8) and the reads filter it down with libswscale's area filter, which
// weighs every drawn pixel by how much of the picture pixel it covers.

#include <cstddef>
#include <cstdint>
#include <vector>

struct SwsContext;

namespace varneth {

enum class AntialiasMode { Multisample, Supersample };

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
    // A frame giving width x height pictures drawn with samples per pixel
    // (1 is Create). Multisample falls back to supersampling where the
    // driver cannot multisample that many (Warning() then says why);
    // supersampling draws at most kMaxDrawSide pixels each way (the
    // effects' copies of the frame reach no further) and takes a smaller
    // grid beyond, also with a warning. False, with Error(), when the
    // driver cannot make the frame at all.
    bool CreateAntialiased(int width, int height, int samples, AntialiasMode mode);
    // The supersampling grid's side for a sample count: the smallest whole
    // number whose square is at least the count.
    static int SupersampleGrid(int samples);
    static constexpr int kMaxDrawSide = 4096;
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

    // The pictures' size.
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The size the scene draws at: the pictures' size but supersampled.
    int DrawWidth() const { return drawWidth_; }
    int DrawHeight() const { return drawHeight_; }
    // Samples drawn per picture pixel (a driver may multisample more than
    // asked), and how.
    int Samples() const { return samples_; }
    bool Multisampled() const { return resolveFramebuffer_ != 0; }
    int Grid() const { return grid_; }
    const char* Error() const { return error_; }
    // Why the frame was made otherwise than asked; empty when it was not.
    const char* Warning() const { return warning_; }

private:
    void Release();
    void CreateReadBuffers();
    uint32_t MakeFramebuffer(int width, int height, int samples);  // its GL status
    bool CreateMultisampled(int width, int height, int samples);
    bool CreateSupersampled(int width, int height, int samples);
    // The drawn picture filtered down to the pictures' size.
    void FilterDown(const uint8_t* drawn, uint8_t* pixels) const;
    size_t PictureBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4; }
    size_t DrawnBytes() const { return static_cast<size_t>(drawWidth_) * static_cast<size_t>(drawHeight_) * 4; }

    uint32_t framebuffer_ = 0;
    uint32_t colour_ = 0;
    uint32_t depthStencil_ = 0;
    // Multisampled: the single-sampled framebuffer every read resolves into.
    uint32_t resolveFramebuffer_ = 0;
    uint32_t resolveColour_ = 0;
    uint32_t resolveDepthStencil_ = 0;
    // Supersampled: the filter, and the drawn picture it reads.
    SwsContext* filter_ = nullptr;
    mutable std::vector<uint8_t> drawn_;
    uint32_t packBuffers_[kReadsInFlight] = {};  // pixel buffer objects; 0 without them
    std::vector<uint8_t> readCopies_;             // their stand-in without them, one picture each
    int firstRead_ = 0;                           // the buffer of the oldest started read
    int readsStarted_ = 0;
    int width_ = 0;
    int height_ = 0;
    int drawWidth_ = 0;
    int drawHeight_ = 0;
    int samples_ = 1;
    int grid_ = 1;
    char error_[kErrorSize] = {};
    char warning_[2 * kErrorSize] = {};
};

} // namespace varneth
