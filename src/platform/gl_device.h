#pragma once
// GLDevice: the window's double-buffered OpenGL context (compatibility
// profile, the fixed-function pipeline) and, in full-screen mode, the display
// mode change. Clears both buffers to black at creation, swaps once per
// frame, waits for the vertical retrace when asked, and undoes all of it when
// deleted (the desktop mode comes back). Fills the `qgl` table once the
// context is current. Given the window, not owning it.

#include <SDL.h>

namespace varneth {

class GLDevice {
public:
    // Sets the pixel format the next window is created with (the visual is
    // chosen with the window). Only colorBits 32 selects 32-bit colour; any
    // other value a 16-bit format. samples above 1 ask for a multisampled
    // window of that many samples a pixel; a display that has none fails
    // the window's creation (the caller may try again without).
    static void RequestPixelFormat(int colorBits, int depthBits, int stencilBits, int samples = 0);

    // The full-screen mode for a request: the first mode of exactly that size
    // and colour depth (storage bits: SDL names 8-8-8 with a padding byte 24
    // bits, the desktop 32), else the first of that size, else the last mode
    // listed. -1 when there are no modes.
    static int ChooseDisplayMode(const SDL_DisplayMode* modes, int count, int width, int height, int colorBits);

    // samples: as the window was requested with (RequestPixelFormat).
    GLDevice(SDL_Window* window, int width, int height, int colorBits, int depthBits, int stencilBits,
             bool fullscreen, bool vsync, int samples = 0);
    ~GLDevice();
    GLDevice(const GLDevice&) = delete;
    GLDevice& operator=(const GLDevice&) = delete;

    // False when no context could be made; nothing may then call `qgl`.
    bool HasContext() const { return context_ != nullptr; }
    void SwapBuffers();

    int Width() const { return width_; }
    int Height() const { return height_; }
    int StencilBits() const { return stencilBits_; }
    // Samples a pixel of the window's multisampled buffer; 0 without one.
    int Samples() const { return samples_; }

private:
    void SwitchDisplayMode();

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int colorBits_ = 16;
    int depthBits_ = 0;
    int stencilBits_ = 0;
    int samples_ = 0;
    int fullscreen_ = 0;
    bool modeChanged_ = false;
};

} // namespace varneth
