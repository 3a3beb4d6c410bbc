#pragma once
// EngineConfig: the one global block of settings. Defaults are compiled in,
// then "data/scripts/engine.ini", the setup menu and the debug console
// overwrite them in that order; most subsystems read it every frame.
// Fields keep their declaration order (tools print them in it).

#include <cstddef>
#include <cstdint>

namespace varneth {

struct EngineConfig {
    // Spectator camera controls (Windows virtual-key codes; > 127 as signed 8-bit).
    int32_t keyForward;
    int32_t keyBackward;
    int32_t keyLeft;
    int32_t keyRight;
    int32_t keyVerticalNeg;
    int32_t keyVerticalPos;
    float movespeed;   // camera travel per millisecond of frame time
    float mousespeed;  // camera turn per unit of mouse movement
    int32_t invertmouse;
    // Display
    int32_t fullscreen;
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t setupMenu;
    int32_t menuWidth;
    int32_t menuHeight;
    int32_t colorBits;  // only 32 selects a 32-bit pixel format
    int32_t depthBits;
    int32_t stencilBits;
    int32_t vsync;
    int32_t border;
    int32_t antialias;  // multisampling samples a pixel of the player's window, 0 or 1 none
    // Camera projection
    float nearplane;
    float farplane;
    float openangle;  // degrees
    // Fog and clearing
    int32_t clearScreen;
    int32_t fogEnabled;
    int32_t backgroundColor;  // 0xRRGGBB
    int32_t fogColor;         // 0xRRGGBB
    float fogintensity;
    // Textures
    int32_t textureBits;
    int32_t textureReduction;
    int32_t textureCompression;
    int32_t textureSharing;
    int32_t textureFilter;
    float textureLodBias;
    int32_t colorKey;  // 0xRRGGBB
    // Geometry
    int32_t useStrips;
    float lodbias;
    float terrainbias;
    int32_t vertexBuffers;
    int32_t vertexExtensions;
    int32_t useDisplayLists;
    int32_t wireframe;
    int32_t shadows;
    int32_t closevolume;
    // Debug displays
    int32_t stats;
    int32_t boundaryboxes;
    int32_t nodes;
    float jointsize;
    // Physics and effects
    float animspeed;  // animation frames per second of scene time
    float gravity;
    float glowSize;
    float lensBlendA;
    float lensBlendB;
    int32_t pntesselation;
};

extern EngineConfig gConfig;

// The one registry of settings: every field by name, in declaration order,
// with the engine.ini command and parameter that set it, its place in the
// debug console's list and one line of help. The engine.ini reader, the
// debug console and "varneth-inspect config" all work from it, so a new
// setting is one row here. Bools are stored as 32-bit 0 or 1 like the
// integers; in the console a bool toggles, an int and a float take a value.
enum class ConfigFieldType { Int, Bool, Float };
constexpr int32_t kNotScripted = -1;
struct ConfigField {
    const char* name;
    ConfigFieldType type;
    size_t offset;      // bytes from the start of EngineConfig
    int32_t command;    // the EngineCommand whose line sets it, kNotScripted for none
    int32_t parameter;  // its parameter in that line, from 0
    int32_t console;    // its place in the debug console's list from 1, 0 when not there
    const char* help;
};
constexpr int kConfigFieldCount = 55;
constexpr int kConsoleFieldCount = 20;
const ConfigField* ConfigFields();
// The field of that exact name, or null.
const ConfigField* ConfigFieldNamed(const char* name);
int32_t* ConfigInt(EngineConfig* config, const ConfigField& field);
float* ConfigFloat(EngineConfig* config, const ConfigField& field);

// Writes every compiled-in default into config.
void SetConfigDefaults(EngineConfig* config);

} // namespace varneth
