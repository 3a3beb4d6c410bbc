#pragma once
// FboPbuffer: off-screen render surfaces built on framebuffer objects, behind
// the ten entry points the engine's pbuffer render target was written for
// (choose a format, create/destroy, get/release the drawing surface, make
// current, query, bind/release as texture, set attributes). Linux drivers
// have no pbuffer-as-texture extension; framebuffer objects give the same
// result without a second context, so "make current" only switches the
// bound framebuffer and a pbuffer is never lost.

#include <cstdint>

namespace varneth {

// Attribute names of the pbuffer entry points (zero-terminated name/value lists).
enum PBufferAttribute : int32_t {
    kPbAttribEnd = 0,
    kPbSupportOpenGL = 1,
    kPbDrawToPbuffer,
    kPbBindToTextureRGBA,
    kPbRedBits,
    kPbGreenBits,
    kPbBlueBits,
    kPbAlphaBits,
    kPbDepthBits,
    kPbDoubleBuffer,
    kPbTextureFormat,
    kPbTextureTarget,
    kPbMipmapTexture,
    kPbLargest,
    kPbWidth,
    kPbHeight,
    kPbLost,
    // Values
    kPbTextureRGBA,
    kPbTexture2D,
    kPbFrontLeft,
};

struct FboPbuffer {
    uint32_t framebuffer = 0;
    uint32_t depthBuffer = 0;
    uint32_t colourTexture = 0;  // attached at the first BindTexImage
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipmaps = 0;
};

// A surface handle: null is the window. A pbuffer's surface is the pbuffer itself.
using PbSurface = FboPbuffer*;

// The framebuffer that stands for the window: 0 (the window's own), or an
// off-screen frame that takes its place. The null surface binds it, and
// WindowColourBuffer names its colour buffer for drawing and reading.
void FboSetWindowFramebuffer(uint32_t framebuffer);
uint32_t FboWindowFramebuffer();
uint32_t FboWindowColourBuffer();

// A multisampled stand-in for the window cannot be read as it is: GL
// refuses to copy it into a texture or to read its pixels. Its owner names
// a single-sampled framebuffer of the same size (colour and depth-stencil
// storage like its own; 0 for none), and a reader of the window brackets
// its read with FboBeginWindowRead and FboEndWindowRead: the rectangle
// (GL's pixels, from the bottom-left corner) is resolved into that
// framebuffer, which is bound for reading until the end: its colour, or
// its depth. Begin answers false, and changes nothing, where nothing is
// to resolve (a single-sampled window, or another framebuffer bound).
void FboSetWindowResolve(uint32_t framebuffer, int width, int height);
bool FboBeginWindowRead(int x, int y, int width, int height, bool depth);
void FboEndWindowRead();

int FboChoosePixelFormat(const int32_t* intAttributes, const float* floatAttributes, int maxFormats, int32_t* formats,
                         int* formatCount);
FboPbuffer* FboCreatePbuffer(PbSurface window, int32_t format, int width, int height, const int32_t* attributes);
int FboDestroyPbuffer(FboPbuffer* pbuffer);
PbSurface FboGetPbufferDC(FboPbuffer* pbuffer);
int FboReleasePbufferDC(FboPbuffer* pbuffer, PbSurface surface);
// Binds the draw surface's framebuffer (the window's stand-in for null); read must equal draw.
int FboMakeContextCurrent(PbSurface draw, PbSurface read, void* context);
int FboQueryPbuffer(FboPbuffer* pbuffer, int32_t attribute, int32_t* value);
// Makes the texture bound to GL_TEXTURE_2D show the pbuffer's picture and
// rebuilds its mipmaps. On first use the texture only becomes the colour
// attachment: nothing has been drawn into it yet to make mipmaps of.
int FboBindTexImage(FboPbuffer* pbuffer, int32_t buffer);
int FboReleaseTexImage(FboPbuffer* pbuffer, int32_t buffer);
int FboSetPbufferAttrib(FboPbuffer* pbuffer, const int32_t* attributes);

} // namespace varneth
