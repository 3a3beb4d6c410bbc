/*
 * Draws overlay text and works out the picture region for a frame ratio. Each printed line gets a
 * black shadow under it, drawn through an owned font. Grab sizes are the powers of two at or above
 * the screen size, capped at kMaxGrabSize.
 */
#include "effects/hud.h"

#include "render/font.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace varneth {

namespace {

int PowerOfTwo(int n)
{
    int size = 1;
    while (size < n && size < Hud::kMaxGrabSize) size *= 2;
    return size;
}

} // namespace

Hud::Hud(RenderState* renderer, int width, int height, int spriteCapacity)
    : width_(width), height_(height), grabWidth_(PowerOfTwo(width)), grabHeight_(PowerOfTwo(height)),
      renderer_(renderer), spriteCapacity_(spriteCapacity < 0 ? 0 : spriteCapacity)
{
    // A negative sprite capacity was clamped to 0, so this reserve always gets a valid size.
    sprites_.reserve(static_cast<size_t>(spriteCapacity_));
}

Hud::~Hud()
{
    delete font_;
    font_ = nullptr;
}

void Hud::SetFont(const char* fileName)
{
    delete font_;
    font_ = new Font(renderer_, fileName, width_, height_);
}

int Hud::LoadSprite(const char* fileName) { return -1; }

void Hud::SetFrameRatio(float ratio)
{
    // The bars take half of what a 4:3 picture leaves. A ratio of 16/9 gives 0.125 and a region
    // from 0.125 to 0.875; 4/3 gives no bars, and narrower ratios give a negative bar.
    bar_ = (1.0f - 1.3333334f / ratio) * 0.5f;
    pictureRegion_[0] = 0.0f;
    pictureRegion_[1] = bar_;
    pictureRegion_[2] = 1.0f;
    pictureRegion_[3] = 1.0f - bar_;
}

int Hud::VeilAlpha(float fade)
{
    // Fade 1 gives 0, fade 0 gives 255, fade 0.5 gives 127 after truncation; values outside [0, 1]
    // are not clamped.
    return static_cast<int>((1.0f - fade) * 255.0f);
}

void Hud::Begin() {}
void Hud::End() {}
void Hud::Full() {}
void Hud::DrawQuad(uint32_t, float, float, float, float, float, float, float, float) {}
void Hud::DrawRect(uint32_t colour, float x0, float y0, float x1, float y1) {}
void Hud::DrawElement(int, float, float, float, float) {}

void Hud::Print(float x, float y, uint32_t colour, const char* format, ...)
{
    if (!font_) return;
    // Longer text is cut by vsnprintf to kPrintSize - 1 characters.
    char text[kPrintSize];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    TextBox screen = {0.0f, 1.0f, 1.0f, 0.0f};
    // The shadow goes first so the coloured copy lands on top of it.
    font_->DrawText(text, x + kShadowOffset, y + kShadowOffset, 1.0f, 0xff000000u, screen, TextAlign::Left);
    font_->DrawText(text, x, y, 1.0f, colour, screen, TextAlign::Left);
}

void Hud::DrawBars() {}
void Hud::GrabFrame() {}
void Hud::DrawTrail() {}

void Hud::Trail(float amount)
{
    SetFlash(amount);
    DrawTrail();
    GrabFrame();
}

} // namespace varneth
