/*
 * Creates one hidden SDL window with an OpenGL compatibility-profile context per process and loads
 * the engine's GL entry points through SDL's proc-address lookup. The file-scope window, context
 * and state are shared between the two functions: EnsureGLContext builds them once, and
 * SwapTestBuffers presents through the window whenever one exists.
 */
#include "support/gl_test_context.h"

#include "platform/gl_api.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>

namespace varneth::test {

namespace {

SDL_Window* gWindow = nullptr;
SDL_GLContext gContext = nullptr;
int gState = 0; // 0 untried, 1 ready, -1 failed

void* Lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

} // namespace

bool EnsureGLContext(const GLContextOptions& options)
{
    // The first outcome is cached, so a later call returns it whatever options it passes, and a
    // failed attempt is never retried.
    if (gState != 0) return gState > 0;
    // Marked failed before any step, so each early return below leaves the failure recorded.
    gState = -1;
    // An SDL_VIDEODRIVER already in the environment wins; only when none is set is the offscreen
    // driver chosen.
    if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "test GL context: %s\n", SDL_GetError());
        return false;
    }
    // Compatibility profile, because callers such as the playthrough use fixed-function calls like
    // MatrixMode.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, options.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, options.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    gWindow = SDL_CreateWindow("varneth-test", 0, 0, options.width, options.height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!gWindow) {
        fprintf(stderr, "test GL context: %s\n", SDL_GetError());
        return false;
    }
    gContext = SDL_GL_CreateContext(gWindow);
    if (!gContext) {
        fprintf(stderr, "test GL context: %s\n", SDL_GetError());
        return false;
    }
    // Made current before LoadGLApi so the lookups resolve against this context.
    SDL_GL_MakeCurrent(gWindow, gContext);
    if (!LoadGLApi(Lookup)) {
        fprintf(stderr, "test GL context: core entry points missing\n");
        return false;
    }
    qgl.Viewport(0, 0, options.width, options.height);
    gState = 1;
    return true;
}

void SwapTestBuffers()
{
    // Does nothing when no window was created.
    if (gWindow) SDL_GL_SwapWindow(gWindow);
}

} // namespace varneth::test
