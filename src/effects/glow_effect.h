#pragma once
// GlowEffect: brightens and softens the highlights of a frame. The frame is
// copied into "grabglow", scaled into a 512 x 512 render target, blurred
// horizontally and then vertically at 64 x 64 with four taps each, and the
// blurred picture, with everything below a threshold cut away and the rest
// amplified, is added back over the screen. Render runs once per frame
// while the camera asks for glow.
// Given: the renderer (not owned). Owns its three render targets, the grab
// texture and the fragment set-up of the final composite. Without render
// targets (Ok() false) Render draws nothing.

#include "render/texture_frame.h"

#include <cstdint>
#include <memory>

namespace varneth {

class Hud;
class MaterialPass;
class PBufferTarget;
class RenderState;
class Texture;

class GlowEffect {
public:
    static constexpr int kTargetSize = 512;
    static constexpr int kBlurSize = 64;
    static constexpr int kMaxGrabSize = 4096;
    static constexpr float kThreshold = 0.35f;
    static constexpr float kGain = 3.0f;
    // Start coordinates of the four blur taps: +-0.5 and +-1.5 texels of 64.
    static constexpr float kTaps[4] = {-0.0234375f, -0.0078125f, 0.0078125f, 0.0234375f};

    GlowEffect(RenderState* renderer, int width, int height);
    ~GlowEffect();
    GlowEffect(const GlowEffect&) = delete;
    GlowEffect& operator=(const GlowEffect&) = delete;

    bool Ok() const { return ok_; }
    // The whole glow pass over the frame drawn so far; strength scales the
    // amplification of what passes the threshold (1: the usual glow).
    void Render(Hud& hud, float strength = 1.0f);

    // The smallest power of two not below n, at most kMaxGrabSize.
    static int PowerOfTwo(int n);
    int GrabWidth() const { return grabWidth_; }
    int GrabHeight() const { return grabHeight_; }
    // Far texture corner of the copy quad: the visible part of "grabglow".
    float CopyS() const { return static_cast<float>(width_) / static_cast<float>(grabWidth_); }
    float CopyT() const { return 1.0f - static_cast<float>(height_) / static_cast<float>(grabHeight_); }
    const MaterialPass* Pass() const { return pass_.get(); }
    // Texture name of target 0 ("glow"), 1 ("glow1") or 2 ("glow2").
    uint32_t TargetTexture(int index) const;

private:
    void BindTarget(int index);

    RenderState* renderer_;
    int width_;
    int height_;
    int grabWidth_;
    int grabHeight_;
    bool ok_ = false;
    std::unique_ptr<PBufferTarget> targets_[3];
    // The targets' textures as frames, so that binding them goes through the
    // renderer's texture cache.
    TextureFrame targetFrames_[3];
    std::unique_ptr<Texture> grab_;
    std::unique_ptr<MaterialPass> pass_;
};

} // namespace varneth
