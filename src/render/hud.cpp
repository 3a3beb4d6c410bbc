/*
 * Draws the 2D overlay: coloured and textured quads through one dynamic four-vertex buffer,
 * colour-keyed sprites, shadowed text, letterbox bars with a fade veil, and a motion trail built
 * from a grabbed copy of the framebuffer. Begin sets the overlay render state and the full-screen
 * viewport that the draw calls rely on. Positions are screen fractions from 0 to 1, mapped to clip
 * space in DrawQuad through the view's projection scales. The grab texture is sized to powers of
 * two covering the window, so its texture coordinates scale by the window size over the grab size.
 */
#include "render/hud.h"

#include "render/colour_key_image.h"
#include "render/font.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/services.h"

#include <cstdarg>
#include <cstdio>

namespace varneth {

namespace {

int PowerOfTwo(int n)
{
    // The smallest power of two not below n, capped at kMaxGrabSize: 800 gives 1024 and 1 gives 1.
    int size = 1;
    while (size < n && size < Hud::kMaxGrabSize) size *= 2;
    return size;
}

// The packed colour holds alpha in the top byte, then red, green and blue, so 0xff000000 is opaque
// black.
void UnpackColour(uint32_t packed, float* rgba)
{
    // Each byte / 256: 0xFF is 0.99609375, not 1.0.
    rgba[0] = static_cast<float>((packed >> 16) & 0xff) / 256.0f;
    rgba[1] = static_cast<float>((packed >> 8) & 0xff) / 256.0f;
    rgba[2] = static_cast<float>(packed & 0xff) / 256.0f;
    rgba[3] = static_cast<float>((packed >> 24) & 0xff) / 256.0f;
}

constexpr float kWholeScreen[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // clip x0, y0, x1, y1

} // namespace

// Width and height are clamped to at least 1 and a negative sprite capacity to 0, and the grab
// sizes are derived from the clamped values.
Hud::Hud(RenderState* renderer, int width, int height, int spriteCapacity)
    : width_(width > 0 ? width : 1), height_(height > 0 ? height : 1), grabWidth_(PowerOfTwo(width_)),
      grabHeight_(PowerOfTwo(height_)), renderer_(renderer),
      spriteCapacity_(spriteCapacity < 0 ? 0 : spriteCapacity)
{
    sprites_.reserve(static_cast<size_t>(spriteCapacity_));
    // Without a renderer there is no grab texture and no quad buffer, and every draw call returns
    // early.
    if (!renderer_) return;
    // "grabhud" starts cleared so that the first trail frame blends black.
    grab_ = std::make_unique<Texture>(1, renderer_, true, false);
    // If the black texture cannot be made, grab_ is dropped, so GrabFrame and DrawTrail do nothing
    // from then on.
    if (!grab_->CreateBlackTexture("grabhud", grabWidth_, grabHeight_)) grab_.reset();
    VertexSources sources;
    sources.data[kAttribPosition] = quadPositions_;
    sources.data[kAttribTexCoord0] = quadTexCoords_;
    // The buffer is dynamic (usage 1) with four vertices read from the member arrays that DrawQuad
    // refills before each draw.
    quadBuffer_ = renderer_->Resources().AddVertexBuffer(1, 4, sources);
}

Hud::~Hud()
{
    if (!renderer_) return;
    renderer_->Resources().ReleaseVertexBuffer(&quadBuffer_);
    // The view must not keep pointing at a region that goes with the display.
    const float* viewport = renderer_->View().Viewport();
    if (viewport == fullRegion_ || viewport == pictureRegion_) renderer_->View().SetViewport(nullptr);
}

void Hud::SetFont(const char* fileName)
{
    font_.reset();  // the old font's resources go before the new one's are made
    font_ = std::make_unique<Font>(renderer_, fileName, width_, height_);
}

void Hud::ClearSprites()
{
    sprites_.clear();
}

int Hud::LoadSprite(const char* fileName)
{
    // The capacity check runs before the renderer and name checks, so a full list is logged even
    // for a call that would fail anyway.
    if (static_cast<int>(sprites_.size()) >= spriteCapacity_) {
        LogText(LogLevel::Error, "txt_HudSpritesFull", spriteCapacity_, fileName ? fileName : "");
        return -1;
    }
    if (!renderer_ || !fileName) return -1;
    auto sprite = std::make_unique<ColourKeyImage>(renderer_, fileName, width_, height_);
    if (!sprite->Ok()) return -1;
    sprites_.push_back(std::move(sprite));
    // The result indexes sprites_, and ClearSprites makes every index handed out so far invalid.
    return static_cast<int>(sprites_.size()) - 1;
}

void Hud::SetFrameRatio(float ratio)
{
    // bar_ is half the height a 4:3 picture leaves free in a frame of this ratio: 16:9 gives (1 -
    // 1.3333334 / 1.7777778) * 0.5 = 0.125.
    bar_ = (1.0f - 1.3333334f / ratio) * 0.5f;
    pictureRegion_[0] = 0.0f;
    pictureRegion_[1] = bar_;
    pictureRegion_[2] = 1.0f;
    pictureRegion_[3] = 1.0f - bar_;
}

int Hud::VeilAlpha(float fade)
{
    // A fade of 1 gives 0, 0 gives 255, and 0.5 gives 127 after truncation.
    return static_cast<int>((1.0f - fade) * 255.0f);
}

void Hud::Begin()
{
    if (!renderer_) return;
    renderer_->SetTexture(0, nullptr, nullptr);
    renderer_->SetTexture(1, nullptr, nullptr);
    // The 2D overlay state: no material or light, no fog, no depth, blended,
    // model-view the engine's identity so that depth 1 lies in front.
    renderer_->SetMaterial(nullptr, 1.0f);
    renderer_->SetLighting(SwitchMode::Off);
    renderer_->SetFogMode(FogMode::Off);
    renderer_->SetStencilTest(SwitchMode::Off);
    renderer_->SetRenderStates(DepthMode::Off, SwitchMode::Off, SwitchMode::On, CullMode::Off, BlendMode::AlphaBlend);
    renderer_->SetModelView(0, nullptr);
    renderer_->View().SetViewport(fullRegion_);
}

void Hud::DrawQuad(uint32_t colour, float x0, float y0, float s0, float t0, float x1, float y1, float s1, float t1)
{
    if (!renderer_) return;
    float scaleX = 1.0f, scaleY = 1.0f;
    renderer_->View().GetProjectionScales(&scaleX, &scaleY);
    const float corners[4][4] = {{x0, y0, s0, t0}, {x1, y0, s1, t0}, {x1, y1, s1, t1}, {x0, y1, s0, t1}};
    for (int k = 0; k < 4; ++k) {
        // A fraction 0 maps to -1 and 1 to +1 before the division, so x = 0.75 becomes 0.5 /
        // scaleX.
        quadPositions_[k * 3] = (2.0f * corners[k][0] - 1.0f) / scaleX;
        quadPositions_[k * 3 + 1] = (2.0f * corners[k][1] - 1.0f) / scaleY;
        quadPositions_[k * 3 + 2] = 1.0f;
        quadTexCoords_[k * 2] = corners[k][2];
        quadTexCoords_[k * 2 + 1] = corners[k][3];
    }
    float rgba[4];
    UnpackColour(colour, rgba);
    renderer_->SetColour(rgba);
    VertexSources sources;
    sources.data[kAttribPosition] = quadPositions_;
    sources.data[kAttribTexCoord0] = quadTexCoords_;
    GpuResources& resources = renderer_->Resources();
    // If the buffer cannot be updated or selected, for example because it was never created,
    // nothing is drawn.
    if (!resources.UpdateVertexBuffer(quadBuffer_, 4, sources) || !resources.SelectVertexBuffer(quadBuffer_)) return;
    // The corners run around the quad, so taking them as 0, 1, 3, 2 makes a strip of two triangles
    // that covers it.
    static const uint32_t kStripOrder[4] = {0, 1, 3, 2};
    renderer_->DrawStrip(kStripOrder, 4);
}

void Hud::DrawRect(uint32_t colour, float x0, float y0, float x1, float y1)
{
    DrawQuad(colour, x0, y0, 0.0f, 0.0f, x1, y1, 0.0f, 0.0f);
}

void Hud::DrawElement(int sprite, float x, float y, float w, float h)
{
    // An out-of-range index or an empty slot draws nothing.
    if (sprite < 0 || sprite >= static_cast<int>(sprites_.size()) || !sprites_[static_cast<size_t>(sprite)]) return;
    sprites_[static_cast<size_t>(sprite)]->Draw(x, y, x + w, y + h, kWholeScreen);
}

void Hud::Print(float x, float y, uint32_t colour, const char* format, ...)
{
    if (!font_) return;
    char text[kPrintSize];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts longer text to kPrintSize - 1 characters and always terminates the buffer.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    const TextBox screen = {0.0f, 1.0f, 1.0f, 0.0f};
    // The opaque black shadow is drawn first, offset by kShadowOffset, so the coloured text lands
    // on top of it.
    font_->DrawText(text, x + kShadowOffset, y + kShadowOffset, 1.0f, 0xff000000u, screen, TextAlign::Left);
    font_->DrawText(text, x, y, 1.0f, colour, screen, TextAlign::Left);
}

void Hud::DrawBars()
{
    if (!renderer_) return;
    renderer_->SetTexture(0, nullptr, nullptr);
    // Each bar reaches 0.005 into the picture, so the top bar ends at bar_ + 0.005 and the bottom
    // bar starts at 0.995 - bar_, leaving no gap.
    DrawRect(0xff000000u, 0.0f, 0.0f, 1.0f, bar_ + 0.005f);
    DrawRect(0xff000000u, 0.0f, 0.995f - bar_, 1.0f, 1.0f);
    if (fade_ < 1.0f) {
        // The veil is black, with its alpha taken from VeilAlpha and kept to the top byte.
        uint32_t alpha = static_cast<uint32_t>(VeilAlpha(fade_)) & 0xffu;
        DrawRect(alpha << 24, 0.0f, bar_, 1.0f, 1.0f - bar_);
    }
}

void Hud::GrabFrame()
{
    // The window's top-left P(W) x P(H) block: its top row lands at t = 1.
    if (grab_) grab_->CopyFramebuffer(0, 0, 0, grabWidth_, grabHeight_, 0);
}

void Hud::DrawTrail()
{
    if (!grab_) return;
    grab_->Bind(0);
    // A flash of 1 gives alpha 255; the colour is white, so the grabbed frame shows unchanged at
    // that opacity.
    uint32_t alpha = static_cast<uint32_t>(static_cast<int>(flash_ * 255.0f)) & 0xffu;
    // s runs from 0 to W/P(W) and t from 1 down to 1 - H/P(H); a width of 800 with a grab of 1024
    // gives s1 = 0.78125.
    DrawQuad((alpha << 24) | 0xffffffu, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f,
             static_cast<float>(width_) / static_cast<float>(grabWidth_),
             1.0f - static_cast<float>(height_) / static_cast<float>(grabHeight_));
}

void Hud::Trail(float amount)
{
    // The previous grab is drawn over the frame before the new grab is taken, so each grab already
    // holds the fading earlier ones.
    SetFlash(amount);
    DrawTrail();
    GrabFrame();
}

} // namespace varneth
