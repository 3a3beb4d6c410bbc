/*
 * Fills RGBA images texel by texel with procedural patterns. Tileable value noise is the base
 * layer. A hash gives each lattice point a value, Lattice wraps coordinates by a period, TileNoise
 * eases between four lattice values, and Fbm sums its octaves. Most generators call Fbm with the
 * period equal to the number of lattice cells across the image, so the texture repeats seamlessly.
 * Colours go through PutMix, which blends two Rgb values with a shade. The sprite, ring and radio
 * images instead store colour premultiplied by alpha.
 */
#include "textures.h"

#include <algorithm>
#include <cmath>

namespace varneth::content {

namespace {

constexpr float kPi = 3.14159265358979f;

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed)
{
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float Lattice(int x, int y, int period, uint32_t seed)
{
    // Wraps into [0, period) for negative coordinates too; -1 with period 8 gives 7, and this wrap
    // is what makes the noise tile.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    return static_cast<float>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 0xffff) / 65535.0f;
}

// Smoothstep 3t^2 - 2t^3 has zero slope at 0 and 1, so neighbouring lattice cells meet without
// creases.
float Smooth(float t) { return t * t * (3 - 2 * t); }

// Clamps to [0, 1], then rounds to nearest: 0.5 becomes 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

void Put(Image& image, int x, int y, float r, float g, float b, float a = 1.0f)
{
    uint8_t* p = image.At(x, y);
    p[0] = ToByte(r);
    p[1] = ToByte(g);
    p[2] = ToByte(b);
    p[3] = ToByte(a);
}

// Blends from a at t = 0 to b at t = 1 on 0-255 channels and scales by shade, writing an opaque
// texel; a shade above 1 brightens until ToByte clamps.
void PutMix(Image& image, int x, int y, Rgb a, Rgb b, float t, float shade = 1.0f)
{
    t = std::clamp(t, 0.0f, 1.0f);
    Put(image, x, y, (a.r + (b.r - a.r) * t) / 255.0f * shade, (a.g + (b.g - a.g) * t) / 255.0f * shade,
        (a.b + (b.b - a.b) * t) / 255.0f * shade);
}

} // namespace

// Returns a value in [0, 1] from coordinates measured in lattice cells, repeating every period
// cells.
float TileNoise(float x, float y, int period, uint32_t seed)
{
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    float fx = Smooth(x - xi), fy = Smooth(y - yi);
    float a = Lattice(xi, yi, period, seed), b = Lattice(xi + 1, yi, period, seed);
    float c = Lattice(xi, yi + 1, period, seed), d = Lattice(xi + 1, yi + 1, period, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Each octave doubles the frequency and the period together, so the repeat stays in place; it also
// halves the amplitude and shifts the seed. Dividing by the summed weights (0.875 for three
// octaves) keeps the result in [0, 1].
float Fbm(float x, float y, int period, int octaves, uint32_t seed)
{
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += TileNoise(x, y, period, seed + o) * amplitude;
        total += amplitude;
        x *= 2;
        y *= 2;
        period *= 2;
        amplitude *= 0.5f;
    }
    return sum / total;
}

Image MakeTiles(int size, Rgb a, Rgb b, Rgb grout, int tiles)
{
    Image image = MakeImage(size, size);
    // The grout takes the first two texels of each tile in x and y, so a tile's bottom and right
    // borders come from its neighbours.
    int cell = size / tiles;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            int cx = x % cell, cy = y % cell;
            bool edge = cx < 2 || cy < 2;
            // Shade ranges over [0.85, 1.1]; frequency 8 with period 8 covers the image exactly
            // once, so it tiles.
            float n = Fbm(x * 8.0f / size, y * 8.0f / size, 8, 3, 7) * 0.25f + 0.85f;
            if (edge) PutMix(image, x, y, grout, grout, 0, n);
            else PutMix(image, x, y, a, b, ((x / cell + y / cell) & 1) ? 1.0f : 0.0f, n);
        }
    }
    return image;
}

Image MakeMarble(int size, Rgb base, Rgb vein, uint32_t seed)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            float turbulence = Fbm(u * 4, v * 4, 4, 5, seed);
            // Two sine periods across the width, bent by turbulence. (1 - |s|)^6 is near 1 only
            // close to the zero crossings, so the veins stay thin; |s| = 0.5 already gives about
            // 0.016.
            float s = std::sin((u * 2 + turbulence * 3.0f) * 2 * kPi);
            float t = std::pow(1.0f - std::fabs(s), 6.0f);
            PutMix(image, x, y, base, vein, t, 0.8f + 0.2f * turbulence);
        }
    }
    return image;
}

Image MakeBricks(int size, Rgb brick, Rgb mortar)
{
    Image image = MakeImage(size, size);
    // Eight rows of four bricks, with odd rows shifted half a brick; mortar is the first two
    // texels of each brick in x and y.
    int rows = 8, height = size / rows, width = size / 4;
    for (int y = 0; y < size; ++y) {
        int row = y / height;
        int offset = (row & 1) ? width / 2 : 0;
        for (int x = 0; x < size; ++x) {
            int bx = (x + offset) % width, by = y % height;
            bool isMortar = bx < 2 || by < 2;
            // The same noise shades the mortar and both tints bricks towards kAmber by up to 0.4
            // and shades them from 0.75 to 1.
            float n = Fbm(x * 16.0f / size, y * 16.0f / size, 16, 2, 3);
            if (isMortar) PutMix(image, x, y, mortar, mortar, 0, 0.8f + 0.2f * n);
            else PutMix(image, x, y, brick, kAmber, n * 0.4f, 0.75f + 0.25f * n);
        }
    }
    return image;
}

Image MakeStripes(int size, Rgb a, Rgb b, int stripes)
{
    Image image = MakeImage(size, size);
    // Diagonal bands: the parity of (x + y) * stripes / size flips every size / stripes steps of x
    // + y.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) PutMix(image, x, y, a, b, ((x + y) * stripes / size) & 1 ? 1.0f : 0.0f);
    return image;
}

Image MakeLeafCutout(int size, Rgb leaf)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size * 2 - 1, v = (y + 0.5f) / size * 2 - 1;
            // A leaf: the intersection of two discs, with a darker midrib.
            float d1 = (u - 0.45f) * (u - 0.45f) + v * v, d2 = (u + 0.45f) * (u + 0.45f) + v * v;
            // Two discs of squared radius 0.8 around u = ±0.45 overlap in a lens about ±0.44 wide
            // and ±0.77 tall.
            bool inside = d1 < 0.8f && d2 < 0.8f;
            float rib = std::fabs(u) < 0.04f ? 0.6f : 1.0f;
            float n = Fbm(u * 4 + 4, v * 4 + 4, 16, 3, 11);
            // Blends from the leaf colour at the top (v = -1) to kAmber at the bottom; the strip
            // |u| < 0.04 is darkened to 0.6.
            if (inside) PutMix(image, x, y, leaf, kAmber, v * 0.5f + 0.5f, rib * (0.7f + 0.3f * n));
            else Put(image, x, y, 0, 0, 0, 0);
            // Sets alpha to exactly 0 or 255, so the cut-out has no partial coverage.
            image.At(x, y)[3] = inside ? 255 : 0;
        }
    }
    return image;
}

Image MakeBumpHeight(int size, uint32_t seed)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = static_cast<float>(x) / size * 8, v = static_cast<float>(y) / size * 8;
            // Rounded studs over a noisy base.
            float fx = u - std::floor(u) - 0.5f, fy = v - std::floor(v) - 0.5f;
            // Eight studs per side; each falls to zero at 1/2.6 (about 0.38) of a cell from its
            // centre, and the square root below rounds the cone into a dome.
            float stud = std::max(0.0f, 1.0f - std::sqrt(fx * fx + fy * fy) * 2.6f);
            float h = 0.25f * Fbm(u, v, 8, 4, seed) + 0.75f * std::sqrt(stud);
            Put(image, x, y, h, h, h);
        }
    }
    return image;
}

Image MakeSpecularLevel(int size, uint32_t seed)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float n = Fbm(x * 6.0f / size, y * 6.0f / size, 6, 4, seed);
            float level = n > 0.5f ? 1.0f : 0.15f; // polished patches on a matte base
            Put(image, x, y, level, level, level);
        }
    }
    return image;
}

Image MakeChromeSphereMap(int size)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // v is flipped so +v points up the image; texels outside the unit disc stay black.
            float u = (x + 0.5f) / size * 2 - 1, v = 1 - (y + 0.5f) / size * 2;
            float r2 = u * u + v * v;
            if (r2 > 1) {
                Put(image, x, y, 0, 0, 0);
                continue;
            }
            // Sky above the horizon, warm ground below, a bright band at the horizon.
            float horizon = std::exp(-v * v * 40.0f);
            if (v > 0) PutMix(image, x, y, kTeal, kIndigo, v, 1.0f);
            else PutMix(image, x, y, kCoral, kIndigo, -v, 0.9f);
            // exp(-40 v^2) is 1 at v = 0 and about 0.03 at |v| = 0.3; 0.6 of it is added to the
            // blended colour.
            uint8_t* p = image.At(x, y);
            for (int c = 0; c < 3; ++c) p[c] = ToByte(p[c] / 255.0f + horizon * 0.6f);
        }
    }
    return image;
}

Image MakeSkyFace(int size, int face)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float a = (x + 0.5f) / size * 2 - 1, b = (y + 0.5f) / size * 2 - 1;
            // Direction through this texel; only its height matters for the gradient.
            float dir[3];
            // Face 0 is +x, 1 is -x, 2 is +y, 3 is -y, 4 is -z and any other value is +z; a and b
            // run across the face.
            switch (face) {
            case 0: dir[0] = 1; dir[1] = -b; dir[2] = -a; break;
            case 1: dir[0] = -1; dir[1] = -b; dir[2] = a; break;
            case 2: dir[0] = a; dir[1] = 1; dir[2] = b; break;
            case 3: dir[0] = a; dir[1] = -1; dir[2] = -b; break;
            case 4: dir[0] = -a; dir[1] = -b; dir[2] = -1; break;
            default: dir[0] = a; dir[1] = -b; dir[2] = 1; break;
            }
            float l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
            float h = dir[1] / l;
            // About one texel in 97 above h = 0.1 gains 0.8 as a star; adding face to the seed
            // gives each face its own pattern.
            float stars = (Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 99u + face) % 97 == 0 && h > 0.1f) ? 0.8f : 0.0f;
            // Above the horizon sqrt(h) keeps the coral low in the sky. Below it the colour is at
            // half brightness and reaches indigo by h = -1/3.
            if (h >= 0) PutMix(image, x, y, kCoral, kIndigo, std::sqrt(h), 1.0f);
            else PutMix(image, x, y, kCoral, kIndigo, std::min(1.0f, -h * 3), 0.5f);
            uint8_t* p = image.At(x, y);
            for (int c = 0; c < 3; ++c) p[c] = ToByte(p[c] / 255.0f + stars);
        }
    }
    return image;
}

Image MakePlasmaFrame(int size, int frame, int frameCount)
{
    Image image = MakeImage(size, size);
    // The phase turns once over frameCount frames, so frame frameCount would match frame 0 and the
    // animation loops.
    float phase = 2 * kPi * frame / frameCount;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = static_cast<float>(x) / size * 2 * kPi, v = static_cast<float>(y) / size * 2 * kPi;
            float s = std::sin(u + phase) + std::sin(v * 2 - phase) + std::sin(u + v + phase * 2) + std::sin(std::sqrt(u * u + v * v) - phase);
            // The four sines give s in [-4, 4], so t lies in [0, 1]; indigo to teal below 0.5,
            // teal to amber above.
            float t = 0.5f + 0.125f * s;
            if (t < 0.5f) PutMix(image, x, y, kIndigo, kTeal, t * 2);
            else PutMix(image, x, y, kTeal, kAmber, t * 2 - 1);
        }
    }
    return image;
}

Image MakeTerrainHeight(int size, uint32_t seed)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
            // Ridged noise: 1 at noise 0.5, falling to 0 at the extremes.
            float ridge = 1 - std::fabs(Fbm(u * 4, v * 4, 4, 5, seed) * 2 - 1);
            // A basin in the middle, where every scene stands on its own
            // floor below the rim; ridges rise towards the edges.
            float r = std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f));
            // rim is 0 inside radius 0.16 and 1 from 0.38 outward, smoothstepped in between, so
            // the basin floor is exactly 0.
            float rim = std::clamp((r - 0.16f) / 0.22f, 0.0f, 1.0f);
            rim = rim * rim * (3 - 2 * rim);
            // Squaring sharpens the ridges. At r = 0.27, rim is 0.5 and the factor is 0.5 * 0.675
            // = 0.3375.
            float h = ridge * ridge * rim * (0.35f + 0.65f * rim);
            Put(image, x, y, h, h, h);
        }
    }
    return image;
}

Image MakeTerrainColour(int size, uint32_t seed)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float n = Fbm(x * 8.0f / size, y * 8.0f / size, 8, 5, seed);
            if (n < 0.5f) PutMix(image, x, y, kIndigo, kTeal, n * 2);
            else PutMix(image, x, y, kTeal, kCream, (n - 0.5f) * 2);
        }
    }
    return image;
}

Image MakeDetail(int size, uint32_t seed)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Near white: the detail layer multiplies the colour layer.
            float n = 0.8f + 0.4f * (Fbm(x * 16.0f / size, y * 16.0f / size, 16, 2, seed) - 0.5f);
            // Values stay within 0.6 to 1.0.
            Put(image, x, y, n, n, n);
        }
    }
    return image;
}

Image MakeRadialSprite(int size, Rgb colour, float falloff, bool rays)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size * 2 - 1, v = (y + 0.5f) / size * 2 - 1;
            float r = std::sqrt(u * u + v * v);
            // (1 - r)^falloff falls to 0 at the inscribed circle; a larger falloff tightens the
            // core.
            float i = std::pow(std::max(0.0f, 1 - r), falloff);
            if (rays) {
                float angle = std::atan2(v, u);
                // |cos 3θ|^24 peaks at six angles 60 degrees apart, giving six narrow rays that
                // fade towards the rim.
                i += std::max(0.0f, 1 - r) * 0.35f * std::pow(std::fabs(std::cos(angle * 3)), 24.0f);
            }
            // Intensity is both alpha and the colour's multiplier; rays can push it past 1, where
            // ToByte clamps.
            Put(image, x, y, colour.r / 255.0f * i, colour.g / 255.0f * i, colour.b / 255.0f * i, i);
        }
    }
    return image;
}

Image MakeRing(int size, Rgb colour, float radius, float width)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size * 2 - 1, v = (y + 0.5f) / size * 2 - 1;
            float d = std::fabs(std::sqrt(u * u + v * v) - radius);
            // Falls linearly to 0 at width away from the circle of the given radius; squaring
            // softens the falloff.
            float i = std::max(0.0f, 1 - d / width);
            i = i * i;
            Put(image, x, y, colour.r / 255.0f * i, colour.g / 255.0f * i, colour.b / 255.0f * i, i);
        }
    }
    return image;
}

Image KeyOut(Image image, float threshold)
{
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            uint8_t* p = image.At(x, y);
            // Texels whose alpha is below the threshold become transparent pure green, whatever
            // colour they had.
            if (p[3] < ToByte(threshold)) {
                p[0] = 0;
                p[1] = 255;
                p[2] = 0;
                p[3] = 0;
            }
        }
    }
    return image;
}

Image MakeBar(int width, int height, Rgb top, Rgb bottom, Rgb edge)
{
    Image image = MakeImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the first and last rows take the edge colour; the gradient runs only for rows
            // strictly between them, so height - 1 is at least 2 there.
            bool isEdge = y == 0 || y == height - 1;
            if (isEdge) PutMix(image, x, y, edge, edge, 0);
            else PutMix(image, x, y, top, bottom, static_cast<float>(y) / (height - 1));
        }
    }
    return image;
}

Image MakePanel(int width, int height, Rgb top, Rgb bottom, Rgb edge, int border)
{
    Image image = MakeImage(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The frame is border texels wide on all sides; the gradient is measured over the full
            // height, border included.
            bool isEdge = x < border || y < border || x >= width - border || y >= height - border;
            if (isEdge) PutMix(image, x, y, edge, edge, 0);
            else PutMix(image, x, y, top, bottom, static_cast<float>(y) / (height - 1));
        }
    }
    return image;
}

Image MakeRadio(int size, Rgb ring, Rgb fill, const Rgb* dot)
{
    // Radii as fractions of the half size: the outer edge of the ring, its
    // inner edge, and the dot of a chosen item.
    constexpr float kOuter = 0.94f, kInner = 0.70f, kDot = 0.42f;
    Image image = MakeImage(size, size);
    // half turns normalised distance into pixels: at size 32, coverage goes from 1 to 0 over one
    // pixel centred on each edge radius.
    const float half = size * 0.5f;
    // Coverage of an edge at radius edge for a pixel at distance d, over one pixel.
    auto inside = [half](float d, float edge) { return std::clamp((edge - d) * half + 0.5f, 0.0f, 1.0f); };
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / half - 1, v = (y + 0.5f) / half - 1;
            float d = std::sqrt(u * u + v * v);
            float a = inside(d, kOuter);
            float filled = inside(d, kInner);
            float dotted = dot ? inside(d, kDot) : 0.0f;
            float c[3];
            const uint8_t ringRgb[3] = {ring.r, ring.g, ring.b}, fillRgb[3] = {fill.r, fill.g, fill.b};
            for (int k = 0; k < 3; ++k) {
                // Ring blends into fill inside the inner radius, then the dot, when given, over
                // that; the result is premultiplied by the outer coverage, which is also the
                // alpha.
                float value = ringRgb[k] + (fillRgb[k] - ringRgb[k]) * filled;
                if (dot) {
                    const uint8_t dotRgb[3] = {dot->r, dot->g, dot->b};
                    value += (dotRgb[k] - value) * dotted;
                }
                c[k] = value / 255.0f * a;
            }
            Put(image, x, y, c[0], c[1], c[2], a);
        }
    }
    return image;
}

Image MakeCharacterSkin(int size)
{
    Image image = MakeImage(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            float n = Fbm(x * 8.0f / size, y * 8.0f / size, 8, 3, 21);
            // Eight horizontal bands, each size / 8 rows tall, alternate coral and amber, and
            // noise blends them towards kCream by up to half.
            bool band = (y * 8 / size) % 2 == 0;
            PutMix(image, x, y, band ? kCoral : kAmber, kCream, n * 0.5f);
        }
    }
    return image;
}

} // namespace varneth::content
