/*
 * Builds and tears down the off-screen frame and reads pictures back from it. Create makes one
 * single-sampled framebuffer; CreateAntialiased either keeps it as the resolve target behind a
 * multisampled one, or enlarges it by the supersampling grid and adds a libswscale filter. Every
 * successful create hands framebuffer_ to FboSetWindowFramebuffer, and every create starts with a
 * Release that undoes a previous frame. Reads go through FboBeginWindowRead, and StartRead and
 * FinishRead share a ring of kReadsInFlight slots, either pixel buffer objects or plain memory,
 * counted from firstRead_.
 */
#include "render/offscreen_frame.h"

#include "render/fbo_pbuffer.h"
#include "render/gl_extensions.h"
#include "platform/gl_api.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace varneth {

OffscreenFrame::~OffscreenFrame()
{
    Release();
}

void OffscreenFrame::Release()
{
    // framebuffer_ marks a live frame: when it is zero there is nothing to free and no GL call is
    // made.
    if (!framebuffer_) return;
    // The window's place is given back and the framebuffer unbound before anything is deleted.
    FboSetWindowFramebuffer(0);
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // The first name stands for all of them, since CreateReadBuffers makes and drops the pack
    // buffers together.
    if (packBuffers_[0]) qgl.DeleteBuffersARB(kReadsInFlight, packBuffers_);
    for (uint32_t& buffer : packBuffers_) buffer = 0;
    readCopies_.clear();
    readCopies_.shrink_to_fit();
    // Pending reads are forgotten, so a FinishRead after this returns false.
    firstRead_ = readsStarted_ = 0;
    GLuint name = framebuffer_;
    qgl.DeleteFramebuffersEXT(1, &name);
    const GLuint buffers[2] = {colour_, depthStencil_};
    qgl.DeleteRenderbuffersEXT(2, buffers);
    framebuffer_ = colour_ = depthStencil_ = 0;
    // Only a multisampled frame has a resolve framebuffer, and its resolve is switched off before
    // its storage goes.
    if (resolveFramebuffer_) {
        FboSetWindowResolve(0, 0, 0);
        name = resolveFramebuffer_;
        qgl.DeleteFramebuffersEXT(1, &name);
        const GLuint resolveBuffers[2] = {resolveColour_, resolveDepthStencil_};
        qgl.DeleteRenderbuffersEXT(2, resolveBuffers);
        resolveFramebuffer_ = resolveColour_ = resolveDepthStencil_ = 0;
    }
    // sws_freeContext does nothing with a null context, so frames without supersampling pass here
    // too.
    sws_freeContext(filter_);
    filter_ = nullptr;
    drawn_.clear();
    drawn_.shrink_to_fit();
    // The error and warning texts are left as they are, which the failure paths rely on: they
    // write the text and then call Release.
    samples_ = grid_ = 1;
}

// Colour and depth-stencil renderbuffers of that size (multisampled with
// samples above 0) on a new framebuffer, which is left bound; its status.
uint32_t OffscreenFrame::MakeFramebuffer(int width, int height, int samples)
{
    // A samples value of 0 gives plain storage, and a value above 0 gives multisampled storage
    // with that many samples.
    auto storage = [&](GLenum format) {
        if (samples > 0) qgl.RenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, samples, format, width, height);
        else qgl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, width, height);
    };
    GLuint names[2] = {};
    qgl.GenRenderbuffersEXT(2, names);
    colour_ = names[0];
    depthStencil_ = names[1];
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour_);
    storage(GL_RGBA8);
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, depthStencil_);
    // Shadow volumes count in the stencil buffer: depth and stencil together.
    storage(GL_DEPTH24_STENCIL8_EXT);
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    GLuint framebuffer = 0;
    qgl.GenFramebuffersEXT(1, &framebuffer);
    framebuffer_ = framebuffer;
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    qgl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour_);
    // One packed renderbuffer serves as both the depth and the stencil attachment.
    qgl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthStencil_);
    qgl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthStencil_);
    // The framebuffer stays bound, and callers compare this status to GL_FRAMEBUFFER_COMPLETE_EXT.
    return qgl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
}

bool OffscreenFrame::Create(int width, int height)
{
    Release();
    if (!qgl.GenFramebuffersEXT || !qgl.RenderbufferStorageEXT || !qgl.CheckFramebufferStatusEXT) {
        snprintf(error_, sizeof error_, "the OpenGL driver has no framebuffer objects");
        return false;
    }
    GLint largest = 0;
    qgl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &largest);
    // Each side must lie between 1 and the driver's largest renderbuffer side, so 8192x100 fails
    // where the driver allows 4096.
    if (width < 1 || height < 1 || width > largest || height > largest) {
        snprintf(error_, sizeof error_, "the OpenGL driver draws pictures of at most %dx%d, not %dx%d", largest,
                 largest, width, height);
        return false;
    }
    const GLenum status = MakeFramebuffer(width, height, 0);
    // Both an incomplete status and a pending GL error count as failure, and the half-made objects
    // are then freed.
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT || qgl.GetError() != GL_NO_ERROR) {
        snprintf(error_, sizeof error_, "the OpenGL driver cannot draw a %dx%d picture off screen (status 0x%x)", width,
                 height, status);
        Release();
        return false;
    }
    qgl.DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // Picture and drawn sizes start equal, and CreateSupersampled later sets the picture size back
    // to the smaller one.
    width_ = drawWidth_ = width;
    height_ = drawHeight_ = height;
    // The read buffers are sized from the drawn size set just above, so this call must come after
    // it.
    CreateReadBuffers();
    // A single-sampled frame is read as it is, whatever frame stood here before.
    FboSetWindowResolve(0, 0, 0);
    FboSetWindowFramebuffer(framebuffer_);
    return true;
}

int OffscreenFrame::SupersampleGrid(int samples)
{
    // For 8 samples the grid goes 1, 2, then 3 (9 >= 8), giving 3 x 3. For 4 samples it gives 2,
    // and for 0 or 1 it gives 1.
    int grid = 1;
    while (grid * grid < samples) ++grid;
    return grid;
}

bool OffscreenFrame::CreateAntialiased(int width, int height, int samples, AntialiasMode mode)
{
    // Both texts are cleared only here, so a multisample warning survives into the supersampled
    // attempt.
    warning_[0] = 0;
    error_[0] = 0;
    if (samples <= 1) return Create(width, height);
    if (mode == AntialiasMode::Multisample) {
        if (CreateMultisampled(width, height, samples)) return true;
        // The multisample refusals set only warning_. A non-empty error_ comes from Create
        // failing, which a supersampled frame of the same or larger size would hit too.
        if (error_[0]) return false;  // no frame of that size at all
    }
    return CreateSupersampled(width, height, samples);
}

bool OffscreenFrame::CreateMultisampled(int width, int height, int samples)
{
    // The entry points alone are not enough: both extensions must also be listed.
    const char* extensions = reinterpret_cast<const char*>(qgl.GetString(GL_EXTENSIONS));
    if (!qgl.RenderbufferStorageMultisampleEXT || !qgl.BlitFramebufferEXT ||
        !HasExtension(extensions, "GL_EXT_framebuffer_multisample") ||
        !HasExtension(extensions, "GL_EXT_framebuffer_blit")) {
        snprintf(warning_, sizeof warning_, "the OpenGL driver cannot multisample off screen: supersampling instead");
        return false;
    }
    GLint most = 0;
    qgl.GetIntegerv(GL_MAX_SAMPLES_EXT, &most);
    // When the driver's maximum is below the request (for example 4 where 8 are asked), the frame
    // is supersampled instead.
    if (most < samples) {
        snprintf(warning_, sizeof warning_,
                 "the OpenGL driver multisamples at most %d samples a pixel, not %d: supersampling instead", most,
                 samples);
        return false;
    }
    // The plain frame becomes the resolved copy; the multisampled one
    // takes the window's place in front of it.
    if (!Create(width, height)) return false;
    // The single-sampled objects move to the resolve slots, and MakeFramebuffer below overwrites
    // framebuffer_, colour_ and depthStencil_ with the multisampled ones.
    resolveFramebuffer_ = framebuffer_;
    resolveColour_ = colour_;
    resolveDepthStencil_ = depthStencil_;
    const GLenum status = MakeFramebuffer(width, height, samples);
    GLint got = 0;
    // This is queried while the new framebuffer is bound, so it gives that framebuffer's count,
    // which may exceed the request.
    qgl.GetIntegerv(GL_SAMPLES, &got);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT || qgl.GetError() != GL_NO_ERROR || got < samples) {
        snprintf(warning_, sizeof warning_,
                 "the OpenGL driver cannot draw a %dx%d picture with %d samples a pixel: supersampling instead", width,
                 height, samples);
        // Release frees both framebuffers but keeps warning_, and the caller then goes on to
        // supersample.
        Release();
        return false;
    }
    qgl.DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    samples_ = got;
    // The multisampled framebuffer takes the window's place that Create gave to the plain one, and
    // the plain one becomes the resolve target at the picture size.
    FboSetWindowFramebuffer(framebuffer_);
    FboSetWindowResolve(resolveFramebuffer_, width, height);
    return true;
}

bool OffscreenFrame::CreateSupersampled(int width, int height, int samples)
{
    // At 800x600 with 8 samples the grid is 3 x 3, drawing 2400x1800. At 2000x1000, 3 x 3 would
    // draw 6000 across, so the loop drops the grid to 2 (4000 across).
    int grid = SupersampleGrid(samples);
    const int asked = grid;
    while (grid > 1 && (width * grid > kMaxDrawSide || height * grid > kMaxDrawSide)) --grid;
    if (grid != asked) {
        // The text is appended after any multisample warning, with "; " between them when one is
        // there.
        const size_t used = strlen(warning_);
        snprintf(warning_ + used, sizeof warning_ - used,
                 "%s%dx%d supersampled %dx%d would draw more than %d pixels across: %dx%d instead", used ? "; " : "",
                 width, height, asked, asked, kMaxDrawSide, grid, grid);
    }
    if (!Create(width * grid, height * grid)) return false;
    // The picture size goes back to what was asked, while drawWidth_ and drawHeight_ keep the
    // enlarged size that Create set.
    width_ = width;
    height_ = height;
    grid_ = grid;
    samples_ = grid * grid;
    // A grid of 1 needs no filter: filter_ stays null and reads copy the frame directly.
    if (grid == 1) return true;
    drawn_.assign(DrawnBytes(), 0);
    filter_ = sws_getContext(drawWidth_, drawHeight_, AV_PIX_FMT_BGRA, width_, height_, AV_PIX_FMT_BGRA,
                             SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!filter_) {
        snprintf(error_, sizeof error_, "cannot filter %dx%d pictures down to %dx%d", drawWidth_, drawHeight_, width_,
                 height_);
        Release();
        return false;
    }
    return true;
}

void OffscreenFrame::FilterDown(const uint8_t* drawn, uint8_t* pixels) const
{
    // There is one packed plane each way, with rows of width * 4 bytes and no padding, matching
    // the GL_PACK_ALIGNMENT of 1 the reads use.
    const uint8_t* const source[4] = {drawn, nullptr, nullptr, nullptr};
    const int sourceStride[4] = {drawWidth_ * 4, 0, 0, 0};
    uint8_t* const target[4] = {pixels, nullptr, nullptr, nullptr};
    const int targetStride[4] = {width_ * 4, 0, 0, 0};
    sws_scale(filter_, source, sourceStride, 0, drawHeight_, target, targetStride);
}

void OffscreenFrame::CreateReadBuffers()
{
    const char* extensions = reinterpret_cast<const char*>(qgl.GetString(GL_EXTENSIONS));
    // Pack buffers need every one of these entry points and the extension, or reads fall back to
    // memory.
    const bool packBuffers = qgl.GenBuffersARB && qgl.BindBufferARB && qgl.BufferDataARB && qgl.GetBufferSubDataARB &&
                             qgl.DeleteBuffersARB && HasExtension(extensions, "GL_ARB_pixel_buffer_object");
    if (packBuffers) {
        qgl.GenBuffersARB(kReadsInFlight, packBuffers_);
        for (uint32_t buffer : packBuffers_) {
            qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, buffer);
            // Each buffer gets room for one whole drawn picture, but nothing is written into it
            // here.
            qgl.BufferDataARB(GL_PIXEL_PACK_BUFFER_ARB, static_cast<GLsizeiptrARB>(DrawnBytes()), nullptr,
                              GL_STREAM_READ_ARB);
        }
        qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
        // Any GL error after allocating discards every buffer and falls back to memory copies.
        if (qgl.GetError() == GL_NO_ERROR) return;
        qgl.DeleteBuffersARB(kReadsInFlight, packBuffers_);
        for (uint32_t& buffer : packBuffers_) buffer = 0;
    }
    // Without pixel buffers a started read is a finished one, kept here.
    readCopies_.assign(DrawnBytes() * kReadsInFlight, 0);
}

void OffscreenFrame::ReadBGRA(uint8_t* pixels) const
{
    if (!framebuffer_ || !pixels) return;
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    // FboEndWindowRead is called only when FboBeginWindowRead returned true.
    const bool resolved = FboBeginWindowRead(0, 0, drawWidth_, drawHeight_, false);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Supersampled frames are read at the drawn size into drawn_ and then filtered. Otherwise the
    // picture size is read straight into pixels.
    if (filter_) {
        qgl.ReadPixels(0, 0, drawWidth_, drawHeight_, GL_BGRA, GL_UNSIGNED_BYTE, drawn_.data());
        FilterDown(drawn_.data(), pixels);
    } else {
        qgl.ReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    if (resolved) FboEndWindowRead();
}

bool OffscreenFrame::StartRead()
{
    // The ring is full when kReadsInFlight reads are started and not yet finished.
    if (!framebuffer_ || readsStarted_ >= kReadsInFlight) return false;
    // This picks the next free slot after the oldest: with firstRead_ 1 and one read started, the
    // index is (1 + 1) % 2 = 0.
    const int index = (firstRead_ + readsStarted_) % kReadsInFlight;
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    const bool resolved = FboBeginWindowRead(0, 0, drawWidth_, drawHeight_, false);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (!packBuffers_[0]) {
        // Kept as drawn; a supersampled picture is filtered when finished.
        qgl.ReadPixels(0, 0, drawWidth_, drawHeight_, GL_BGRA, GL_UNSIGNED_BYTE,
                       readCopies_.data() + DrawnBytes() * index);
        if (resolved) FboEndWindowRead();
        ++readsStarted_;
        return true;
    }
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, packBuffers_[index]);
    // While a pack buffer is bound, the pointer argument is an offset into it, and 0 puts the
    // pixels at the buffer's start.
    qgl.ReadPixels(0, 0, drawWidth_, drawHeight_, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Unbound at once: any other read of pixels (the flares' occlusion
    // test) must land in memory, not in this buffer.
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    if (resolved) FboEndWindowRead();
    // Hands the frame to the driver now, as a swap would: a software
    // renderer then fills its pixels on its own threads while the next
    // frame is prepared, instead of when the copy is asked for.
    qgl.Flush();
    ++readsStarted_;
    return true;
}

bool OffscreenFrame::FinishRead(uint8_t* pixels)
{
    // With no started read or no target, this returns false and leaves the ring unchanged.
    if (readsStarted_ == 0 || !pixels) return false;
    const int index = firstRead_;
    // The oldest slot is taken and the ring advanced before copying, which frees that slot for the
    // next StartRead.
    firstRead_ = (firstRead_ + 1) % kReadsInFlight;
    --readsStarted_;
    if (!packBuffers_[0]) {
        const uint8_t* copy = readCopies_.data() + DrawnBytes() * index;
        if (filter_) {
            FilterDown(copy, pixels);
        } else {
            // Without a filter the drawn and picture sizes are equal, so PictureBytes covers the
            // whole slot.
            memcpy(pixels, copy, PictureBytes());
        }
        return true;
    }
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, packBuffers_[index]);
    // Reading the buffer waits for the copy StartRead began. A supersampled picture lands in
    // drawn_ first; otherwise DrawnBytes equals the picture size and goes straight to pixels.
    qgl.GetBufferSubDataARB(GL_PIXEL_PACK_BUFFER_ARB, 0, static_cast<GLsizeiptrARB>(DrawnBytes()),
                            filter_ ? drawn_.data() : pixels);
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    if (filter_) FilterDown(drawn_.data(), pixels);
    return true;
}

} // namespace varneth
