#pragma once
// Menu: a small 2D user interface read from a command script. It holds
// pages of sprites, texts, buttons (push, toggle, plain; optionally in radio
// groups) and input fields, follows the mouse with a pointer sprite, and
// reports the state of its buttons by id. Positions in the script are pixels
// of the design size and are kept as fractions of it, so the layout scales
// with the window. The design size is the window's (width by height) unless
// the script names its own with SetDesignSize(w, h) before anything else:
// then sprites and texts scale with the window too, and one script looks
// the same in a 640 x 480 window as in an 800 x 600 one. A text's size is
// the height of its font from the highest to the lowest ink of any glyph, in
// design pixels (0 keeps the font's own). A text's first stored integer
// (AddText, SetButtonText) aligns it: 0 starts it at x, 1 centres it on x,
// 2 ends it at x.
//
// Keyboard: Tab and Shift+Tab and the arrows move a focus over the current
// page's enabled buttons, shown as hover (a radio group is one stop: Up and
// Down choose the item before or after, Left and Right go to the stop
// before or after); Space clicks the focused button. The page's owner hands the keys in (HandleKey), so that it keeps
// the keys it answers itself. AddResolutionRows makes a radio group's rows
// from the ResolutionList given at creation (each row stores its width and
// height as its two integers).
//
// Given the renderer, the heads-up display and the keyboard/mouse object
// (none owned; the renderer may be null, then nothing is loaded or drawn).
// Owns its pages, its sprites (shared by file name) and its fonts.
// Capacities: kMaxPages pages, kMaxSprites sprites, kMaxFonts fonts,
// kMaxScriptLines command lines, paths of kPathSize - 1 characters; a font
// file drawn at two sizes takes two of the kMaxFonts.

#include "menu/menu_page.h"
#include "render/camera_params.h"
#include "render/screenshot.h"
#include "resources/script_file.h"

#include <cstddef>
#include <cstdint>

namespace varneth {

class ColourKeyImage;
class ResolutionList;
class FileReader;
class Font;
class Hud;
class KeyboardMouse;
class RenderState;

class Menu {
public:
    static constexpr int kMaxPages = 4;
    static constexpr int kMaxSprites = 128;
    static constexpr int kMaxFonts = 8;
    static constexpr int kMaxScriptLines = 100;
    static constexpr int kPathSize = 128;
    static constexpr int kCommandCount = 13;
    static constexpr int kMaxDesignSize = 16384;
    static constexpr float kPushTime = 100.0f;  // frame-time units a push button stays on
    static constexpr uint32_t kDefaultClearColour = 0xff000000u;
    static constexpr const char* kScreenshotPattern = "screenshots/menushot%d.bmp";

    // Sets the mouse options and key repeat of the input object, reads the
    // mouse position, creates the first page and runs the script (null or ""
    // for none). resolutions (not owned, may be null: no rows) feeds
    // AddResolutionRows.
    Menu(RenderState* renderer, Hud* hud, KeyboardMouse* input, int width, int height, const char* scriptFile,
         const ResolutionList* resolutions = nullptr);
    ~Menu();
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    // The command table of menu scripts, shared with the production checker.
    static ScriptTable ScriptCommands();

    // Runs a command script over the current page: false when the script
    // could not be read to its end (the lines before the fault apply).
    bool RunScript(const char* fileName);
    bool RunScriptReader(FileReader* file);
    // Whether the last script run could be read at all.
    bool ScriptFound() const { return scriptFound_; }

    // One update and draw; frameTime in milliseconds.
    void Frame(float frameTime);
    // True when the button with that id is in state 1 or 3.
    bool IsOn(int32_t id) const;
    // Switches the button on and every other member of its radio group off;
    // false when there is no such button.
    bool Select(int32_t id);
    // Switches the button off (hover kept); false when there is no such button.
    bool Deselect(int32_t id);
    // Enabled buttons are drawn, clicked and reached by the keyboard;
    // false when there is no such button.
    bool SetEnabled(int32_t id, bool enabled);
    // The button with that id on the current page, or null.
    const MenuButton* FindButton(int32_t id) const;
    // A navigation key (Tab, arrows, Space; shift for Shift+Tab): true when
    // the menu used it.
    bool HandleKey(int32_t key, bool shift);
    // Enter on the focused button: a push button is clicked (true);
    // anything else is left to the caller (false).
    bool ActivateFocused();
    // The id of the focused button, or -1 when nothing has the focus.
    int32_t FocusedId() const;
    // True when an input field has the focus (it takes the typed keys).
    bool FieldFocused() const;
    // Where a text starts (its left edge, in screen fractions) after its
    // alignment, without the page origin.
    float TextLeft(const MenuText& text) const;
    // Saves the frame as "screenshots/menushot%d.bmp" and counts on.
    bool Screenshot();
    // A percentage display: "%d %%".
    static void FormatPercentage(int value, char* out, size_t size);

    int PageCount() const { return pageCount_; }
    int CurrentPageIndex() const { return currentPage_; }
    MenuPage* CurrentPage() const { return currentPage_ >= 0 ? pages_[currentPage_] : nullptr; }
    uint32_t ClearColour() const { return clearColour_; }
    const char* SpritePath() const { return spritePath_; }
    const char* FontPath() const { return fontPath_; }
    int SpriteCount() const { return spriteCount_; }
    ColourKeyImage* Sprite(int index) const;
    int FontCount() const { return fontCount_; }
    int PointerSprite() const { return pointer_; }
    float MouseX() const { return mouseX_; }
    float MouseY() const { return mouseY_; }
    int DesignWidth() const { return designWidth_; }
    int DesignHeight() const { return designHeight_; }
    int ScreenshotCounter() const { return screenshotCounter_; }

    // The screen rectangle (x0, y0, x1, y1) a sprite covers at (x, y);
    // false when the sprite does not exist.
    bool SpriteRect(int sprite, float x, float y, float* rect) const;
    // A font of the menu's table (MenuText::font), or null.
    const Font* FontAt(int index) const;

private:
    bool AddPage();
    void ApplyScript(ScriptFile* script, const int* commands, const char* fileName);
    int LoadSprite(const char* name);
    int LoadFont(const char* name, int size);
    bool TextRect(const MenuText& text, float originX, float originY, float* rect) const;
    bool JoinPath(const char* folder, const char* name, char* out, size_t size) const;
    void SetPath(char* path, const char* value);
    void FillText(MenuText* text, int32_t id, const char* font, const char* value, int32_t x, int32_t y, int32_t size,
                  uint32_t colour);
    bool ButtonUnderMouse(const MenuButton& button, const MenuPage& page, float mx, float my) const;
    void UpdatePage(MenuPage* page, float frameTime, float mx, float my, bool clicked);
    void PressButton(MenuPage* page, int index);
    int StopOf(const MenuPage& page, int index) const;
    int NextStop(const MenuPage& page, int from, int direction) const;
    void MoveInGroup(MenuPage* page, int direction);
    void AddResolutionRows(MenuPage* page, const ScriptParam* p);
    void TypeInto(InputField* field, const int32_t* keys, int count);
    void DrawText(const MenuText& text, float originX, float originY);
    void DrawSprite(int sprite, float x, float y);
    void DrawPage(MenuPage* page);

    RenderState* renderer_;
    Hud* hud_;
    KeyboardMouse* input_;
    const ResolutionList* resolutions_;
    int width_;
    int height_;
    int designWidth_;
    int designHeight_;
    MenuPage* pages_[kMaxPages] = {};
    int pageCount_ = 0;
    bool scriptFound_ = false;
    int currentPage_ = -1;
    char spritePath_[kPathSize] = {};
    char fontPath_[kPathSize] = {};
    uint32_t clearColour_ = kDefaultClearColour;
    float mouseX_ = 0.0f;
    float mouseY_ = 0.0f;
    int pointer_ = -1;  // drawn only when the script names one
    int focus_ = -1;    // button index on the current page, -1 for none
    bool focusShown_ = false;  // a key moved the focus since the last click
    float pointerHotX_ = 0.0f;
    float pointerHotY_ = 0.0f;
    int screenshotCounter_ = kScreenshotCounterUnset;
    ColourKeyImage* sprites_[kMaxSprites] = {};
    char spriteNames_[kMaxSprites][256] = {};
    int spriteCount_ = 0;
    Font* fonts_[kMaxFonts] = {};
    int fontSizes_[kMaxFonts] = {};  // the size each font was made for, 0 for its own
    int fontCount_ = 0;
    CameraParams lens_;
};

} // namespace varneth
