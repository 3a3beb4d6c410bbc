#include "render/pbuffer_target.h"

#include "platform/gl_api.h"
#include "render/gl_extensions.h"
#include "render/render_state.h"

#include <cstdio>

namespace varneth {

PBufferTarget::PBufferTarget(RenderState* owner, const GLExtensions* extensions, const char* name, int width,
                             int height)
    : extensions_(extensions), owner_(owner), width_(width), height_(height)
{
    snprintf(name_, sizeof name_, "%s", name ? name : "");
    if (!Create()) pbuffer_ = nullptr;
}

PBufferTarget::~PBufferTarget()
{
    if (pbuffer_) {
        extensions_->releaseTexImage(pbuffer_, kPbFrontLeft);
        extensions_->destroyPbuffer(pbuffer_);
    }
    if (texture_) {
        GLuint name = texture_;
        qgl.DeleteTextures(1, &name);
    }
}

bool PBufferTarget::Create()
{
    const GLExtensions& ext = *extensions_;
    if (!ext.pbuffer || !ext.choosePixelFormat || !ext.createPbuffer) return false;
    // The window is the null surface; the GL context stays the same.
    windowSurface_ = nullptr;
    windowContext_ = nullptr;
    const int32_t formatAttributes[] = {kPbSupportOpenGL, 1, kPbDrawToPbuffer, 1, kPbBindToTextureRGBA, 1,
                                        kPbRedBits, 8, kPbGreenBits, 8, kPbBlueBits, 8, kPbAlphaBits, 8,
                                        kPbDepthBits, 24, kPbDoubleBuffer, 0, kPbAttribEnd};
    int32_t format = 0;
    int formatCount = 0;
    if (!ext.choosePixelFormat(formatAttributes, nullptr, 1, &format, &formatCount) || formatCount < 1) return false;
    const int32_t bufferAttributes[] = {kPbTextureFormat, kPbTextureRGBA, kPbTextureTarget, kPbTexture2D,
                                        kPbMipmapTexture, 1, kPbLargest, 0, kPbAttribEnd};
    pbuffer_ = ext.createPbuffer(windowSurface_, format, width_, height_, bufferAttributes);
    if (!pbuffer_) return false;
    pbufferSurface_ = ext.getPbufferDC(pbuffer_);
    if (!pbufferSurface_) {
        ext.destroyPbuffer(pbuffer_);
        pbuffer_ = nullptr;
        return false;
    }
    if (!texture_) {
        GLuint name = 0;
        qgl.GenTextures(1, &name);
        texture_ = name;
    }
    qgl.BindTexture(GL_TEXTURE_2D, texture_);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    qgl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // Attach the texture now, so the first frame rendered into the target reaches it.
    ext.bindTexImage(pbuffer_, kPbFrontLeft);
    ext.releaseTexImage(pbuffer_, kPbFrontLeft);
    // Automatic mipmaps only after the attach: the storage the attach gives
    // holds no picture yet, and making smaller levels of it would cost the
    // software driver a shader compile (about 90 ms) at start-up for levels
    // that every bind after drawing makes again.
    qgl.TexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    if (owner_) owner_->ForgetUnitTexture();
    return true;
}

void PBufferTarget::RecreateIfLost()
{
    if (!pbuffer_) return;
    int32_t lost = 0;
    extensions_->queryPbuffer(pbuffer_, kPbLost, &lost);
    if (!lost) return;
    extensions_->destroyPbuffer(pbuffer_);
    pbuffer_ = nullptr;
    Create();
}

void PBufferTarget::BeginTarget()
{
    RecreateIfLost();
    if (!pbuffer_) return;
    extensions_->makeContextCurrent(pbufferSurface_, pbufferSurface_, windowContext_);
    // A framebuffer object draws to its colour attachment, not to a front buffer.
    qgl.DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.ReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
    qgl.Viewport(0, 0, width_, height_);
}

void PBufferTarget::EndTarget()
{
    RecreateIfLost();
    if (!pbuffer_) return;
    extensions_->makeContextCurrent(windowSurface_, windowSurface_, windowContext_);
    qgl.DrawBuffer(FboWindowColourBuffer());
    qgl.ReadBuffer(FboWindowColourBuffer());
    if (owner_) owner_->View().UpdateProjection();
}

void PBufferTarget::BindTarget()
{
    RecreateIfLost();
    if (!pbuffer_) return;
    qgl.BindTexture(GL_TEXTURE_2D, texture_);
    extensions_->bindTexImage(pbuffer_, kPbFrontLeft);
    if (owner_) owner_->ForgetUnitTexture();
}

void PBufferTarget::ReleaseTarget()
{
    RecreateIfLost();
    if (!pbuffer_) return;
    extensions_->releaseTexImage(pbuffer_, kPbFrontLeft);
}

} // namespace varneth
