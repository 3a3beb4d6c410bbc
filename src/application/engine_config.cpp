/*
 * Sets the player's defaults. gConfig starts all zero, and SetConfigDefaults writes a fixed value
 * into each field it names. Both start-up and LiveReload's engine.ini reload build on these
 * defaults.
 */
#include "application/engine_config.h"

namespace varneth {

EngineConfig gConfig = {};

// c must not be null. Fields not named here keep whatever c held before, so a script read
// afterwards overrides these values.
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
    // An export without --size draws at this screen size; the setup menu has its own size below.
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
