#pragma once
// Procedural textures of the sample production. Every generator is
// deterministic and returns RGBA pixels; the caller picks the file format.
// The palette is shared so the scenes read as one piece.

#include "image_writers.h"

namespace varneth::content {

struct Rgb {
    uint8_t r, g, b;
};

// The production's palette: night indigo, teal, amber, coral, cream.
constexpr Rgb kIndigo = {0x1b, 0x10, 0x33};
constexpr Rgb kTeal = {0x1f, 0x8a, 0x8a};
constexpr Rgb kAmber = {0xf2, 0xa5, 0x41};
constexpr Rgb kCoral = {0xe4, 0x57, 0x2e};
constexpr Rgb kCream = {0xf3, 0xe9, 0xd2};

// Smooth value noise in [0, 1], periodic over `period` cells so textures tile.
float TileNoise(float x, float y, int period, uint32_t seed);
float Fbm(float x, float y, int period, int octaves, uint32_t seed);

Image MakeTiles(int size, Rgb a, Rgb b, Rgb grout, int tiles);
Image MakeMarble(int size, Rgb base, Rgb vein, uint32_t seed);
Image MakeBricks(int size, Rgb brick, Rgb mortar);
Image MakeStripes(int size, Rgb a, Rgb b, int stripes);
Image MakeLeafCutout(int size, Rgb leaf);            // alpha 0 outside the shape
Image MakeBumpHeight(int size, uint32_t seed);       // grey heights for a normal map
Image MakeSpecularLevel(int size, uint32_t seed);    // grey specular strength
Image MakeChromeSphereMap(int size);                 // environment as seen in a mirror ball
Image MakeSkyFace(int size, int face);               // cube faces 0..5 = +X -X +Y -Y -Z +Z
Image MakePlasmaFrame(int size, int frame, int frameCount);
Image MakeTerrainHeight(int size, uint32_t seed);
Image MakeTerrainColour(int size, uint32_t seed);
Image MakeDetail(int size, uint32_t seed);
Image MakeRadialSprite(int size, Rgb colour, float falloff, bool rays);  // black background
Image MakeRing(int size, Rgb colour, float radius, float width);
Image MakeBar(int width, int height, Rgb top, Rgb bottom, Rgb edge);
// A vertical gradient framed on all four sides by border pixels of edge.
Image MakePanel(int width, int height, Rgb top, Rgb bottom, Rgb edge, int border);
// A radio button: a ring around a filled disc (opaque all over, so a click
// anywhere on it hits), with a dot when dot is given; alpha 0 outside.
Image MakeRadio(int size, Rgb ring, Rgb fill, const Rgb* dot);
Image MakeCharacterSkin(int size);
// Pixels fainter than threshold become the colour key (pure green), for
// sprites drawn with the colour-key test (menu gadgets, pointer).
Image KeyOut(Image image, float threshold);

} // namespace varneth::content
