#include "menu/setup_menu.h"

#include "config/engine_config.h"
#include "menu/menu.h"
#include "platform/keyboard_mouse.h"
#include "render/hud.h"
#include "render/render_state.h"

#include <new>

namespace varneth {

namespace {

struct FixedResolution {
    int item;
    int width;
    int height;
};

constexpr FixedResolution kResolutions[] = {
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

SetupMenu::SetupMenu(int width, int height, int stencilBits, KeyboardMouse* input, const char* scriptFile,
                     const ResolutionList* resolutions)
    : input_(input)
{
    if (resolutions) {
        resolutions_ = *resolutions;
    } else {
        resolutions_.ReadDisplay();
    }
    renderer_.reset(new (std::nothrow) RenderState(width, height, stencilBits, RenderSettingsOf(gConfig)));
    if (renderer_) hud_.reset(new (std::nothrow) Hud(renderer_.get(), width, height, kSpriteCapacity));
    menu_.reset(new (std::nothrow) Menu(renderer_.get(), hud_.get(), input_, width, height, scriptFile, &resolutions_));
    if (!menu_) return;
    // An older script's fixed sizes that the screen cannot hold are not offered.
    for (const FixedResolution& r : kResolutions)
        if (!resolutions_.Fits(r.width, r.height)) menu_->SetEnabled(r.item, false);
}

SetupMenu::~SetupMenu()
{
    // Menu, display, renderer: the menu's sprites and fonts go before the
    // renderer that holds their textures.
    menu_.reset();
    hud_.reset();
    renderer_.reset();
}

bool SetupMenu::RowSize(int32_t id, int* width, int* height) const
{
    for (const FixedResolution& r : kResolutions) {
        if (r.item == id) {
            *width = r.width;
            *height = r.height;
            return true;
        }
    }
    // A row made from the display stores its size.
    const MenuButton* b = menu_ ? menu_->FindButton(id) : nullptr;
    if (!b || b->values[0] <= 0 || b->values[1] <= 0) return false;
    *width = b->values[0];
    *height = b->values[1];
    return true;
}

void SetupMenu::SelectInGroup(int32_t group, int32_t item)
{
    const MenuPage* page = menu_->CurrentPage();
    const int g = page ? page->FindRadioGroup(group) : -1;
    if (g < 0) return;
    const RadioGroup& members = page->Group(g);
    for (int m = 0; m < members.memberCount; ++m) {
        const int32_t id = page->Button(members.members[m]).id;
        if (id != item) menu_->Deselect(id);
    }
    if (item != 0) menu_->Select(item);
}

void SetupMenu::Preselect(const EngineConfig& config)
{
    if (!menu_) return;
    const MenuPage* page = menu_->CurrentPage();
    // A value without an item leaves its whole group off (a fresh group has
    // its first item on), so that the setting stays as it is unless the user
    // picks an item. The fixed items go by width alone; a display row needs
    // both sides; a size larger than the screen gives the largest row.
    int resolution = 0;
    for (const FixedResolution& r : kResolutions)
        if (config.screenWidth == r.width && resolutions_.Fits(r.width, r.height)) resolution = r.item;
    const int g = page ? page->FindRadioGroup(kResolutionGroup) : -1;
    int largest = 0, largestArea = 0;
    for (int m = 0; g >= 0 && m < page->Group(g).memberCount; ++m) {
        const MenuButton& b = page->Button(page->Group(g).members[m]);
        int w = 0, h = 0;
        if (!b.enabled || !RowSize(b.id, &w, &h)) continue;
        if (w == config.screenWidth && h == config.screenHeight) resolution = b.id;
        if (w * h > largestArea) {
            largestArea = w * h;
            largest = b.id;
        }
    }
    if (resolution == 0 && !resolutions_.Fits(config.screenWidth, config.screenHeight)) resolution = largest;
    SelectInGroup(kResolutionGroup, resolution);
    int colour = 0;
    if (config.colorBits == 15 || config.colorBits == 16) colour = kColour16;
    if (config.colorBits == 24 || config.colorBits == 32) colour = kColour32;
    SelectInGroup(1030, colour);
    SelectInGroup(1020, config.shadows ? kShadowsOn : kShadowsOff);
    int texture = 0;
    switch (config.textureReduction) {
    case 0: texture = config.textureBits >= 17 ? kTextureBest : kTextureHigh; break;
    case 1: texture = kTextureMedium; break;
    case 2: texture = kTextureLow; break;
    case 3: texture = kTextureLowest; break;
    default: break;
    }
    SelectInGroup(1040, texture);
    if (config.fullscreen) {
        menu_->Select(kFullscreen);
    } else {
        menu_->Deselect(kFullscreen);
    }
}

bool SetupMenu::Pass(float frameTime)
{
    bool escape = false;
    int shots = 0;
    // The keys in the order they were pressed (Down, Down, Enter chooses
    // two rows down and starts), unless an input field takes them.
    if (input_ && menu_ && !menu_->FieldFocused()) {
        int32_t keys[KeyboardMouse::kQueueSize];
        const int count = input_->TakeTypedKeys(keys, KeyboardMouse::kQueueSize);
        for (int i = 0; i < count; ++i) {
            const int32_t key = keys[i];
            if (key == kKeyF1) {
                ++shots;
            } else if (key == kKeyEscape) {
                escape = true;
            } else if (key == kKeyEnter || key == SDLK_KP_ENTER) {
                // Enter on the focused Start or Quit clicks it; anywhere
                // else it starts the demo with the choices made.
                if (!menu_->ActivateFocused()) start_ = true;
            } else {
                const bool shift =
                    input_->ShiftHeld() || input_->IsHeld(SDLK_LSHIFT) || input_->IsHeld(SDLK_RSHIFT);
                menu_->HandleKey(key, shift);
            }
        }
    }
    if (input_ && input_->IsHeld(kKeyEscape)) escape = true;
    if (menu_) {
        menu_->Frame(frameTime);
        if (menu_->IsOn(kStartButton)) start_ = true;
        if (menu_->IsOn(kQuitButton)) quit_ = true;
        // The picture is read back before the swap, while the back buffer
        // still holds the frame just drawn.
        for (int i = 0; i < shots; ++i) menu_->Screenshot();
    }
    if (escape) quit_ = true;
    if (start_) quit_ = true;
    return escape;
}

void SetupMenu::WriteChoices(EngineConfig* config) const
{
    if (!menu_ || !config) return;
    const MenuPage* page = menu_->CurrentPage();
    const int g = page ? page->FindRadioGroup(kResolutionGroup) : -1;
    for (int m = 0; g >= 0 && m < page->Group(g).memberCount; ++m) {
        const MenuButton& b = page->Button(page->Group(g).members[m]);
        int w = 0, h = 0;
        if (b.enabled && b.IsOn() && RowSize(b.id, &w, &h)) {
            config->screenWidth = w;
            config->screenHeight = h;
        }
    }
    if (menu_->FindButton(kFullscreen)) config->fullscreen = menu_->IsOn(kFullscreen) ? 1 : 0;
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
