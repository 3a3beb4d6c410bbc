#pragma once
// FlareSystem: sprites at flare lights and the lens flare of the sun. Every
// frame the objects hand it their lights (Collect); each flare light and
// each directional light fades in while its position can be seen and out
// while it is hidden. A flare light gets one sprite at its position; a
// directional light gets a chain of lens-flare sprites along the line from
// its screen point through the screen centre, and a full-screen flash that
// grows as it nears the centre. Draw adds all of them to the picture in one
// vertex upload; EndFrame clears the lists for the next frame.
// Given: the renderer (not owned; null draws nothing). Owns the glow and
// flare sprite textures and the "grabframe" texture. Capacities: kMaxGlows
// glow sprites, kMaxFlares lens-flare entries, the quad capacity given at
// creation; further entries and quads are refused (logged once).

#include "object/texture_record.h"
#include "render/resource_handle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class RenderState;
class Texture;
struct Light;

struct FlareEntry {
    std::unique_ptr<Texture> texture;
    float position = 0.0f;       // place along the flare line: 0 the light, 1 its mirror point
    float size = 0.0f;
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // red, green, blue x intensity; alpha 1
};

class FlareSystem {
public:
    static constexpr int kMaxGlows = 10;
    static constexpr int kMaxFlares = 20;
    static constexpr float kFadeRate = 0.2f;  // fade per unit of the light's time step
    static constexpr int kMaxGrabSize = 4096;

    FlareSystem(RenderState* renderer, int quadCapacity, int width, int height);
    ~FlareSystem();
    FlareSystem(const FlareSystem&) = delete;
    FlareSystem& operator=(const FlareSystem&) = delete;

    // Loads the sprite and appends it; false (logged) when the table is full.
    bool AddGlow(const char* fileName);
    bool AddFlare(const char* fileName, float position, float size, float red, float green, float blue,
                  float intensity);

    // Fades and queues the sprites of every flare or directional light of
    // one object; textures is that object's texture table (flare sprites).
    void Collect(int lightCount, Light* const* lights, const std::vector<std::unique_ptr<TextureRecord>>& textures);
    // The queued sprites and the flash, added to the picture.
    void Draw();
    // Both texture units unbound, blending back to opaque, lists emptied.
    void EndFrame();

    // Empties the glow and flare lists (a script reload makes them again);
    // their textures go, and a GL texture another user shares stays.
    void ClearTextures();

    int GlowCount() const { return static_cast<int>(glows_.size()); }
    Texture* Glow(int index) const { return glows_[static_cast<size_t>(index)].get(); }
    int FlareCount() const { return static_cast<int>(flares_.size()); }
    const FlareEntry& Flare(int index) const { return flares_[static_cast<size_t>(index)]; }
    int QuadCapacity() const { return quadCapacity_; }
    int QuadCount() const { return quadCount_; }
    // Four corners (x, y, z each) in eye space, strip order.
    const float* QuadCorners(int quad) const { return &positions_[static_cast<size_t>(quad) * 12]; }
    const float* QuadColour(int quad) const { return &colours_[static_cast<size_t>(quad) * 4]; }
    const Texture* QuadTexture(int quad) const { return textures_[static_cast<size_t>(quad)]; }
    float Flash() const { return flash_; }
    int Drawn() const { return drawn_; }

    // The square of half-size h about (x, y, z) turned by angle (radians):
    // corners (x - cs + sn, y - cs - sn), (x + cs + sn, y + sn - cs),
    // (x - cs - sn, y + cs - sn), (x + cs - sn, y + cs + sn) with
    // cs = cos(angle) h, sn = sin(angle) h.
    static void SquareCorners(float x, float y, float z, float h, float angle, float out[12]);

private:
    bool AddQuad(float x, float y, float z, float halfSize, float angle, const float colour[4], Texture* texture);
    std::unique_ptr<Texture> LoadSprite(const char* fileName);

    RenderState* renderer_;
    int width_;
    int height_;
    int quadCapacity_;
    std::vector<std::unique_ptr<Texture>> glows_;
    std::vector<FlareEntry> flares_;
    std::unique_ptr<Texture> grab_;  // "grabframe"
    // Per-frame quads; one more slot than the capacity holds the flash.
    std::vector<float> positions_;
    std::vector<float> texCoords_;
    std::vector<float> colours_;
    std::vector<Texture*> textures_;
    int quadCount_ = 0;
    VertexBufferHandle vertexBuffer_;
    float flash_ = 0.0f;
    int drawn_ = 0;
    bool overflowLogged_ = false;
};

} // namespace varneth
