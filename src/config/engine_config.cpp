#include "config/engine_config.h"

namespace varneth {

EngineConfig gConfig = {};

namespace {

const ConfigField kConfigFields[kConfigFieldCount] = {
    {"keyForward", ConfigFieldType::Int, offsetof(EngineConfig, keyForward)},
    {"keyBackward", ConfigFieldType::Int, offsetof(EngineConfig, keyBackward)},
    {"keyLeft", ConfigFieldType::Int, offsetof(EngineConfig, keyLeft)},
    {"keyRight", ConfigFieldType::Int, offsetof(EngineConfig, keyRight)},
    {"keyVerticalNeg", ConfigFieldType::Int, offsetof(EngineConfig, keyVerticalNeg)},
    {"keyVerticalPos", ConfigFieldType::Int, offsetof(EngineConfig, keyVerticalPos)},
    {"movespeed", ConfigFieldType::Float, offsetof(EngineConfig, movespeed)},
    {"mousespeed", ConfigFieldType::Float, offsetof(EngineConfig, mousespeed)},
    {"invertmouse", ConfigFieldType::Bool, offsetof(EngineConfig, invertmouse)},
    {"fullscreen", ConfigFieldType::Bool, offsetof(EngineConfig, fullscreen)},
    {"screenWidth", ConfigFieldType::Int, offsetof(EngineConfig, screenWidth)},
    {"screenHeight", ConfigFieldType::Int, offsetof(EngineConfig, screenHeight)},
    {"setupMenu", ConfigFieldType::Bool, offsetof(EngineConfig, setupMenu)},
    {"menuWidth", ConfigFieldType::Int, offsetof(EngineConfig, menuWidth)},
    {"menuHeight", ConfigFieldType::Int, offsetof(EngineConfig, menuHeight)},
    {"colorBits", ConfigFieldType::Int, offsetof(EngineConfig, colorBits)},
    {"depthBits", ConfigFieldType::Int, offsetof(EngineConfig, depthBits)},
    {"stencilBits", ConfigFieldType::Int, offsetof(EngineConfig, stencilBits)},
    {"vsync", ConfigFieldType::Bool, offsetof(EngineConfig, vsync)},
    {"border", ConfigFieldType::Bool, offsetof(EngineConfig, border)},
    {"nearplane", ConfigFieldType::Float, offsetof(EngineConfig, nearplane)},
    {"farplane", ConfigFieldType::Float, offsetof(EngineConfig, farplane)},
    {"openangle", ConfigFieldType::Float, offsetof(EngineConfig, openangle)},
    {"clearScreen", ConfigFieldType::Bool, offsetof(EngineConfig, clearScreen)},
    {"fogEnabled", ConfigFieldType::Bool, offsetof(EngineConfig, fogEnabled)},
    {"backgroundColor", ConfigFieldType::Int, offsetof(EngineConfig, backgroundColor)},
    {"fogColor", ConfigFieldType::Int, offsetof(EngineConfig, fogColor)},
    {"fogintensity", ConfigFieldType::Float, offsetof(EngineConfig, fogintensity)},
    {"textureBits", ConfigFieldType::Int, offsetof(EngineConfig, textureBits)},
    {"textureReduction", ConfigFieldType::Int, offsetof(EngineConfig, textureReduction)},
    {"textureCompression", ConfigFieldType::Bool, offsetof(EngineConfig, textureCompression)},
    {"textureSharing", ConfigFieldType::Bool, offsetof(EngineConfig, textureSharing)},
    {"textureFilter", ConfigFieldType::Int, offsetof(EngineConfig, textureFilter)},
    {"textureLodBias", ConfigFieldType::Float, offsetof(EngineConfig, textureLodBias)},
    {"colorKey", ConfigFieldType::Int, offsetof(EngineConfig, colorKey)},
    {"useStrips", ConfigFieldType::Bool, offsetof(EngineConfig, useStrips)},
    {"lodbias", ConfigFieldType::Float, offsetof(EngineConfig, lodbias)},
    {"terrainbias", ConfigFieldType::Float, offsetof(EngineConfig, terrainbias)},
    {"vertexBuffers", ConfigFieldType::Bool, offsetof(EngineConfig, vertexBuffers)},
    {"vertexExtensions", ConfigFieldType::Bool, offsetof(EngineConfig, vertexExtensions)},
    {"useDisplayLists", ConfigFieldType::Bool, offsetof(EngineConfig, useDisplayLists)},
    {"wireframe", ConfigFieldType::Bool, offsetof(EngineConfig, wireframe)},
    {"shadows", ConfigFieldType::Bool, offsetof(EngineConfig, shadows)},
    {"closevolume", ConfigFieldType::Bool, offsetof(EngineConfig, closevolume)},
    {"stats", ConfigFieldType::Bool, offsetof(EngineConfig, stats)},
    {"boundaryboxes", ConfigFieldType::Bool, offsetof(EngineConfig, boundaryboxes)},
    {"nodes", ConfigFieldType::Bool, offsetof(EngineConfig, nodes)},
    {"jointsize", ConfigFieldType::Float, offsetof(EngineConfig, jointsize)},
    {"animspeed", ConfigFieldType::Float, offsetof(EngineConfig, animspeed)},
    {"gravity", ConfigFieldType::Float, offsetof(EngineConfig, gravity)},
    {"glowSize", ConfigFieldType::Float, offsetof(EngineConfig, glowSize)},
    {"lensBlendA", ConfigFieldType::Float, offsetof(EngineConfig, lensBlendA)},
    {"lensBlendB", ConfigFieldType::Float, offsetof(EngineConfig, lensBlendB)},
    {"pntesselation", ConfigFieldType::Int, offsetof(EngineConfig, pntesselation)},
};

} // namespace

const ConfigField* ConfigFields()
{
    return kConfigFields;
}

int32_t* ConfigInt(EngineConfig* config, const ConfigField& field)
{
    if (field.type == ConfigFieldType::Float) return nullptr;
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(config) + field.offset);
}

float* ConfigFloat(EngineConfig* config, const ConfigField& field)
{
    if (field.type != ConfigFieldType::Float) return nullptr;
    return reinterpret_cast<float*>(reinterpret_cast<char*>(config) + field.offset);
}

void SetConfigDefaults(EngineConfig* c)
{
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
    c->colorBits = 16;
    c->depthBits = 16;
    c->stencilBits = 0;
    c->vsync = 1;
    c->border = 1;
    c->nearplane = 0.1f;
    c->farplane = 1000.0f;
    c->openangle = 60.0f;
    c->clearScreen = 1;
    c->fogEnabled = 1;
    c->backgroundColor = 0x808080;
    c->fogColor = 0x808080;
    c->fogintensity = 1.0f;
    c->textureBits = 32;
    c->textureReduction = 0;
    c->textureCompression = 0;
    c->textureSharing = 1;
    c->textureFilter = 4;
    c->textureLodBias = -0.8f;
    c->colorKey = 0x00ff00;
    c->useStrips = 0;
    c->lodbias = 1.0f;
    c->terrainbias = 0.01f;
    c->vertexBuffers = 0;
    c->vertexExtensions = 0;
    c->useDisplayLists = 0;
    c->wireframe = 0;
    c->shadows = 1;
    c->closevolume = 1;
    c->stats = 0;
    c->boundaryboxes = 0;
    c->nodes = 0;
    c->jointsize = 0.1f;
    c->animspeed = 25.0f;
    c->gravity = 9.81f;
    c->glowSize = 1.0f;
    c->lensBlendA = 1.0f;
    c->lensBlendB = 1.0f;
    c->pntesselation = 0;
}

} // namespace varneth
