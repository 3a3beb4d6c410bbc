#include "render/offscreen_frame.h"

#include "render/fbo_pbuffer.h"
#include "render/gl_extensions.h"
#include "platform/gl_api.h"

#include <cstdio>
#include <cstring>

namespace varneth {

OffscreenFrame::~OffscreenFrame()
{
    Release();
}

void OffscreenFrame::Release()
{
    if (!framebuffer_) return;
    FboSetWindowFramebuffer(0);
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (packBuffers_[0]) qgl.DeleteBuffersARB(kReadsInFlight, packBuffers_);
    for (uint32_t& buffer : packBuffers_) buffer = 0;
    readCopies_.clear();
    readCopies_.shrink_to_fit();
    firstRead_ = readsStarted_ = 0;
    GLuint name = framebuffer_;
    qgl.DeleteFramebuffersEXT(1, &name);
    const GLuint buffers[2] = {colour_, depthStencil_};
    qgl.DeleteRenderbuffersEXT(2, buffers);
    framebuffer_ = colour_ = depthStencil_ = 0;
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
    if (width < 1 || height < 1 || width > largest || height > largest) {
        snprintf(error_, sizeof error_, "the OpenGL driver draws pictures of at most %dx%d, not %dx%d", largest,
                 largest, width, height);
        return false;
    }
    GLuint names[2] = {};
    qgl.GenRenderbuffersEXT(2, names);
    colour_ = names[0];
    depthStencil_ = names[1];
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour_);
    qgl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, depthStencil_);
    // Shadow volumes count in the stencil buffer: depth and stencil together.
    qgl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, width, height);
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    GLuint framebuffer = 0;
    qgl.GenFramebuffersEXT(1, &framebuffer);
    framebuffer_ = framebuffer;
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    qgl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour_);
    qgl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthStencil_);
    qgl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depthStencil_);
    const GLenum status = qgl.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status != GL_FRAMEBUFFER_COMPLETE_EXT || qgl.GetError() != GL_NO_ERROR) {
        snprintf(error_, sizeof error_, "the OpenGL driver cannot draw a %dx%d picture off screen (status 0x%x)", width,
                 height, status);
        Release();
        return false;
    }
    qgl.DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    width_ = width;
    height_ = height;
    CreateReadBuffers();
    FboSetWindowFramebuffer(framebuffer_);
    return true;
}

void OffscreenFrame::CreateReadBuffers()
{
    const char* extensions = reinterpret_cast<const char*>(qgl.GetString(GL_EXTENSIONS));
    const bool packBuffers = qgl.GenBuffersARB && qgl.BindBufferARB && qgl.BufferDataARB && qgl.GetBufferSubDataARB &&
                             qgl.DeleteBuffersARB && HasExtension(extensions, "GL_ARB_pixel_buffer_object");
    if (packBuffers) {
        qgl.GenBuffersARB(kReadsInFlight, packBuffers_);
        for (uint32_t buffer : packBuffers_) {
            qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, buffer);
            qgl.BufferDataARB(GL_PIXEL_PACK_BUFFER_ARB, static_cast<GLsizeiptrARB>(PictureBytes()), nullptr,
                              GL_STREAM_READ_ARB);
        }
        qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
        if (qgl.GetError() == GL_NO_ERROR) return;
        qgl.DeleteBuffersARB(kReadsInFlight, packBuffers_);
        for (uint32_t& buffer : packBuffers_) buffer = 0;
    }
    // Without pixel buffers a started read is a finished one, kept here.
    readCopies_.assign(PictureBytes() * kReadsInFlight, 0);
}

void OffscreenFrame::ReadBGRA(uint8_t* pixels) const
{
    if (!framebuffer_ || !pixels) return;
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    qgl.ReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

bool OffscreenFrame::StartRead()
{
    if (!framebuffer_ || readsStarted_ >= kReadsInFlight) return false;
    const int index = (firstRead_ + readsStarted_) % kReadsInFlight;
    if (!packBuffers_[0]) {
        ReadBGRA(readCopies_.data() + PictureBytes() * index);
        ++readsStarted_;
        return true;
    }
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer_);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, packBuffers_[index]);
    qgl.ReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Unbound at once: any other read of pixels (the flares' occlusion
    // test) must land in memory, not in this buffer.
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    // Hands the frame to the driver now, as a swap would: a software
    // renderer then fills its pixels on its own threads while the next
    // frame is prepared, instead of when the copy is asked for.
    qgl.Flush();
    ++readsStarted_;
    return true;
}

bool OffscreenFrame::FinishRead(uint8_t* pixels)
{
    if (readsStarted_ == 0 || !pixels) return false;
    const int index = firstRead_;
    firstRead_ = (firstRead_ + 1) % kReadsInFlight;
    --readsStarted_;
    if (!packBuffers_[0]) {
        memcpy(pixels, readCopies_.data() + PictureBytes() * index, PictureBytes());
        return true;
    }
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, packBuffers_[index]);
    qgl.GetBufferSubDataARB(GL_PIXEL_PACK_BUFFER_ARB, 0, static_cast<GLsizeiptrARB>(PictureBytes()), pixels);
    qgl.BindBufferARB(GL_PIXEL_PACK_BUFFER_ARB, 0);
    return true;
}

} // namespace varneth
