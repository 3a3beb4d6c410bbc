#pragma once
// GLCaps and GLExtensions: what the OpenGL driver offers, probed once when a
// RenderState is made (DetectExtensions) and read by the whole rendering
// core. Extension entry points live in the qgl table (render/gl_api.h);
// detection leaves the entries of an absent extension null, so a flag of 0
// and a null pointer always agree. The window-system groups (swap control,
// pbuffers) point at the platform's own functions.

#include "render/fbo_pbuffer.h"

#include <cstdint>

namespace varneth {

struct GLCaps {
    static constexpr int kMaxUnits = 4;

    int32_t textureUnits = 1;      // clamped to kMaxUnits
    int32_t lights = 0;
    int32_t maxTextureSize = 0;
    int32_t maxCubeMapSize = 0;
    int32_t maxGeneralCombiners = 0;
    float maxAnisotropy = 0.0f;
    uint32_t unitEnums[kMaxUnits] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // Fragment shader limits
    int32_t fsRegisters = 0;
    int32_t fsConstants = 0;
    int32_t fsPasses = 0;
    int32_t fsInstructionsPerPass = 0;
    int32_t fsInstructionsTotal = 0;
    int32_t fsInputInterpolatorComponents = 0;
    int32_t fsLoopbackComponents = 0;
    // Vertex shader limits
    int32_t vsInstructions = 0;
    int32_t vsVariants = 0;
    int32_t vsInvariants = 0;
    int32_t vsLocalConstants = 0;
    int32_t vsLocals = 0;
};

// Sets the swap interval of the current window (0 or 1); true on success.
using SwapIntervalProc = bool (*)(int interval);

struct GLExtensions {
    // Support flags, 0 or 1.
    int32_t multitexture = 0;
    int32_t cubeMap = 0;
    int32_t vertexWeighting = 0;
    int32_t fogCoord = 0;
    int32_t lodBias = 0;
    int32_t anisotropicFilter = 0;
    int32_t secondaryColour = 0;
    int32_t separateSpecular = 0;
    int32_t envAdd = 0;
    int32_t blendColour = 0;
    int32_t envCombine = 0;
    int32_t envCombine4 = 0;
    int32_t envDot3 = 0;
    int32_t registerCombiners = 0;
    int32_t texgenEmboss = 0;
    int32_t fragmentShader = 0;
    int32_t compiledArrays = 0;
    int32_t drawRangeElements = 0;
    int32_t vertexArrayRange = 0;
    int32_t vertexArrayRange2 = 0;
    int32_t fences = 0;
    int32_t objectBuffers = 0;
    int32_t vertexShader = 0;
    int32_t swapControl = 0;
    int32_t pnTriangles = 0;
    int32_t occlusionQuery = 0;
    int32_t pbuffer = 0;
    // OpenGL 1.5 buffer objects (vertex and element buffers on the GPU side).
    int32_t bufferObjects = 0;
    // Compressed internal formats, 0 when absent: RGB, then the chosen RGBA twice.
    uint32_t compressedRGB = 0;
    uint32_t compressedRGBA[2] = {0, 0};
    // Window-system entry points (null when absent).
    SwapIntervalProc swapInterval = nullptr;
    decltype(&FboMakeContextCurrent) makeContextCurrent = nullptr;
    decltype(&FboChoosePixelFormat) choosePixelFormat = nullptr;
    decltype(&FboCreatePbuffer) createPbuffer = nullptr;
    decltype(&FboDestroyPbuffer) destroyPbuffer = nullptr;
    decltype(&FboGetPbufferDC) getPbufferDC = nullptr;
    decltype(&FboReleasePbufferDC) releasePbufferDC = nullptr;
    decltype(&FboQueryPbuffer) queryPbuffer = nullptr;
    decltype(&FboBindTexImage) bindTexImage = nullptr;
    decltype(&FboReleaseTexImage) releaseTexImage = nullptr;
    decltype(&FboSetPbufferAttrib) setPbufferAttrib = nullptr;
};

// The vertex-array-range block (8 MiB) when the driver offers one and the
// hardware-buffer setting asked for it; all null otherwise.
struct VertexRangeBlock {
    static constexpr int32_t kSize = 8388608;
    uint8_t* start = nullptr;
    uint8_t* next = nullptr;
    uint8_t* end = nullptr;
};

// True when name is non-empty, has no space and is a whole word of extensions.
bool HasExtension(const char* extensions, const char* name);
// Probes the current context (GL_EXTENSIONS) in the fixed order, logging one
// line per probe, and fills the records. Swap control is present when the
// platform has a current window context whose swap interval can be set.
// allocateRange asks for the range block.
void DetectExtensions(GLCaps* caps, GLExtensions* extensions, VertexRangeBlock* range, bool allocateRange);
// Chooses the compressed formats from a driver list: DXT1 for RGB; for RGBA
// DXT5 over DXT3 over DXT1-with-alpha, whatever the list order.
void PickCompressedFormats(const int32_t* formats, int count, GLExtensions* extensions);
// Writes the "GL-Info:" block of limits to the error log.
void LogGLInfo(const GLCaps& caps, const GLExtensions& extensions);

} // namespace varneth
