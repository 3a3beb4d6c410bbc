/*
 * Adds a soft glow to the bright parts of a frame. The frame is copied into a power-of-two
 * texture, drawn into the 512-pixel target, blurred across into one 64-pixel target and down into
 * the other, and added back over the screen through the glow program. Every resource is made by
 * the constructor, which clears ok_ on any failure, and Render then does nothing.
 */
#include "effects/glow_effect.h"

#include "render/hud.h"
#include "render/material_pass.h"
#include "render/pbuffer_target.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/services.h"

#include <cstdio>

namespace varneth {

namespace {

constexpr const char* kTargetNames[3] = {"glow", "glow1", "glow2"};
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kQuarter = 0x00404040u;  // 0.25 per channel
constexpr uint32_t kWhite = 0x00FFFFFFu;

} // namespace

// Doubles from 1 until n or the cap is reached: 720 gives 1024, 1280 gives 2048, and any n of 1 or
// less gives 1.
int GlowEffect::PowerOfTwo(int n)
{
    int size = 1;
    while (size < n && size < kMaxGrabSize) size *= 2;
    return size;
}

GlowEffect::GlowEffect(RenderState* renderer, int width, int height)
    : renderer_(renderer), width_(width > 0 ? width : 1), height_(height > 0 ? height : 1),
      grabWidth_(PowerOfTwo(width_)), grabHeight_(PowerOfTwo(height_))
{
    // Without a renderer ok_ stays false and no target exists, so Render returns at once and
    // TargetTexture gives 0.
    if (!renderer_) return;
    const int sizes[3] = {kTargetSize, kBlurSize, kBlurSize};
    ok_ = true;
    // Every target is made even after one fails; ok_ only records that some failed.
    for (int i = 0; i < 3; ++i) {
        targets_[i] = std::make_unique<PBufferTarget>(renderer_, &renderer_->Extensions(), kTargetNames[i], sizes[i],
                                                      sizes[i]);
        targetFrames_[i].glName = static_cast<int32_t>(targets_[i]->TextureName());
        targetFrames_[i].width = sizes[i];
        targetFrames_[i].height = sizes[i];
        snprintf(targetFrames_[i].name, sizeof(targetFrames_[i].name), "%s", kTargetNames[i]);
        if (!targets_[i]->Ok()) ok_ = false;
    }
    // "grabglow" starts cleared.
    grab_ = std::make_unique<Texture>(1, renderer_, true, false);
    if (!grab_->CreateBlackTexture("grabglow", grabWidth_, grabHeight_)) {
        ok_ = false;
    }
    pass_ = std::make_unique<MaterialPass>(renderer_, &renderer_->Extensions());
    pass_->BuildGlowProgram();
    if (!ok_) LogText(LogLevel::Yellow, "txt_GlowNotAvailable");
}

GlowEffect::~GlowEffect()
{
    if (pass_) pass_->ReleasePass();
}

uint32_t GlowEffect::TargetTexture(int index) const
{
    if (index < 0 || index > 2 || !targets_[index]) return 0;
    return targets_[index]->TextureName();
}

void GlowEffect::BindTarget(int index)
{
    renderer_->SetTexture(0, nullptr, &targetFrames_[index]);
    targets_[index]->BindTarget();
}

void GlowEffect::Render(Hud& hud, float strength)
{
    if (!ok_) return;
    RenderState& r = *renderer_;
    // The frame as it stands.
    grab_->CopyFramebuffer(0, 0, 0, grabWidth_, grabHeight_, 0);
    // The overlay state, both units empty.
    hud.Begin();

    // The visible part of the frame, the right way up, fills "glow".
    PBufferTarget& glow = *targets_[0];
    glow.BeginTarget();
    r.SetBlend(BlendMode::Opaque);
    grab_->Bind(0);
    // The t coordinate runs from 1 down to CopyT. For a 1280 x 720 frame in a 2048 x 1024 grab, s
    // ends at 0.625 and t at 0.296875.
    hud.DrawQuad(kOpaqueWhite, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, CopyS(), CopyT());
    glow.EndTarget();

    // Horizontal four-tap box blur into "glow1".
    PBufferTarget& across = *targets_[1];
    across.BeginTarget();
    BindTarget(0);
    // kQuarter weights each tap about a quarter. The first tap replaces the target's old contents
    // and the other three add to it, so the result is the average of four shifted copies.
    for (int tap = 0; tap < 4; ++tap) {
        r.SetBlend(tap == 0 ? BlendMode::Opaque : BlendMode::Additive);
        hud.DrawQuad(kQuarter, 0.0f, 0.0f, kTaps[tap], 1.0f, 1.0f, 1.0f, kTaps[tap] + 1.0f, 0.0f);
    }
    // The source target is released only after its last tap has been drawn from it.
    glow.ReleaseTarget();
    across.EndTarget();

    // Vertical four-tap box blur into "glow2".
    PBufferTarget& down = *targets_[2];
    down.BeginTarget();
    BindTarget(1);
    for (int tap = 0; tap < 4; ++tap) {
        r.SetBlend(tap == 0 ? BlendMode::Opaque : BlendMode::Additive);
        const float t0 = 1.0f + kTaps[tap];
        hud.DrawQuad(kQuarter, 0.0f, 0.0f, 0.0f, t0, 1.0f, 1.0f, 1.0f, t0 - 1.0f);
    }
    across.ReleaseTarget();
    down.EndTarget();

    // Back on the screen: the blur, thresholded and amplified, added.
    BindTarget(2);
    r.SetBlend(BlendMode::Additive);
    pass_->Apply(nullptr);
    // The gain is scaled by strength, so a strength of 0 adds nothing to the screen.
    pass_->SetGlowConstants(kThreshold, kGain * strength);
    hud.DrawQuad(kWhite, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f);
    down.ReleaseTarget();

    // The default material again: no fragment program, no texture.
    r.Resources().SelectMaterialPass({}, nullptr, true);
    r.SetMaterial(nullptr, 1.0f);
    r.SetTexture(0, nullptr, nullptr);
}

} // namespace varneth
