/*
 * Sets up, owns and tears down an OpenGL context for a window it is given. RequestPixelFormat
 * writes SDL's GL attributes; the constructor writes them again, switches the display mode when
 * full-screen, then creates the context, makes it current and loads the `qgl` function table
 * through LookupGL. On any failure it leaves context_ null, which makes SwapBuffers and the
 * destructor do nothing to the context. modeChanged_ records a successful full-screen switch, so
 * the destructor restores the desktop only then.
 */
#include "platform/gl_device.h"

#include "platform/gl_api.h"
#include "resources/services.h"

namespace varneth {

namespace {

void* LookupGL(const char* name)
{
    return SDL_GL_GetProcAddress(name);
}

} // namespace

void GLDevice::RequestPixelFormat(int colorBits, int depthBits, int stencilBits, int samples)
{
    // Only exactly 32 gives 8-8-8-8; 24, for example, gives 5-6-5 with no alpha.
    const bool full = colorBits == 32;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, full ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, full ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, full ? 8 : 5);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, full ? 8 : 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Always set, so that one window's request does not reach the next.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
}

GLDevice::GLDevice(SDL_Window* window, int width, int height, int colorBits, int depthBits, int stencilBits,
                   bool fullscreen, bool vsync, int samples)
    : window_(window), width_(width), height_(height), colorBits_(colorBits), depthBits_(depthBits),
      stencilBits_(stencilBits), fullscreen_(fullscreen ? 1 : 0)
{
    if (!window_) return;
    // The profile attribute is read when the context is created, so it is set again here before
    // SDL_GL_CreateContext.
    RequestPixelFormat(colorBits_, depthBits_, stencilBits_, samples);
    if (fullscreen_) SwitchDisplayMode();

    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        LogText(LogLevel::Error, "txt_GLContextFailed", SDL_GetError());
        return;
    }
    // Either failure undoes everything: the context is released and the table cleared, so
    // HasContext reports false.
    if (SDL_GL_MakeCurrent(window_, context_) != 0 || !LoadGLApi(LookupGL)) {
        LogText(LogLevel::Error, "txt_GLContextFailed", SDL_GetError());
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        ClearGLApi();
        return;
    }
    if (samples > 1) {
        GLint buffers = 0;
        GLint got = 0;
        qgl.GetIntegerv(GL_SAMPLE_BUFFERS, &buffers);
        qgl.GetIntegerv(GL_SAMPLES, &got);
        // Reports what the driver granted. A request for 4 that returns 1 buffer and 4 samples
        // gives 4; a request that returns no sample buffers gives 0, whatever GL_SAMPLES says.
        samples_ = buffers > 0 ? got : 0;
        LogText(LogLevel::Info, "txt_AntialiasWindow", samples_);
    }
    // Without retrace support this stays at the driver's default.
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);

    // Both buffers start black; stencil only when there is one.
    qgl.ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    GLbitfield mask = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
    if (stencilBits_ >= 1) mask |= GL_STENCIL_BUFFER_BIT;
    qgl.Clear(mask);
    // Clearing and swapping twice blackens both the front and the back buffer.
    SwapBuffers();
    qgl.Clear(mask);
    SwapBuffers();
}

GLDevice::~GLDevice()
{
    if (context_) {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        ClearGLApi();
    }
    // Leaving full-screen puts the desktop mode back.
    if (modeChanged_ && window_) SDL_SetWindowFullscreen(window_, 0);
}

int GLDevice::ChooseDisplayMode(const SDL_DisplayMode* modes, int count, int width, int height, int colorBits)
{
    // SDL lists modes largest first, so "the last mode" is the smallest: a
    // mode of the requested size with another depth is the better fallback.
    int sameSize = -1;
    for (int i = 0; i < count; ++i) {
        if (modes[i].w != width || modes[i].h != height) continue;
        // A format of 4 bytes a pixel counts as 32 bits.
        if (static_cast<int>(SDL_BYTESPERPIXEL(modes[i].format)) * 8 == colorBits) return i;
        if (sameSize < 0) sameSize = i;
    }
    if (sameSize >= 0) return sameSize;
    // With count 0 this yields -1, which SwitchDisplayMode treats as no mode.
    return count - 1;
}

void GLDevice::SwitchDisplayMode()
{
    constexpr int kMaxModes = 256;
    SDL_DisplayMode modes[kMaxModes] = {};
    int count = 0;
    const int listed = SDL_GetNumDisplayModes(0);
    // At most 256 modes are kept; failed queries are skipped without leaving gaps.
    for (int i = 0; i < listed && count < kMaxModes; ++i) {
        if (SDL_GetDisplayMode(0, i, &modes[count]) == 0) ++count;
    }
    const int chosen = ChooseDisplayMode(modes, count, width_, height_, colorBits_);
    if (chosen < 0) return;
    SDL_SetWindowDisplayMode(window_, &modes[chosen]);
    // Set only on success, so the destructor leaves full-screen only when it was entered.
    if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0) modeChanged_ = true;
}

void GLDevice::SwapBuffers()
{
    if (context_) SDL_GL_SwapWindow(window_);
}

} // namespace varneth
