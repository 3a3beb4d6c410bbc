#include "render/offscreen_frame.h"

#include "render/fbo_pbuffer.h"
#include "platform/gl_api.h"

#include <cstdio>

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
    FboSetWindowFramebuffer(framebuffer_);
    return true;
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

} // namespace varneth
