#pragma once
// ImGuiGLRenderer: draws Dear ImGui's draw lists with fixed-function OpenGL
// through the engine's GL table: an orthographic projection over the
// window, one scissor rectangle per command, client vertex arrays and the
// font atlas as its one texture. It draws over whatever the frame holds and
// leaves the pipeline as it found it: the server state is pushed and popped
// whole, the client arrays it uses are put back as they were, buffer
// bindings go through the RenderState's cache and the cache is told to
// forget the texture units, so the next frame's cached state is true.
// Given the RenderState (not owned); the atlas texture is its own.

#include <cstdint>

struct ImDrawData;

namespace varneth {

class RenderState;

class ImGuiGLRenderer {
public:
    explicit ImGuiGLRenderer(RenderState* renderer) : renderer_(renderer) {}
    ~ImGuiGLRenderer();
    ImGuiGLRenderer(const ImGuiGLRenderer&) = delete;
    ImGuiGLRenderer& operator=(const ImGuiGLRenderer&) = delete;

    // Uploads the current ImGui context's font atlas (once, before the
    // first Draw). False without a GL context.
    bool CreateFontTexture();
    // Draws one frame's lists into the current viewport's window, of
    // width x height framebuffer pixels.
    void Draw(const ImDrawData* data, int width, int height);

private:
    RenderState* renderer_;
    uint32_t fontTexture_ = 0;
};

} // namespace varneth
