/*
 * Holds the settings registry and the global EngineConfig it describes. Each row of kConfigFields
 * gives a setting's name, storage type, byte offset, script command and parameter, console place
 * and help line; ConfigFieldNamed finds a row by name, and ConfigInt or ConfigFloat turn a row's
 * offset into a typed pointer into any EngineConfig. Readers such as ApplyEngineScript can
 * therefore set fields from the table without naming them. The table has no default column, so
 * SetConfigDefaults holds the compiled-in values, and a new setting needs both a row here and a
 * line there.
 */
#include "config/engine_config.h"

#include "config/engine_script.h"

#include <cstring>

namespace varneth {

// Every field is zero until SetConfigDefaults is run on it; static initialisation writes no
// defaults.
EngineConfig gConfig = {};

namespace {

// Rows follow EngineConfig's declaration order, not script parameter order: vsync is parameter 7
// of SetScreenMode but comes before border at 6, and textureSharing (6) comes before textureFilter
// (3). Each parameter index must match its command's type string in kEngineCommands; for example,
// SetControls "iiiiiiffb" puts the two floats at 6 and 7 and the bool at 8. Rows with kNotScripted
// match no script record, so the script never writes them. The non-zero console places run from 1
// to 20, each used once, matching kConsoleFieldCount.
const ConfigField kConfigFields[kConfigFieldCount] = {
    {"keyForward", ConfigFieldType::Int, offsetof(EngineConfig, keyForward), kSetControls, 0, 0,
     "key that moves the free camera forward (Windows key code)"},
    {"keyBackward", ConfigFieldType::Int, offsetof(EngineConfig, keyBackward), kSetControls, 1, 0,
     "key that moves the free camera back"},
    {"keyLeft", ConfigFieldType::Int, offsetof(EngineConfig, keyLeft), kSetControls, 2, 0,
     "key that moves the free camera left"},
    {"keyRight", ConfigFieldType::Int, offsetof(EngineConfig, keyRight), kSetControls, 3, 0,
     "key that moves the free camera right"},
    {"keyVerticalNeg", ConfigFieldType::Int, offsetof(EngineConfig, keyVerticalNeg), kSetControls, 4, 0,
     "key that moves the free camera down"},
    {"keyVerticalPos", ConfigFieldType::Int, offsetof(EngineConfig, keyVerticalPos), kSetControls, 5, 0,
     "key that moves the free camera up"},
    {"movespeed", ConfigFieldType::Float, offsetof(EngineConfig, movespeed), kSetControls, 6, 11,
     "free camera travel per millisecond"},
    {"mousespeed", ConfigFieldType::Float, offsetof(EngineConfig, mousespeed), kSetControls, 7, 12,
     "free camera turn per unit of mouse movement"},
    {"invertmouse", ConfigFieldType::Bool, offsetof(EngineConfig, invertmouse), kSetControls, 8, 13,
     "mouse up looks down"},
    {"fullscreen", ConfigFieldType::Bool, offsetof(EngineConfig, fullscreen), kSetScreenMode, 0, 0,
     "the player fills the screen"},
    {"screenWidth", ConfigFieldType::Int, offsetof(EngineConfig, screenWidth), kSetScreenMode, 1, 0,
     "window width in pixels"},
    {"screenHeight", ConfigFieldType::Int, offsetof(EngineConfig, screenHeight), kSetScreenMode, 2, 0,
     "window height in pixels"},
    {"setupMenu", ConfigFieldType::Bool, offsetof(EngineConfig, setupMenu), kSetMenu, 0, 0,
     "show the setup menu before playing"},
    {"menuWidth", ConfigFieldType::Int, offsetof(EngineConfig, menuWidth), kSetMenu, 1, 0,
     "setup menu width in pixels"},
    {"menuHeight", ConfigFieldType::Int, offsetof(EngineConfig, menuHeight), kSetMenu, 2, 0,
     "setup menu height in pixels"},
    {"colorBits", ConfigFieldType::Int, offsetof(EngineConfig, colorBits), kSetScreenMode, 3, 0,
     "window colour depth (only 32 selects 32 bits)"},
    {"depthBits", ConfigFieldType::Int, offsetof(EngineConfig, depthBits), kSetScreenMode, 4, 0,
     "depth buffer bits"},
    {"stencilBits", ConfigFieldType::Int, offsetof(EngineConfig, stencilBits), kSetScreenMode, 5, 0,
     "stencil buffer bits (shadows need some)"},
    {"vsync", ConfigFieldType::Bool, offsetof(EngineConfig, vsync), kSetScreenMode, 7, 0,
     "wait for the display's vertical sync"},
    {"border", ConfigFieldType::Bool, offsetof(EngineConfig, border), kSetScreenMode, 6, 14,
     "letterbox bars above and below the picture"},
    {"antialias", ConfigFieldType::Int, offsetof(EngineConfig, antialias), kSetAntialias, 0, 0,
     "multisampling samples a pixel the player's window asks for (0: none)"},
    {"nearplane", ConfigFieldType::Float, offsetof(EngineConfig, nearplane), kSetCameraProperties, 0, 1,
     "near clipping distance of the free camera"},
    {"farplane", ConfigFieldType::Float, offsetof(EngineConfig, farplane), kSetCameraProperties, 1, 2,
     "far clipping distance of the free camera"},
    {"openangle", ConfigFieldType::Float, offsetof(EngineConfig, openangle), kSetCameraProperties, 2, 3,
     "field of view of the free camera in degrees"},
    {"clearScreen", ConfigFieldType::Bool, offsetof(EngineConfig, clearScreen), kSetFogging, 0, 0,
     "clear the picture to the background colour each frame"},
    {"fogEnabled", ConfigFieldType::Bool, offsetof(EngineConfig, fogEnabled), kSetFogging, 1, 0,
     "linear fog over each camera's depth range"},
    {"backgroundColor", ConfigFieldType::Int, offsetof(EngineConfig, backgroundColor), kSetFogging, 2, 0,
     "background colour 0xRRGGBB"},
    {"fogColor", ConfigFieldType::Int, offsetof(EngineConfig, fogColor), kSetFogging, 3, 0,
     "fog colour 0xRRGGBB"},
    {"fogintensity", ConfigFieldType::Float, offsetof(EngineConfig, fogintensity), kSetFogging, 4, 4,
     "fog intensity"},
    {"textureBits", ConfigFieldType::Int, offsetof(EngineConfig, textureBits), kSetTextureProperties, 0, 0,
     "texture colour depth, 16 or 32"},
    {"textureReduction", ConfigFieldType::Int, offsetof(EngineConfig, textureReduction), kSetTextureProperties, 1, 0,
     "mip levels skipped when textures are uploaded"},
    {"textureCompression", ConfigFieldType::Bool, offsetof(EngineConfig, textureCompression), kSetTextureProperties, 2, 0,
     "compress textures where the driver can"},
    {"textureSharing", ConfigFieldType::Bool, offsetof(EngineConfig, textureSharing), kSetTextureProperties, 6, 0,
     "one GL texture for every use of one image file"},
    {"textureFilter", ConfigFieldType::Int, offsetof(EngineConfig, textureFilter), kSetTextureProperties, 3, 0,
     "texture filter 0 to 5 (nearest ... anisotropic)"},
    {"textureLodBias", ConfigFieldType::Float, offsetof(EngineConfig, textureLodBias), kSetTextureProperties, 4, 0,
     "texture level-of-detail bias"},
    {"colorKey", ConfigFieldType::Int, offsetof(EngineConfig, colorKey), kSetTextureProperties, 5, 0,
     "colour drawn transparent in keyed images, 0xRRGGBB"},
    {"useStrips", ConfigFieldType::Bool, offsetof(EngineConfig, useStrips), kSetGeometrie, 0, 0,
     "meshes are drawn as triangle strips"},
    {"lodbias", ConfigFieldType::Float, offsetof(EngineConfig, lodbias), kSetGeometrie, 1, 15,
     "scales the distances of the level-of-detail groups"},
    {"terrainbias", ConfigFieldType::Float, offsetof(EngineConfig, terrainbias), kSetGeometrie, 2, 16,
     "terrain detail: larger draws finer patches"},
    {"vertexBuffers", ConfigFieldType::Bool, offsetof(EngineConfig, vertexBuffers), kSetGeometrie, 3, 0,
     "vertex and index data in GPU buffers"},
    {"vertexExtensions", ConfigFieldType::Bool, offsetof(EngineConfig, vertexExtensions), kSetGeometrie, 4, 0,
     "the vendors' vertex array extensions"},
    {"useDisplayLists", ConfigFieldType::Bool, offsetof(EngineConfig, useDisplayLists), kSetGeometrie, 5, 0,
     "static meshes are compiled into display lists"},
    {"wireframe", ConfigFieldType::Bool, offsetof(EngineConfig, wireframe), kNotScripted, 0, 17,
     "draw every polygon as lines (reset by SetGeometrie)"},
    {"shadows", ConfigFieldType::Bool, offsetof(EngineConfig, shadows), kSetGeometrie, 6, 18,
     "shadow volumes of casting lights"},
    {"closevolume", ConfigFieldType::Bool, offsetof(EngineConfig, closevolume), kNotScripted, 0, 19,
     "shadow volumes get caps (reset by SetGeometrie)"},
    {"stats", ConfigFieldType::Bool, offsetof(EngineConfig, stats), kSetDebugStates, 0, 5,
     "frame statistics over the picture"},
    {"boundaryboxes", ConfigFieldType::Bool, offsetof(EngineConfig, boundaryboxes), kSetDebugStates, 1, 6,
     "draw the bounding boxes"},
    {"nodes", ConfigFieldType::Bool, offsetof(EngineConfig, nodes), kSetDebugStates, 2, 7,
     "draw the axes of every node"},
    {"jointsize", ConfigFieldType::Float, offsetof(EngineConfig, jointsize), kSetDebugStates, 3, 8,
     "radius of the node axes"},
    {"animspeed", ConfigFieldType::Float, offsetof(EngineConfig, animspeed), kSetPhysics, 0, 9,
     "animation frames per second of scene time"},
    {"gravity", ConfigFieldType::Float, offsetof(EngineConfig, gravity), kSetPhysics, 1, 10,
     "pull on the particles"},
    {"glowSize", ConfigFieldType::Float, offsetof(EngineConfig, glowSize), kNotScripted, 0, 0,
     "size of the glow sprite of a flare light"},
    {"lensBlendA", ConfigFieldType::Float, offsetof(EngineConfig, lensBlendA), kNotScripted, 0, 0,
     "reach of a sun's lens flash from the picture centre"},
    {"lensBlendB", ConfigFieldType::Float, offsetof(EngineConfig, lensBlendB), kNotScripted, 0, 0,
     "strength of a sun's lens flash"},
    {"pntesselation", ConfigFieldType::Int, offsetof(EngineConfig, pntesselation), kNotScripted, 0, 20,
     "PN-triangle tessellation level, 0 off (reset by SetGeometrie)"},
};

} // namespace

// Returns the whole table; callers walk kConfigFieldCount rows, as ApplyEngineScript does.
const ConfigField* ConfigFields()
{
    return kConfigFields;
}

const ConfigField* ConfigFieldNamed(const char* name)
{
    // A null name matches nothing and never reaches strcmp.
    if (!name) return nullptr;
    // Uses an exact, case-sensitive comparison over all 55 rows and returns the first row with
    // that name; the table's names are all distinct.
    for (const ConfigField& field : kConfigFields)
        if (strcmp(field.name, name) == 0) return &field;
    return nullptr;
}

// Bool and Int rows share this accessor because both are stored as int32_t. A Float row gives
// null, so callers must check either the type or the pointer. For example, "vsync" yields a
// pointer at offsetof(EngineConfig, vsync), while "movespeed" yields null.
int32_t* ConfigInt(EngineConfig* config, const ConfigField& field)
{
    if (field.type == ConfigFieldType::Float) return nullptr;
    // The offset is added to the byte address of the config passed in, so this works on any
    // EngineConfig, not only gConfig.
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(config) + field.offset);
}

// This mirrors ConfigInt: only Float rows give a pointer, and Int and Bool rows give null.
float* ConfigFloat(EngineConfig* config, const ConfigField& field)
{
    if (field.type != ConfigFieldType::Float) return nullptr;
    return reinterpret_cast<float*>(reinterpret_cast<char*>(config) + field.offset);
}

// Assigns all 55 fields in declaration order; a field missing here would keep whatever config held
// before.
void SetConfigDefaults(EngineConfig* c)
{
    // These are Windows virtual-key codes, as the struct documents. The six keys move the free
    // camera forward, back, left, right, down and up.
    c->keyForward = 38;
    c->keyBackward = 40;
    c->keyLeft = 37;
    c->keyRight = 39;
    c->keyVerticalNeg = 65;
    c->keyVerticalPos = 89;
    c->movespeed = 0.05f;
    c->mousespeed = 0.00075f;
    c->invertmouse = 1;
    c->fullscreen = 0;
    c->screenWidth = 800;
    c->screenHeight = 600;
    c->setupMenu = 0;
    c->menuWidth = 1024;
    c->menuHeight = 768;
    // 16 is not 32, so by default no 32-bit pixel format is chosen.
    c->colorBits = 16;
    c->depthBits = 16;
    c->stencilBits = 0;
    c->vsync = 1;
    c->border = 1;
    // 0 asks for no multisampling; script values are clamped to 0 through 16.
    c->antialias = 0;
    c->nearplane = 0.1f;
    c->farplane = 1000.0f;
    c->openangle = 60.0f;
    c->clearScreen = 1;
    c->fogEnabled = 1;
    // The background and the fog share one 0xRRGGBB value by default.
    c->backgroundColor = 0x808080;
    c->fogColor = 0x808080;
    c->fogintensity = 1.0f;
    c->textureBits = 32;
    c->textureReduction = 0;
    c->textureCompression = 0;
    c->textureSharing = 1;
    // This is filter 4 of the 0 to 5 range that SetTextureProperties clamps to.
    c->textureFilter = 4;
    c->textureLodBias = -0.8f;
    c->colorKey = 0x00ff00;
    c->useStrips = 0;
    c->lodbias = 1.0f;
    c->terrainbias = 0.01f;
    c->vertexBuffers = 0;
    c->vertexExtensions = 0;
    c->useDisplayLists = 0;
    // wireframe, closevolume and pntesselation get the same values here that ApplyEngineScript
    // restores on every SetGeometrie line.
    c->wireframe = 0;
    c->shadows = 1;
    c->closevolume = 1;
    c->stats = 0;
    c->boundaryboxes = 0;
    c->nodes = 0;
    c->jointsize = 0.1f;
    // The script's lower limit for this is 0.001, because at 0 or less nothing moves and no scene
    // switch is reached.
    c->animspeed = 25.0f;
    c->gravity = 9.81f;
    c->glowSize = 1.0f;
    c->lensBlendA = 1.0f;
    c->lensBlendB = 1.0f;
    c->pntesselation = 0;
}

} // namespace varneth
