#pragma once
// Hud: the heads-up display, the engine's 2D layer over the 3D picture. It
// draws quads, sprites and text in screen units (0, 0 top left to 1, 1
// bottom right) at camera depth 1 through the renderer's projection, frames
// the picture with letterbox bars, veils it in black around scene switches
// and keeps a copy of the last frame ("grabhud") for the frame-feedback
// trail. Given the renderer (not owned); owns its font, its sprites (at most
// the capacity given at creation) and the grab texture.

#include "render/resource_handle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class ColourKeyImage;
class Font;
class RenderState;
class Texture;

class Hud {
public:
    static constexpr int kPrintSize = 1024;   // one formatted Print text
    static constexpr int kMaxGrabSize = 4096;  // power-of-two cap of "grabhud"
    static constexpr float kShadowOffset = 0.0015f;

    Hud(RenderState* renderer, int width, int height, int spriteCapacity);
    ~Hud();
    Hud(const Hud&) = delete;
    Hud& operator=(const Hud&) = delete;

    // Replaces the font by one loaded from the file.
    void SetFont(const char* fileName);
    Font* GetFont() const { return font_.get(); }
    // Appends a sprite made from the image file; its index, or -1 when the
    // sprite table is full or the image cannot be made.
    int LoadSprite(const char* fileName);
    int SpriteCount() const { return static_cast<int>(sprites_.size()); }
    // Deletes every sprite (before a reload loads them again).
    void ClearSprites();

    // bar = (1 - (4/3) / ratio) / 2: 2.3 with letterbox bars, 7/6 without
    // (a negative bar, whose quads then cover nothing).
    void SetFrameRatio(float ratio);
    float BarHeight() const { return bar_; }
    void SetFade(float value) { fade_ = value; }
    float Fade() const { return fade_; }
    void SetFlash(float value) { flash_ = value; }
    float Flash() const { return flash_; }
    // Alpha byte of the scene-switch veil: trunc((1 - fade) * 255).
    static int VeilAlpha(float fade);

    // Begin: renderer in its 2D overlay state, whole screen selected. The
    // 2D layer leaves the viewport so: whoever draws 3D next sets its own.
    void Begin();
    // The picture region between the bars (left, bottom, right, top), the
    // viewport the 3D picture is drawn into; stable for the Hud's life.
    const float* PictureRegion() const { return pictureRegion_; }

    // Colour 0xAARRGGBB, each byte / 256. Corners (x0, y0), (x1, y0),
    // (x1, y1), (x0, y1) with texture coordinates (s0, t0), (s1, t0),
    // (s1, t1), (s0, t1).
    void DrawQuad(uint32_t colour, float x0, float y0, float s0, float t0, float x1, float y1, float s1, float t1);
    // The sprite in the rectangle (x, y) to (x + w, y + h); -1 draws nothing.
    void DrawElement(int sprite, float x, float y, float w, float h);
    // Formatted text with a black drop shadow; nothing without a font.
    void Print(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 5, 6)));
    // Black letterbox bars, and the veil while fade is below 1.
    void DrawBars();
    // Copies the frame buffer into "grabhud".
    void GrabFrame();
    // The previous frame over the whole screen with opacity flash.
    void DrawTrail();
    // The per-frame feedback trail: SetFlash, DrawTrail, GrabFrame.
    void Trail(float amount);

    int GrabWidth() const { return grabWidth_; }
    int GrabHeight() const { return grabHeight_; }

private:
    void DrawRect(uint32_t colour, float x0, float y0, float x1, float y1);

    int width_;
    int height_;
    int grabWidth_;   // P(width)
    int grabHeight_;  // P(height)
    RenderState* renderer_;
    std::unique_ptr<Font> font_;
    std::unique_ptr<Texture> grab_;
    std::vector<std::unique_ptr<ColourKeyImage>> sprites_;
    int spriteCapacity_;
    float bar_ = 0.0f;
    float fade_ = 1.0f;
    float flash_ = 0.0f;
    float fullRegion_[4] = {0.0f, 0.0f, 1.0f, 1.0f};     // left, bottom, right, top
    float pictureRegion_[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // (0, bar, 1, 1 - bar)
    float quadPositions_[4 * 3] = {};
    float quadTexCoords_[4 * 2] = {};
    VertexBufferHandle quadBuffer_;
};

} // namespace varneth
