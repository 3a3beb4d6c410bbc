#pragma once
// SetupMenu: the settings menu that runs before the demo when the
// configuration asks for it. It reads its page from "data/scripts/setup.ini"
// and knows only the gadget numbers below: radio groups for resolution,
// colour depth, shadows and texture quality, the full-screen toggle, and the
// start and quit buttons. The resolution rows come from the display
// (AddResolutionRows, each row storing its size), never larger than the
// screen; the five fixed resolution items of older scripts are still read,
// and those larger than the screen are disabled (not shown).
// It preselects the items from the configuration, runs one pass of the menu
// per frame of the player's loop, says whether the user asked to start or to
// quit, and writes the chosen items back into the configuration. Owns its
// renderer, heads-up display and menu; given the input (not owned).

#include <SDL.h>

#include "menu/resolution_list.h"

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
        kResolutionGroup = 1010,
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
        kFullscreen = 1061,  // a toggle: on plays full-screen
    };

    static constexpr int32_t kKeyEnter = SDLK_RETURN;
    static constexpr int32_t kKeyEscape = SDLK_ESCAPE;
    static constexpr int32_t kKeyF1 = SDLK_F1;

    // A renderer for width x height (the setup window's context must be
    // current), its display and the menu from the script. resolutions (not
    // owned): the sizes to offer; null reads the display's own.
    SetupMenu(int width, int height, int stencilBits, KeyboardMouse* input, const char* scriptFile = kScriptFile,
              const ResolutionList* resolutions = nullptr);
    ~SetupMenu();
    SetupMenu(const SetupMenu&) = delete;
    SetupMenu& operator=(const SetupMenu&) = delete;

    Menu* GetMenu() const { return menu_.get(); }

    // Radio items from the configuration.
    void Preselect(const EngineConfig& config);
    // One pass of the loop without the swap and the message pump: the keys
    // in the order they came (navigation, F1, Escape, and Enter, which
    // clicks a focused push button and otherwise starts the demo), the menu
    // frame, the start and quit buttons. True when Escape was pressed or is
    // held (the loop then skips the pump).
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
    const ResolutionList& Resolutions() const { return resolutions_; }

private:
    // The size a member of the resolution group stands for; false for none.
    bool RowSize(int32_t id, int* width, int* height) const;
    // Switches item on and every other member of its group off; item 0
    // switches the group off.
    void SelectInGroup(int32_t group, int32_t item);

    KeyboardMouse* input_;
    ResolutionList resolutions_;
    std::unique_ptr<RenderState> renderer_;
    std::unique_ptr<Hud> hud_;
    std::unique_ptr<Menu> menu_;
    bool quit_ = false;
    bool start_ = false;
};

} // namespace varneth
