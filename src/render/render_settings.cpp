/*
 * Copies an EngineConfig into a RenderSettings field by field, with no checks or clamping. Integer
 * switches become bools that are true for any non-zero value, and every other value is assigned
 * directly.
 */
#include "render/render_settings.h"

#include "config/engine_config.h"

namespace varneth {

RenderSettings RenderSettingsOf(const EngineConfig& c)
{
    // The object starts from the compiled-in defaults, but every field is assigned below, so none
    // of those defaults survives.
    RenderSettings s;
    s.wireframe = c.wireframe != 0;
    s.vsync = c.vsync != 0;
    s.vertexBuffers = c.vertexBuffers != 0;
    s.vertexExtensions = c.vertexExtensions != 0;
    s.textureSharing = c.textureSharing != 0;
    s.textureFilter = c.textureFilter;
    s.textureLodBias = c.textureLodBias;
    s.colourBits = c.colorBits;
    s.textureBits = c.textureBits;
    s.textureCompression = c.textureCompression != 0;
    s.textureReduction = c.textureReduction;
    s.colourKey = c.colorKey;
    s.animationSpeed = c.animspeed;
    s.strips = c.useStrips != 0;
    s.lodBias = c.lodbias;
    s.terrainBias = c.terrainbias;
    s.displayLists = c.useDisplayLists != 0;
    s.shadows = c.shadows != 0;
    s.closeVolumes = c.closevolume != 0;
    s.pnTessellation = c.pntesselation;
    s.boundaryBoxes = c.boundaryboxes != 0;
    s.nodes = c.nodes != 0;
    s.jointSize = c.jointsize;
    s.gravity = c.gravity;
    s.glowSize = c.glowSize;
    s.lensBlendA = c.lensBlendA;
    s.lensBlendB = c.lensBlendB;
    return s;
}

} // namespace varneth
