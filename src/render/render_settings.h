#pragma once
// RenderSettings: the settings the drawing code works with, handed in by
// whoever owns the drawing (the scene at construction and again every frame,
// a tool or a test with its own values). The drawing code never reads the
// global configuration: a test can draw with two different settings in one
// run, and a setting changed in the console reaches the drawing at the next
// frame, through the same door as everything else. The defaults are the
// engine's compiled-in ones.

#include <cstdint>

namespace varneth {

struct EngineConfig;

struct RenderSettings {
    // The GL state layer
    bool wireframe = false;
    bool vsync = true;
    bool vertexBuffers = false;     // compiled arrays or buffer objects
    bool vertexExtensions = false;  // the vendors' vertex paths
    // Textures
    bool textureSharing = true;
    int32_t textureFilter = 4;  // FilterMode
    float textureLodBias = -0.8f;
    int32_t colourBits = 16;   // the window's colour depth, for textures that match it
    int32_t textureBits = 32;  // 16 or 32
    bool textureCompression = false;
    int32_t textureReduction = 0;  // mip levels skipped
    int32_t colourKey = 0x00ff00;  // 0xRRGGBB
    float animationSpeed = 25.0f;  // animation frames per second of scene time
    // Geometry
    bool strips = false;  // mesh preparation builds strips
    float lodBias = 1.0f;
    float terrainBias = 0.01f;
    bool displayLists = false;
    bool shadows = true;
    bool closeVolumes = true;
    int32_t pnTessellation = 0;
    // Debug drawing
    bool boundaryBoxes = false;
    bool nodes = false;
    float jointSize = 0.1f;
    // Effects
    float gravity = 9.81f;
    float glowSize = 1.0f;
    float lensBlendA = 1.0f;
    float lensBlendB = 1.0f;
};

// The settings a configuration block asks for.
RenderSettings RenderSettingsOf(const EngineConfig& config);

} // namespace varneth
