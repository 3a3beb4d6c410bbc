#include "menu/setup_menu.h"

#include "config/engine_config.h"
#include "menu/menu.h"
#include "platform/keyboard_mouse.h"
#include "render/hud.h"
#include "render/render_state.h"

#include <new>

namespace varneth {

namespace {

struct Resolution {
    int item;
    int width;
    int height;
};

constexpr Resolution kResolutions[] = {
    {SetupMenu::kResolution640, 640, 480},    {SetupMenu::kResolution800, 800, 600},
    {SetupMenu::kResolution1024, 1024, 768},  {SetupMenu::kResolution1280, 1280, 1024},
    {SetupMenu::kResolution1600, 1600, 1200},
};

struct TextureQuality {
    int item;
    int compression;
    int bits;
    int reduction;
    float lodBias;
    int filter;
};

constexpr TextureQuality kTextureQualities[] = {
    {SetupMenu::kTextureLowest, 1, 16, 3, 0.0f, 3}, {SetupMenu::kTextureLow, 1, 16, 2, 0.0f, 3},
    {SetupMenu::kTextureMedium, 1, 16, 1, 0.0f, 4}, {SetupMenu::kTextureHigh, 1, 16, 0, 0.0f, 4},
    {SetupMenu::kTextureBest, 0, 32, 0, -1.0f, 5},
};

} // namespace

SetupMenu::SetupMenu(int width, int height, int stencilBits, KeyboardMouse* input, const char* scriptFile)
    : input_(input)
{
    renderer_.reset(new (std::nothrow) RenderState(width, height, stencilBits, RenderSettingsOf(gConfig)));
    if (renderer_) hud_.reset(new (std::nothrow) Hud(renderer_.get(), width, height, kSpriteCapacity));
    menu_.reset(new (std::nothrow) Menu(renderer_.get(), hud_.get(), input_, width, height, scriptFile));
}

SetupMenu::~SetupMenu()
{
    // Menu, display, renderer: the menu's sprites and fonts go before the
    // renderer that holds their textures.
    menu_.reset();
    hud_.reset();
    renderer_.reset();
}

void SetupMenu::Preselect(const EngineConfig& config)
{
    if (!menu_) return;
    // A value without an item leaves its whole group off (a fresh group has
    // its first item on), so that the setting stays as it is unless the user
    // picks an item.
    auto selectIn = [this](int first, int last, int item) {
        for (int id = first; id <= last; ++id) {
            if (id != item) menu_->Deselect(id);
        }
        if (item != 0) menu_->Select(item);
    };
    int resolution = 0;
    for (const Resolution& r : kResolutions)
        if (config.screenWidth == r.width) resolution = r.item;
    selectIn(kResolution640, kResolution1600, resolution);
    int colour = 0;
    if (config.colorBits == 15 || config.colorBits == 16) colour = kColour16;
    if (config.colorBits == 24 || config.colorBits == 32) colour = kColour32;
    selectIn(kColour16, kColour32, colour);
    selectIn(kShadowsOn, kShadowsOff, config.shadows ? kShadowsOn : kShadowsOff);
    int texture = 0;
    switch (config.textureReduction) {
    case 0: texture = config.textureBits >= 17 ? kTextureBest : kTextureHigh; break;
    case 1: texture = kTextureMedium; break;
    case 2: texture = kTextureLow; break;
    case 3: texture = kTextureLowest; break;
    default: break;
    }
    selectIn(kTextureLowest, kTextureBest, texture);
}

bool SetupMenu::Pass(float frameTime)
{
    if (menu_) {
        menu_->Frame(frameTime);
        if (menu_->IsOn(kStartButton)) {
            quit_ = true;
            start_ = true;
        }
        if (menu_->IsOn(kQuitButton)) quit_ = true;
    }
    if (!input_) return false;
    // The picture is read back before the swap, while the back buffer still
    // holds the frame just drawn.
    // Presses count however short they were; holding counts as well.
    if (input_->WasPressed(kKeyF1) && menu_) menu_->Screenshot();
    const bool escape = input_->WasPressed(kKeyEscape) || input_->IsHeld(kKeyEscape);
    if (escape) quit_ = true;
    const bool enter = input_->WasPressed(kKeyEnter) || input_->WasPressed(SDLK_KP_ENTER) ||
                       input_->IsHeld(kKeyEnter) || input_->IsHeld(SDLK_KP_ENTER);
    if (enter) {
        start_ = true;
        quit_ = true;
    }
    return escape;
}

void SetupMenu::WriteChoices(EngineConfig* config) const
{
    if (!menu_ || !config) return;
    for (const Resolution& r : kResolutions) {
        if (menu_->IsOn(r.item)) {
            config->screenWidth = r.width;
            config->screenHeight = r.height;
        }
    }
    if (menu_->IsOn(kColour16)) {
        config->colorBits = 16;
        config->depthBits = 16;
    }
    if (menu_->IsOn(kColour32)) {
        config->colorBits = 32;
        config->depthBits = 32;
    }
    if (menu_->IsOn(kShadowsOn)) {
        config->shadows = 1;
        config->colorBits = 32;
        config->depthBits = 32;
        config->stencilBits = 8;
    }
    if (menu_->IsOn(kShadowsOff)) {
        config->shadows = 0;
        config->stencilBits = 0;
    }
    for (const TextureQuality& q : kTextureQualities) {
        if (menu_->IsOn(q.item)) {
            config->textureCompression = q.compression;
            config->textureBits = q.bits;
            config->textureReduction = q.reduction;
            config->textureLodBias = q.lodBias;
            config->textureFilter = q.filter;
        }
    }
}

} // namespace varneth
