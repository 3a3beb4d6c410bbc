#pragma once
// SetupMenu: the settings menu that runs before the demo when the
// configuration asks for it. It reads its page from "data/scripts/setup.ini"
// and knows only the gadget numbers below: radio groups for resolution,
// colour depth, shadows and texture quality, and the start and quit buttons.
// It preselects the items from the configuration, runs the menu loop in the
// setup window, and writes the chosen items back into the configuration.
// Owns its renderer, heads-up display and menu; given the window, GL device,
// timer and input (not owned).

#include <memory>

namespace varneth {

class AppWindow;
class GLDevice;
class Hud;
class KeyboardMouse;
class Menu;
class RenderState;
class Timer;
struct EngineConfig;

class SetupMenu {
public:
    static constexpr const char* kScriptFile = "data/scripts/setup.ini";
    static constexpr int kSpriteCapacity = 16;

    // Gadget numbers of the setup script.
    static constexpr int kResolution640 = 1011;   // 1011..1015: 640, 800, 1024, 1280, 1600
    static constexpr int kResolution1600 = 1015;
    static constexpr int kColour16 = 1031;
    static constexpr int kColour32 = 1032;
    static constexpr int kShadowsOn = 1021;
    static constexpr int kShadowsOff = 1022;
    static constexpr int kTextureLowest = 1041;   // 1041..1045
    static constexpr int kTextureBest = 1045;
    static constexpr int kStartButton = 1050;
    static constexpr int kQuitButton = 1051;

    static constexpr int kKeyEnter = 13;
    static constexpr int kKeyEscape = 27;
    static constexpr int kKeyF1 = 112;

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
    // frame, the start and quit buttons, F1, Escape and Enter. Sets
    // startDemo and quitRequested. True when Escape is held (the loop then
    // skips the pump).
    bool Pass(float frameTime);
    // The chosen items into the configuration, in a fixed order so that
    // later rows override earlier ones.
    void WriteChoices(EngineConfig* config) const;

    // The whole setup run in the window: preselect, loop until a quit is
    // asked for, reset quitRequested, write the choices into gConfig.
    static void Run(AppWindow* window, GLDevice* device, Timer* timer, KeyboardMouse* input);

private:
    KeyboardMouse* input_;
    std::unique_ptr<RenderState> renderer_;
    std::unique_ptr<Hud> hud_;
    std::unique_ptr<Menu> menu_;
};

} // namespace varneth
