#pragma once
// SetupMenu: the settings menu that runs before the demo when the
// configuration asks for it. It reads its page from "data/scripts/setup.ini"
// and knows only the gadget numbers below: radio groups for resolution,
// colour depth, shadows and texture quality, and the start and quit buttons.
// It preselects the items from the configuration, runs one pass of the menu
// per frame of the player's loop, says whether the user asked to start or to
// quit, and writes the chosen items back into the configuration. Owns its
// renderer, heads-up display and menu; given the input (not owned).

#include <SDL.h>

#include <memory>

namespace varneth {

class Hud;
class KeyboardMouse;
class Menu;
class RenderState;
struct EngineConfig;

class SetupMenu {
public:
    static constexpr const char* kScriptFile = "data/scripts/setup.ini";
    static constexpr int kSpriteCapacity = 16;

    // Gadget numbers of the setup script; each radio group is a run of
    // consecutive numbers.
    enum Gadget : int {
        kResolution640 = 1011,
        kResolution800,
        kResolution1024,
        kResolution1280,
        kResolution1600,
        kShadowsOn = 1021,
        kShadowsOff,
        kColour16 = 1031,
        kColour32,
        kTextureLowest = 1041,
        kTextureLow,
        kTextureMedium,
        kTextureHigh,
        kTextureBest,
        kStartButton = 1050,
        kQuitButton,
    };

    static constexpr int32_t kKeyEnter = SDLK_RETURN;
    static constexpr int32_t kKeyEscape = SDLK_ESCAPE;
    static constexpr int32_t kKeyF1 = SDLK_F1;

    // A renderer for width x height (the setup window's context must be
    // current), its display and the menu from the script.
    SetupMenu(int width, int height, int stencilBits, KeyboardMouse* input, const char* scriptFile = kScriptFile);
    ~SetupMenu();
    SetupMenu(const SetupMenu&) = delete;
    SetupMenu& operator=(const SetupMenu&) = delete;

    Menu* GetMenu() const { return menu_.get(); }

    // Radio items from the configuration.
    void Preselect(const EngineConfig& config);
    // One pass of the loop without the swap and the message pump: the menu
    // frame, the start and quit buttons, F1, Escape and Enter. True when
    // Escape is held (the loop then skips the pump).
    bool Pass(float frameTime);
    // What the passes so far asked for: leave the menu, and then start the
    // demo (the start button or Enter) or not (the quit button or Escape).
    bool QuitAsked() const { return quit_; }
    bool StartAsked() const { return start_; }
    // A quit from outside the menu (the window was closed): the demo does
    // not start unless the user already asked for it.
    void AskQuit() { quit_ = true; }
    // Back to "nothing asked" (before the menu runs again).
    void ClearRequests() { quit_ = start_ = false; }
    // The chosen items into the configuration, in a fixed order so that
    // later rows override earlier ones.
    void WriteChoices(EngineConfig* config) const;

private:
    KeyboardMouse* input_;
    std::unique_ptr<RenderState> renderer_;
    std::unique_ptr<Hud> hud_;
    std::unique_ptr<Menu> menu_;
    bool quit_ = false;
    bool start_ = false;
};

} // namespace varneth
