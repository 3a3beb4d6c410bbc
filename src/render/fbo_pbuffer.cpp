#include "render/fbo_pbuffer.h"

#include "platform/gl_api.h"

namespace varneth {

namespace {

// Everything bound "as the window" goes here; see FboSetWindowFramebuffer.
uint32_t gWindowFramebuffer = 0;
// Where a multisampled window stand-in is resolved for reading, and its size.
uint32_t gWindowResolve = 0;
int gResolveWidth = 0;
int gResolveHeight = 0;

// Reads a zero-terminated name/value list; returns fallback when name is absent.
int32_t Attribute(const int32_t* attributes, int32_t name, int32_t fallback)
{
    if (!attributes) return fallback;
    for (const int32_t* a = attributes; a[0] != kPbAttribEnd; a += 2)
        if (a[0] == name) return a[1];
    return fallback;
}

} // namespace

void FboSetWindowFramebuffer(uint32_t framebuffer)
{
    gWindowFramebuffer = framebuffer;
}

uint32_t FboWindowFramebuffer()
{
    return gWindowFramebuffer;
}

uint32_t FboWindowColourBuffer()
{
    // A framebuffer object has no front and back, only attachments.
    return gWindowFramebuffer ? GL_COLOR_ATTACHMENT0_EXT : GL_BACK;
}

void FboSetWindowResolve(uint32_t framebuffer, int width, int height)
{
    gWindowResolve = framebuffer;
    gResolveWidth = width;
    gResolveHeight = height;
}

bool FboBeginWindowRead(int x, int y, int width, int height, bool depth)
{
    if (!gWindowResolve || !gWindowFramebuffer || !qgl.BlitFramebufferEXT) return false;
    GLint bound = 0;
    qgl.GetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    if (static_cast<uint32_t>(bound) != gWindowFramebuffer) return false;
    // A copy may reach past the picture (the grabs are powers of two):
    // only the picture itself has samples to resolve.
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + width > gResolveWidth ? gResolveWidth : x + width;
    const int y1 = y + height > gResolveHeight ? gResolveHeight : y + height;
    if (x1 > x0 && y1 > y0) {
        // The scissor box clips a blit like any drawing: the whole
        // rectangle is wanted, whatever the frame's last scissor was.
        const bool scissor = qgl.IsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        if (scissor) qgl.Disable(GL_SCISSOR_TEST);
        qgl.BindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, gWindowResolve);
        qgl.BlitFramebufferEXT(x0, y0, x1, y1, x0, y0, x1, y1,
                               depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (scissor) qgl.Enable(GL_SCISSOR_TEST);
    }
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, gWindowFramebuffer);
    qgl.BindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, gWindowResolve);
    return true;
}

void FboEndWindowRead()
{
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, gWindowFramebuffer);
}

int FboChoosePixelFormat(const int32_t* intAttributes, const float*, int maxFormats, int32_t* formats,
                         int* formatCount)
{
    if (formatCount) *formatCount = 0;
    if (!qgl.GenFramebuffersEXT || maxFormats < 1 || !formats) return 0;
    // One format: RGBA8 colour texture and a 24-bit depth buffer, single-buffered.
    if (Attribute(intAttributes, kPbSupportOpenGL, 1) == 0) return 0;
    if (Attribute(intAttributes, kPbDoubleBuffer, 0) != 0) return 0;
    if (Attribute(intAttributes, kPbRedBits, 8) > 8 || Attribute(intAttributes, kPbGreenBits, 8) > 8 ||
        Attribute(intAttributes, kPbBlueBits, 8) > 8 || Attribute(intAttributes, kPbAlphaBits, 8) > 8 ||
        Attribute(intAttributes, kPbDepthBits, 24) > 24)
        return 0;
    formats[0] = 1;
    if (formatCount) *formatCount = 1;
    return 1;
}

FboPbuffer* FboCreatePbuffer(PbSurface, int32_t format, int width, int height, const int32_t* attributes)
{
    if (format != 1 || width <= 0 || height <= 0 || !qgl.GenFramebuffersEXT) return nullptr;
    FboPbuffer* pbuffer = new FboPbuffer;
    pbuffer->width = width;
    pbuffer->height = height;
    pbuffer->mipmaps = Attribute(attributes, kPbMipmapTexture, 0);
    GLuint name = 0;
    qgl.GenFramebuffersEXT(1, &name);
    pbuffer->framebuffer = name;
    qgl.GenRenderbuffersEXT(1, &name);
    pbuffer->depthBuffer = name;
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, pbuffer->depthBuffer);
    qgl.RenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width, height);
    qgl.BindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, pbuffer->framebuffer);
    qgl.FramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                   pbuffer->depthBuffer);
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, gWindowFramebuffer);
    return pbuffer;
}

int FboDestroyPbuffer(FboPbuffer* pbuffer)
{
    if (!pbuffer) return 0;
    GLuint name = pbuffer->framebuffer;
    if (name) qgl.DeleteFramebuffersEXT(1, &name);
    name = pbuffer->depthBuffer;
    if (name) qgl.DeleteRenderbuffersEXT(1, &name);
    delete pbuffer;  // the colour texture belongs to whoever bound it
    return 1;
}

PbSurface FboGetPbufferDC(FboPbuffer* pbuffer)
{
    return pbuffer;
}

int FboReleasePbufferDC(FboPbuffer* pbuffer, PbSurface surface)
{
    return pbuffer && surface == pbuffer ? 1 : 0;
}

int FboMakeContextCurrent(PbSurface draw, PbSurface read, void*)
{
    if (draw != read || !qgl.BindFramebufferEXT) return 0;
    qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, draw ? draw->framebuffer : gWindowFramebuffer);
    return 1;
}

int FboQueryPbuffer(FboPbuffer* pbuffer, int32_t attribute, int32_t* value)
{
    if (!pbuffer || !value) return 0;
    switch (attribute) {
    case kPbWidth: *value = pbuffer->width; return 1;
    case kPbHeight: *value = pbuffer->height; return 1;
    case kPbLost: *value = 0; return 1;  // framebuffer objects are never lost
    default: return 0;
    }
}

int FboBindTexImage(FboPbuffer* pbuffer, int32_t buffer)
{
    if (!pbuffer || buffer != kPbFrontLeft) return 0;
    GLint bound = 0;
    qgl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (bound == 0) return 0;
    if (pbuffer->colourTexture != static_cast<uint32_t>(bound)) {
        // First use of this texture: give it storage and make it the colour attachment.
        qgl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, pbuffer->width, pbuffer->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       nullptr);
        GLint previous = 0;
        qgl.GetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previous);
        qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, pbuffer->framebuffer);
        qgl.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                    static_cast<GLuint>(bound), 0);
        qgl.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, static_cast<GLuint>(previous));
        pbuffer->colourTexture = static_cast<uint32_t>(bound);
        // The new storage holds no picture yet: its smaller levels are made
        // at the first bind after something has been drawn into it.
        return 1;
    }
    if (pbuffer->mipmaps && qgl.GenerateMipmapEXT) qgl.GenerateMipmapEXT(GL_TEXTURE_2D);
    return 1;
}

int FboReleaseTexImage(FboPbuffer* pbuffer, int32_t buffer)
{
    return pbuffer && buffer == kPbFrontLeft ? 1 : 0;
}

int FboSetPbufferAttrib(FboPbuffer* pbuffer, const int32_t* attributes)
{
    if (!pbuffer) return 0;
    pbuffer->mipmaps = Attribute(attributes, kPbMipmapTexture, pbuffer->mipmaps);
    return 1;
}

} // namespace varneth
