#pragma once
// PBufferTarget: an off-screen surface the screen-space effects render the
// scene into and then bind as a mipmapped texture (Begin, End, Bind, Release
// every frame). Built on the pbuffer entry points of GLExtensions, which on
// this platform are framebuffer objects. Given: owner RenderState and its
// extensions (not owned).

#include "render/fbo_pbuffer.h"

#include <cstdint>

namespace varneth {

class RenderState;
struct GLExtensions;

class PBufferTarget {
public:
    static constexpr int kNameSize = 256;

    PBufferTarget(RenderState* owner, const GLExtensions* extensions, const char* name, int width, int height);
    ~PBufferTarget();
    PBufferTarget(const PBufferTarget&) = delete;
    PBufferTarget& operator=(const PBufferTarget&) = delete;

    // False when creation failed: the caller copies the frame buffer instead.
    bool Ok() const { return pbuffer_ != nullptr; }
    void BeginTarget();
    void EndTarget();
    void BindTarget();
    void ReleaseTarget();
    uint32_t TextureName() const { return texture_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    bool Create();
    void RecreateIfLost();

    const GLExtensions* extensions_ = nullptr;
    RenderState* owner_ = nullptr;
    char name_[kNameSize] = {};
    int32_t width_ = 0;
    int32_t height_ = 0;
    PbSurface windowSurface_ = nullptr;
    void* windowContext_ = nullptr;
    FboPbuffer* pbuffer_ = nullptr;
    PbSurface pbufferSurface_ = nullptr;
    uint32_t texture_ = 0;
};

} // namespace varneth
