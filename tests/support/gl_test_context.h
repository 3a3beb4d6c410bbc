#pragma once
// A real OpenGL context for tests: SDL's offscreen video driver on Mesa
// (llvmpipe), with the engine's entry-point table loaded. One per process.

namespace varneth::test {

struct GLContextOptions {
    int width = 256;
    int height = 256;
    int depthBits = 24;
    int stencilBits = 8;
};

// Creates the context the first time (later calls return the same result).
// False when no GL context can be made; tests then GTEST_SKIP or fail.
bool EnsureGLContext(const GLContextOptions& options = {});
void SwapTestBuffers();

} // namespace varneth::test
