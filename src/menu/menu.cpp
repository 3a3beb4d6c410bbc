/*
 * Builds menu pages from a command script and runs them every frame. RunScript or RunScriptReader
 * compiles the script against kMenuCommands, and ApplyScript turns each record into gadgets,
 * texts, radio groups, buttons and input fields on the current page. Sprites and fonts load into
 * tables that keep one entry per path and are never retried after a failure. Positions are stored
 * as fractions of the design size and the mouse as a fraction of the window, so both meet in the
 * same 0 to 1 space. Frame clears the screen, takes at most one click, updates every page (hover,
 * presses, typing) and then draws all pages and the pointer through the HUD.
 */
#include "menu/menu.h"

#include "menu/resolution_list.h"

#include "render/hud.h"
#include "platform/keyboard_mouse.h"
#include "render/colour_key_image.h"
#include "render/font.h"
#include "render/render_state.h"
#include "render/screenshot.h"
#include "resources/file_reader.h"
#include "resources/script_file.h"
#include "resources/services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

namespace varneth {

namespace {

enum Command {
    kSetClearColor,
    kSetSpritePath,
    kSetFontPath,
    kSetPointer,
    kAddGadget,
    kAddText,
    kAddRadioGroup,
    kAddButton,
    kSetButtonGadgets,
    kSetButtonText,
    kAddInputField,
    kSetDesignSize,
    kAddResolutionRows,
};

// The whole 0 to 1 screen, passed as the box whenever text is measured or drawn.
constexpr TextBox kScreenBox = {0.0f, 1.0f, 1.0f, 0.0f};
constexpr uint32_t kButtonTextColour = 0xffffffffu;

using R = ScriptFileRole;

// In Command order. A button is a push button (0), a toggle (1) or plain
// (2); a design size is 1 to kMaxDesignSize pixels each way (else the
// window's size stays).
const ScriptCommandSpec kMenuCommands[] = {
    {"SetClearColor", "i", {}, {}},
    {"SetSpritePath", "s", {}, {R::SpriteFolder}},
    {"SetFontPath", "s", {}, {R::FontFolder}},
    {"SetPointer", "sii", {}, {R::Sprite}},
    {"AddGadget", "isiiii", {}, {R::None, R::Sprite}},
    {"AddText", "issiiiiii", {}, {R::None, R::MenuFont}},
    {"AddRadioGroup", "ii", {}, {}},
    {"AddButton", "iii", {{2, 0, 2, ScriptLimitKind::Refused}}, {}},
    {"SetButtonGadgets", "issssiiii", {}, {R::None, R::Sprite, R::Sprite, R::Sprite, R::Sprite}},
    {"SetButtonText", "issiiiiiiii", {}, {R::None, R::MenuFont}},
    {"AddInputField", "isssiiiiiiii", {}, {R::None, R::MenuFont}},
    {"SetDesignSize", "ii",
     {{1, 1, Menu::kMaxDesignSize, ScriptLimitKind::Refused}, {2, 1, Menu::kMaxDesignSize, ScriptLimitKind::Refused}},
     {}},
    // Sprites off, on, hover, hover-on, font; group, first id, rows, x, y,
    // row step, label offset x and y, text size.
    {"AddResolutionRows", "sssssiiiiiiiii", {{8, 1, ResolutionList::kMaxRows, ScriptLimitKind::Refused}},
     {R::Sprite, R::Sprite, R::Sprite, R::Sprite, R::MenuFont}},
};
// Keeps the table and the Command enum the same length. ApplyScript indexes commands by the enum,
// so the two must stay in the same order.
static_assert(sizeof kMenuCommands / sizeof kMenuCommands[0] == Menu::kCommandCount);

void DeclareCommands(ScriptFile* script, int* commands)
{
    script->Declare(Menu::ScriptCommands());
    // ApplyScript compares each record's command number with these entries, which are simply the
    // table indices.
    for (int i = 0; i < Menu::kCommandCount; ++i) commands[i] = i;
}

void CopyText(char* out, size_t size, const char* text)
{
    // snprintf cuts the text to size and always ends it with a zero when size is above zero. A
    // null text copies as empty.
    snprintf(out, size, "%s", text ? text : "");
}

// "%s%s" of the field's two texts, cut to the display's size.
void ComposeDisplay(InputField* field)
{
    char* out = field->display.text;
    const size_t size = sizeof field->display.text;
    size_t n = 0;
    for (const char* part : {static_cast<const char*>(field->text), static_cast<const char*>(field->input)}) {
        // The condition stops one byte short so the terminator fits. A 4-byte display with text
        // "ab" and input "cd" holds "abc".
        for (size_t i = 0; part[i] && n + 1 < size; ++i) out[n++] = part[i];
    }
    out[n] = 0;
}

// The character a virtual-key code types, or 0.
// The character an SDL key code types into a field, 0 for none.
char KeyCharacter(int32_t code, bool shift)
{
    // Letters follow shift and digits ignore it. Only the keys listed here type anything.
    if (code >= SDLK_a && code <= SDLK_z) {
        const char lower = static_cast<char>('a' + (code - SDLK_a));
        return shift ? static_cast<char>(lower - 'a' + 'A') : lower;
    }
    if (code >= SDLK_0 && code <= SDLK_9) return static_cast<char>('0' + (code - SDLK_0));
    if (code == SDLK_SPACE) return ' ';
    if (code == SDLK_MINUS) return shift ? '_' : '-';
    if (code == SDLK_PERIOD) return '.';
    return 0;
}

// From the highest to the lowest ink of any glyph, in fractions of the
// font's reference height (its pixels when the reference is 1).
float InkHeight(const Font& font)
{
    float top = 0.0f, bottom = 0.0f;
    bool any = false;
    for (int c = 0; c < Font::kGlyphCount; ++c) {
        const float height = font.GlyphHeight(static_cast<unsigned char>(c));
        if (height <= 0.0f) continue;
        const float offset = font.Glyph(static_cast<unsigned char>(c)).offset;
        // The smallest offset is the top and the largest offset plus height is the bottom. A font
        // with no glyph of positive height gives 0, which LoadFont treats as not measurable.
        top = any ? std::min(top, offset) : offset;
        bottom = any ? std::max(bottom, offset + height) : offset + height;
        any = true;
    }
    return bottom - top;
}

} // namespace

// Window sizes are held at 1 or more so the mouse divisions never divide by zero. The design size
// starts as the window size until a SetDesignSize record changes it.
Menu::Menu(RenderState* renderer, Hud* hud, KeyboardMouse* input, int width, int height, const char* scriptFile,
           const ResolutionList* resolutions)
    : renderer_(renderer),
      hud_(hud),
      input_(input),
      resolutions_(resolutions),
      width_(width > 0 ? width : 1),
      height_(height > 0 ? height : 1),
      designWidth_(width_),
      designHeight_(height_)
{
    if (input_) {
        // Held keys repeat into the input fields at the system's own rate.
        input_->SetRepeat(true);
        input_->MousePosition(&mouseX_, &mouseY_);
        // The mouse is kept as a fraction of the window from the start, so it lies in the same
        // space as item positions even before the first Frame.
        mouseX_ /= static_cast<float>(width_);
        mouseY_ /= static_cast<float>(height_);
    }
    // A first page exists before the script runs, and ApplyScript fills whichever page is current.
    AddPage();
    if (scriptFile && scriptFile[0]) RunScript(scriptFile);
}

Menu::~Menu()
{
    // The menu owns its pages, fonts and sprites. A sprite that failed to load is stored as null,
    // which delete ignores.
    for (MenuPage*& page : pages_) {
        delete page;
        page = nullptr;
    }
    for (Font*& font : fonts_) {
        delete font;
        font = nullptr;
    }
    for (ColourKeyImage*& sprite : sprites_) {
        delete sprite;
        sprite = nullptr;
    }
}

bool Menu::AddPage()
{
    // Returns false when kMaxPages pages exist or allocation fails. Otherwise the new page becomes
    // current.
    if (pageCount_ >= kMaxPages) return false;
    MenuPage* page = new (std::nothrow) MenuPage();
    if (!page) return false;
    pages_[pageCount_] = page;
    currentPage_ = pageCount_++;
    return true;
}

ScriptTable Menu::ScriptCommands()
{
    return {kMenuCommands, kCommandCount, kMaxScriptLines};
}

bool Menu::RunScript(const char* fileName)
{
    ScriptFile script;
    int commands[kCommandCount];
    DeclareCommands(&script, commands);
    const bool ok = script.Compile(fileName, kMaxScriptLines);
    scriptFound_ = script.Found();
    // ApplyScript runs on whatever the compile produced, even when ok is false; ok is only passed
    // back to the caller.
    ApplyScript(&script, commands, fileName);
    return ok;
}

bool Menu::RunScriptReader(FileReader* file)
{
    ScriptFile script;
    int commands[kCommandCount];
    DeclareCommands(&script, commands);
    const bool ok = script.CompileReader(file, kMaxScriptLines);
    scriptFound_ = script.Found();
    ApplyScript(&script, commands, file ? file->Name() : "");
    return ok;
}

void Menu::SetPath(char* path, const char* value)
{
    // A value that does not fit with its terminator is logged and the old path kept, rather than
    // cut short.
    if (strlen(value) >= static_cast<size_t>(kPathSize)) {
        LogText(LogLevel::Error, "txt_MenuPathTooLong", value);
        return;
    }
    CopyText(path, kPathSize, value);
}

bool Menu::JoinPath(const char* folder, const char* name, char* out, size_t size) const
{
    const int n = snprintf(out, size, "%s%s", folder, name);
    // snprintf returns the length the full text would have, so n of size or more means it was cut.
    // Such a path is logged and refused.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        LogText(LogLevel::Error, "txt_MenuPathTooLong", name);
        return false;
    }
    return true;
}

int Menu::LoadSprite(const char* name)
{
    // Returns an index into sprites_ or -1. The lookup key is the joined path, so the same name
    // under two sprite paths loads twice.
    if (!name || !name[0] || !renderer_) return -1;
    char path[ColourKeyImage::kNameSize];
    if (!JoinPath(spritePath_, name, path, sizeof path)) return -1;
    // A path seen before returns its old slot without another load attempt, or -1 if it failed
    // then.
    for (int i = 0; i < spriteCount_; ++i)
        if (strcmp(spriteNames_[i], path) == 0) return sprites_[i] ? i : -1;
    if (spriteCount_ >= kMaxSprites) {
        LogText(LogLevel::Error, "txt_MenuTableFull", "sprite", spriteCount_, path);
        return -1;
    }
    // Sprite pixels are design pixels: the sprite scales with the window.
    ColourKeyImage* sprite = new (std::nothrow) ColourKeyImage(renderer_, path, designWidth_, designHeight_);
    if (sprite && !sprite->Ok()) {
        LogText(LogLevel::Error, "txt_MenuSpriteMissing", path);
        delete sprite;
        sprite = nullptr;
    }
    // A sprite that failed is remembered too, so its name is tried once.
    CopyText(spriteNames_[spriteCount_], sizeof spriteNames_[0], path);
    sprites_[spriteCount_] = sprite;
    // Either way the slot is used: success returns its index, and failure returns -1 while the
    // slot keeps the path.
    return sprite ? spriteCount_++ : (spriteCount_++, -1);
}

int Menu::LoadFont(const char* name, int size)
{
    if (!name || !name[0] || !renderer_) return -1;
    char path[Font::kNameSize];
    if (!JoinPath(fontPath_, name, path, sizeof path)) return -1;
    // A negative size becomes 0, which skips the measuring below and uses the plain design size as
    // the reference.
    if (size < 0) size = 0;
    for (int i = 0; i < fontCount_; ++i)
        if (fontSizes_[i] == size && strcmp(fonts_[i]->GetFontName(), path) == 0) return fonts_[i]->IsLoaded() ? i : -1;
    if (fontCount_ >= kMaxFonts) {
        LogText(LogLevel::Error, "txt_MenuTableFull", "font", fontCount_, path);
        return -1;
    }
    // A font draws its glyphs at their pixel size over its reference size.
    // For a font size design pixels high, the reference is the design size
    // grown by the font's own height in pixels over size.
    int referenceWidth = designWidth_, referenceHeight = designHeight_;
    if (size > 0) {
        // This font has no renderer and a 1 by 1 reference, and is used here only to measure
        // glyphs.
        Font measure(nullptr, path, 1, 1);
        const float fontPixels = InkHeight(measure);
        if (fontPixels > 0.0f) {
            // For an 800x600 design, an ink height of 40 pixels and size 20, grow is 2 and the
            // reference is 1600x1200. The glyphs then draw 40 / 1200 of the screen high, which is
            // 20 of the 600 design pixels.
            const float grow = fontPixels / static_cast<float>(size);
            referenceWidth = static_cast<int>(static_cast<float>(designWidth_) * grow + 0.5f);
            referenceHeight = static_cast<int>(static_cast<float>(designHeight_) * grow + 0.5f);
        }
    }
    Font* font = new (std::nothrow) Font(renderer_, path, referenceWidth, referenceHeight);
    // An allocation failure returns before taking a slot. A font that failed to load keeps its
    // slot, so the same path and size are not retried.
    if (!font) return -1;
    fonts_[fontCount_] = font;
    fontSizes_[fontCount_] = size;
    return font->IsLoaded() ? fontCount_++ : (fontCount_++, -1);
}

const Font* Menu::FontAt(int index) const
{
    return index >= 0 && index < fontCount_ ? fonts_[index] : nullptr;
}

ColourKeyImage* Menu::Sprite(int index) const
{
    return index >= 0 && index < spriteCount_ ? sprites_[index] : nullptr;
}

void Menu::FillText(MenuText* text, int32_t id, const char* font, const char* value, int32_t x, int32_t y,
                    int32_t size, uint32_t colour)
{
    text->id = id;
    text->font = LoadFont(font, size);
    CopyText(text->text, sizeof text->text, value);
    // Design pixels become fractions of the design size: x 400 in an 800-wide design gives 0.5.
    text->x = static_cast<float>(x) / static_cast<float>(designWidth_);
    text->y = static_cast<float>(y) / static_cast<float>(designHeight_);
    text->size = size;
    text->colour = colour;
}

void Menu::ApplyScript(ScriptFile* script, const int* commands, const char* fileName)
{
    MenuPage* page = CurrentPage();
    if (!page) return;
    LogScope where(fileName);
    // Log lines raised while a record is applied carry the file name and that record's line.
    while (const ScriptRecord* r = script->NextRecord()) {
        where.SetLine(r->line);
        const float w = static_cast<float>(designWidth_);
        // w and h are read for every record, so a SetDesignSize record affects only the records
        // after it. Earlier positions keep the old scale.
        const float h = static_cast<float>(designHeight_);
        // Records hold exactly the declared parameters (the reader refuses
        // lines with missing ones), but never trust the count blindly.
        const ScriptCommand* declared = script->Command(r->command);
        if (!declared || r->paramCount != declared->paramCount) continue;
        const ScriptParam* p = r->params;
        const int c = r->command;
        if (c == commands[kSetClearColor]) {
            // The script's integer is kept bit for bit as the clear colour.
            clearColour_ = static_cast<uint32_t>(p[0].intValue);
        } else if (c == commands[kSetDesignSize]) {
            // The script reader reported a size outside 1 to kMaxDesignSize with its line.
            if (p[0].intValue < 1 || p[1].intValue < 1 || p[0].intValue > kMaxDesignSize ||
                p[1].intValue > kMaxDesignSize)
                continue;
            designWidth_ = p[0].intValue;
            designHeight_ = p[1].intValue;
        } else if (c == commands[kSetSpritePath]) {
            SetPath(spritePath_, p[0].stringValue);
        } else if (c == commands[kSetFontPath]) {
            SetPath(fontPath_, p[0].stringValue);
        } else if (c == commands[kSetPointer]) {
            pointer_ = LoadSprite(p[0].stringValue);
            // The hot spot is in design pixels and is turned into a fraction, which Frame
            // subtracts from the mouse to place the pointer.
            pointerHotX_ = static_cast<float>(p[1].intValue) / w;
            pointerHotY_ = static_cast<float>(p[2].intValue) / h;
        } else if (c == commands[kAddGadget]) {
            MenuGadget* g = page->AddGadget();
            if (!g) {
                LogText(LogLevel::Error, "txt_MenuTableFull", "AddGadget", p[0].intValue, p[1].stringValue);
                continue;
            }
            g->id = p[0].intValue;
            g->sprite = LoadSprite(p[1].stringValue);
            g->x = static_cast<float>(p[2].intValue) / w;
            g->y = static_cast<float>(p[3].intValue) / h;
            g->values[0] = p[4].intValue;
            g->values[1] = p[5].intValue;
        } else if (c == commands[kAddText]) {
            MenuText* t = page->AddText();
            if (!t) {
                LogText(LogLevel::Error, "txt_MenuTableFull", "AddText", p[0].intValue, p[2].stringValue);
                continue;
            }
            FillText(t, p[0].intValue, p[1].stringValue, p[2].stringValue, p[3].intValue, p[4].intValue,
                     p[5].intValue, static_cast<uint32_t>(p[6].intValue));
            t->values[0] = p[7].intValue;
            t->values[1] = p[8].intValue;
        } else if (c == commands[kAddRadioGroup]) {
            RadioGroup* g = page->AddRadioGroup();
            if (!g) {
                LogText(LogLevel::Error, "txt_MenuTableFull", "AddRadioGroup", p[0].intValue, "");
                continue;
            }
            g->id = p[0].intValue;
            g->value = p[1].intValue;
        } else if (c == commands[kAddButton]) {
            const int32_t kind = p[1].intValue;
            // The script reader reported a kind outside 0 to 2 with its line.
            if (kind < 0 || kind > 2) continue;
            MenuButton* b = page->AddButton();
            if (!b) {
                LogText(LogLevel::Error, "txt_MenuTableFull", "AddButton", p[0].intValue, "");
                continue;
            }
            b->id = p[0].intValue;
            b->kind = static_cast<ButtonKind>(kind);
            // -1 means no group. Any other value is a group id, looked up to an index, and the
            // button just added (the last one) joins that group.
            if (p[2].intValue != -1) {
                const int group = page->FindRadioGroup(p[2].intValue);
                if (!page->JoinGroup(group, page->ButtonCount() - 1))
                    LogText(LogLevel::Error, "txt_MenuNoRadioGroup", p[0].intValue, p[2].intValue);
            }
        } else if (c == commands[kSetButtonGadgets]) {
            const int index = page->FindButton(p[0].intValue);
            if (index < 0) {
                LogText(LogLevel::Error, "txt_MenuNoButton", "SetButtonGadgets", p[0].intValue);
                continue;
            }
            MenuButton& b = page->Button(index);
            // The four sprite names are in the order off, on, hover, hover-on. A name that fails
            // leaves -1 in its slot.
            for (int k = 0; k < 4; ++k) b.sprites[k] = LoadSprite(p[1 + k].stringValue);
            b.x = static_cast<float>(p[5].intValue) / w;
            b.y = static_cast<float>(p[6].intValue) / h;
            b.values[0] = p[7].intValue;
            b.values[1] = p[8].intValue;
        } else if (c == commands[kSetButtonText]) {
            const int index = page->FindButton(p[0].intValue);
            if (index < 0) {
                LogText(LogLevel::Error, "txt_MenuNoButton", "SetButtonText", p[0].intValue);
                continue;
            }
            MenuButton& b = page->Button(index);
            FillText(&b.text, p[0].intValue, p[1].stringValue, p[2].stringValue, p[3].intValue, p[4].intValue,
                     p[5].intValue, kButtonTextColour);
            b.text.values[0] = p[6].intValue;
            b.text.values[1] = p[7].intValue;
            b.hasText = true;
        } else if (c == commands[kAddResolutionRows]) {
            AddResolutionRows(page, p);
        } else if (c == commands[kAddInputField]) {
            InputField* f = page->AddInputField();
            if (!f) {
                LogText(LogLevel::Error, "txt_MenuTableFull", "AddInputField", p[0].intValue, p[2].stringValue);
                continue;
            }
            f->id = p[0].intValue;
            CopyText(f->text, sizeof f->text, p[2].stringValue);
            CopyText(f->input, sizeof f->input, p[3].stringValue);
            // length follows the initial input, so typing and backspace continue from its end.
            f->length = static_cast<int32_t>(strlen(f->input));
            for (int k = 0; k < 3; ++k) f->settings[k] = p[7 + k].intValue;
            f->values[0] = p[10].intValue;
            f->values[1] = p[11].intValue;
            // The display starts empty, with the field's font, position and size. ComposeDisplay
            // then fills it with the label followed by the input.
            FillText(&f->display, f->id, p[1].stringValue, "", p[4].intValue, p[5].intValue, p[6].intValue,
                     kButtonTextColour);
            ComposeDisplay(f);
        }
    }
}

void Menu::AddResolutionRows(MenuPage* page, const ScriptParam* p)
{
    // Parameters 0 to 3 are sprite names, 4 the font, 5 the group, 6 the first id, 7 the rows, 8
    // and 9 the position, 10 the row step, 11 and 12 the label offset, and 13 the text size.
    const int32_t groupId = p[5].intValue, firstId = p[6].intValue;
    const int group = page->FindRadioGroup(groupId);
    if (group < 0) {
        LogText(LogLevel::Error, "txt_MenuNoRadioGroup", firstId, groupId);
        return;
    }
    // The script reader reported a row count outside 1 to kMaxRows.
    const int rows = p[7].intValue;
    if (rows < 1 || rows > ResolutionList::kMaxRows || !resolutions_) return;
    Resolution sizes[ResolutionList::kMaxRows];
    // Up to rows sizes come back from the resolution list into sizes. count may be fewer, and one
    // button is made for each size.
    const int count = resolutions_->Count() > 0 ? ResolutionList::Filter(&resolutions_->At(0), resolutions_->Count(), 0,
                                                                         0, sizes, rows)
                                                : 0;
    const float w = static_cast<float>(designWidth_), h = static_cast<float>(designHeight_);
    for (int i = 0; i < count; ++i) {
        MenuButton* b = page->AddButton();
        if (!b) {
            LogText(LogLevel::Error, "txt_MenuTableFull", "AddResolutionRows", firstId + i, "");
            return;
        }
        b->id = firstId + i;
        b->kind = ButtonKind::Plain;  // a click on the chosen row keeps it chosen
        // Rows step down by p[10] design pixels: y 100 with a step of 30 puts row 2 at 160.
        const int x = p[8].intValue, y = p[9].intValue + i * p[10].intValue;
        for (int k = 0; k < 4; ++k) b->sprites[k] = LoadSprite(p[k].stringValue);
        b->x = static_cast<float>(x) / w;
        b->y = static_cast<float>(y) / h;
        // values carry the row's width and height for the menu's owner to read from the chosen
        // button.
        b->values[0] = sizes[i].width;
        b->values[1] = sizes[i].height;
        char label[32];
        snprintf(label, sizeof label, "%d x %d", sizes[i].width, sizes[i].height);
        FillText(&b->text, b->id, p[4].stringValue, label, x + p[11].intValue, y + p[12].intValue, p[13].intValue,
                 kButtonTextColour);
        b->hasText = true;
        if (!page->JoinGroup(group, page->ButtonCount() - 1)) {
            LogText(LogLevel::Error, "txt_MenuNoRadioGroup", b->id, groupId);
        }
    }
}

float Menu::TextLeft(const MenuText& text) const
{
    // values[0] chooses the alignment: 1 centres the text on x, 2 ends it at x, and any other
    // value starts it at x. A measured width of 0.2 centred at 0.5 starts at 0.4.
    if (text.values[0] != 1 && text.values[0] != 2) return text.x;
    if (text.font < 0 || text.font >= fontCount_ || !text.text[0]) return text.x;
    float tw = 0.0f, th = 0.0f;
    fonts_[text.font]->MeasureText(text.text, 1.0f, kScreenBox, &tw, &th);
    return text.values[0] == 1 ? text.x - tw * 0.5f : text.x - tw;
}

bool Menu::SpriteRect(int sprite, float x, float y, float* rect) const
{
    const ColourKeyImage* image = Sprite(sprite);
    if (!image) return false;
    rect[0] = x;
    rect[1] = y;
    // The rectangle is left, top, right, bottom, with the sprite's scale already in screen
    // fractions.
    rect[2] = x + image->ScaleX();
    rect[3] = y + image->ScaleY();
    return true;
}

bool Menu::TextRect(const MenuText& text, float originX, float originY, float* rect) const
{
    if (text.font < 0 || text.font >= fontCount_ || !text.text[0]) return false;
    float tw = 0.0f, th = 0.0f;
    fonts_[text.font]->MeasureText(text.text, 1.0f, kScreenBox, &tw, &th);
    rect[0] = originX + TextLeft(text);
    rect[1] = originY + text.y;
    rect[2] = rect[0] + tw;
    rect[3] = rect[1] + th;
    // The rectangle is filled even when the result is false. False means an empty text or a
    // zero-sized measure.
    return tw > 0.0f && th > 0.0f;
}

bool Menu::ButtonUnderMouse(const MenuButton& button, const MenuPage& page, float mx, float my) const
{
    float rect[4];
    const int sprite = button.CurrentSprite();
    // The sprite shown for the current state is hit-tested first. Only when it misses, or there is
    // none, does the button text's rectangle count.
    if (SpriteRect(sprite, page.originX + button.x, page.originY + button.y, rect) &&
        sprites_[sprite]->HitTest(rect[0], rect[1], rect[2], rect[3], mx, my, nullptr))
        return true;
    if (button.hasText && TextRect(button.text, page.originX, page.originY, rect))
        return mx >= rect[0] && mx <= rect[2] && my >= rect[1] && my <= rect[3];
    return false;
}

void Menu::UpdatePage(MenuPage* page, float frameTime, float mx, float my, bool clicked)
{
    // Only the current page's buttons take the keyboard focus, but every page reacts to the mouse.
    const bool current = page == CurrentPage();
    for (int i = 0; i < page->ButtonCount(); ++i) {
        MenuButton& b = page->Button(i);
        if (!b.enabled) continue;
        const bool underMouse = ButtonUnderMouse(b, *page, mx, my);
        if (underMouse && clicked) {
            // The clicked button takes the keyboard's focus too, shown
            // again once a key moves it.
            if (current) {
                focus_ = i;
                focusShown_ = false;
            }
            PressButton(page, i);
        }
        // The keyboard's focus shows as hover, like the mouse.
        const bool hover = underMouse || (current && focusShown_ && i == focus_);
        // States are 0 off, 1 on, 2 hover and 3 hover and on. They are rebuilt every frame from
        // IsOn and hover.
        b.state = b.IsOn() ? (hover ? 3 : 1) : (hover ? 2 : 0);
    }
    for (int i = 0; i < page->ButtonCount(); ++i) {
        MenuButton& b = page->Button(i);
        if (!b.pressed) continue;
        b.pressTimer += frameTime;
        // A press lasts kPushTime of summed frame time. After that a push button drops from on (1
        // or 3) to the matching off state, while toggles and plain buttons keep theirs.
        if (b.pressTimer >= kPushTime) {
            b.pressed = false;
            if (b.kind == ButtonKind::Push) b.state = b.state == 3 ? 2 : (b.state == 1 ? 0 : b.state);
        }
    }

    InputField* focused = nullptr;
    for (int i = 0; i < page->InputFieldCount(); ++i) {
        InputField& f = page->Field(i);
        if (clicked) {
            float rect[4];
            bool inside = false;
            // A field with no font or an empty display has no rectangle and cannot be clicked.
            if (TextRect(f.display, page->originX, page->originY, rect)) {
                inside = mx >= rect[0] && mx <= rect[2] && my >= rect[1] && my <= rect[3];
            }
            // A click inside a field moves the focus to it from every other field on this page. A
            // click elsewhere changes nothing, so a field keeps the focus until another field is
            // clicked.
            if (inside) {
                for (int k = 0; k < page->InputFieldCount(); ++k) page->Field(k).focus = false;
                f.focus = true;
            }
        }
    }
    // The last focused field on the page takes the typed keys.
    for (int i = 0; i < page->InputFieldCount(); ++i)
        if (page->Field(i).focus) focused = &page->Field(i);
    // Typed keys are taken only while a field has the focus, so that the
    // presses the menu's owner asks for (F1) stay queued otherwise.
    if (focused && input_) {
        int32_t keys[KeyboardMouse::kQueueSize];
        const int count = input_->TakeTypedKeys(keys, KeyboardMouse::kQueueSize);
        TypeInto(focused, keys, count);
    }
}

void Menu::PressButton(MenuPage* page, int index)
{
    MenuButton& b = page->Button(index);
    b.pressed = true;
    b.pressTimer = 0.0f;
    // A toggle flips; push and plain buttons always turn on.
    const bool on = b.kind == ButtonKind::Toggle ? !b.IsOn() : true;
    b.state = on ? 1 : 0;
    if (b.group >= 0) page->ReleaseOthers(index);
}

// The stop a button belongs to: the first enabled member of its radio
// group, or the button itself.
int Menu::StopOf(const MenuPage& page, int index) const
{
    const MenuButton& b = page.Button(index);
    if (b.group < 0) return index;
    const RadioGroup& g = page.Group(b.group);
    // When no member is enabled, the button counts as its own stop.
    for (int m = 0; m < g.memberCount; ++m)
        if (g.members[m] >= 0 && page.Button(g.members[m]).enabled) return g.members[m];
    return index;
}

// The button the focus lands on going from button `from` one stop in
// direction (+1 or -1), wrapping round; a radio group is entered at its
// chosen member. -1 when no button is enabled.
int Menu::NextStop(const MenuPage& page, int from, int direction) const
{
    const int count = page.ButtonCount();
    if (count == 0) return -1;
    const int fromStop = from >= 0 ? StopOf(page, from) : -1;
    // With no starting button the walk starts just outside the list, so the first step lands on
    // button 0 going forward or on the last button going back.
    int i = from >= 0 ? fromStop : (direction > 0 ? count - 1 : 0);
    for (int step = 0; step < count; ++step) {
        // Adding count keeps a step back from 0 from going negative: with 5 buttons, 0 going back
        // gives 4.
        i = (i + direction + count) % count;
        const MenuButton& b = page.Button(i);
        // Only a group's first enabled member counts as a stop, so a group is visited once. The
        // starting stop is skipped so that the walk moves on.
        if (!b.enabled || StopOf(page, i) != i || i == fromStop) continue;
        if (b.group < 0) return i;
        const RadioGroup& g = page.Group(b.group);
        for (int m = 0; m < g.memberCount; ++m) {
            const int member = g.members[m];
            if (member >= 0 && page.Button(member).enabled && page.Button(member).IsOn()) return member;
        }
        return i;
    }
    // When no other stop exists the focus stays where it was, or is -1 when nothing is enabled.
    return from >= 0 ? from : -1;
}

// Up and Down in a radio group choose the member before or after (no
// wrap); on a button outside a group they go to the stop before or after.
void Menu::MoveInGroup(MenuPage* page, int direction)
{
    const MenuButton& b = page->Button(focus_);
    if (b.group < 0) {
        focus_ = NextStop(*page, focus_, direction);
        return;
    }
    const RadioGroup& g = page->Group(b.group);
    int at = 0;
    while (at < g.memberCount && g.members[at] != focus_) ++at;
    for (int m = at + direction; m >= 0 && m < g.memberCount; m += direction) {
        const int member = g.members[m];
        if (member < 0 || !page->Button(member).enabled) continue;
        focus_ = member;
        // Moving within a group also presses the new member, so the choice follows the focus.
        PressButton(page, member);
        return;
    }
}

bool Menu::HandleKey(int32_t key, bool shift)
{
    MenuPage* page = CurrentPage();
    if (!page) return false;
    // Any other key returns false, leaving it to the caller.
    if (key != SDLK_TAB && key != SDLK_UP && key != SDLK_DOWN && key != SDLK_LEFT && key != SDLK_RIGHT &&
        key != SDLK_SPACE)
        return false;
    // A focus past the page's buttons, or on a disabled button, is dropped before use.
    if (focus_ >= page->ButtonCount() || (focus_ >= 0 && !page->Button(focus_).enabled)) focus_ = -1;
    // Keys go from the last clicked button, else from the first stop (Tab
    // lands there; Down there chooses the next item of its group).
    focusShown_ = true;
    if (focus_ < 0) {
        focus_ = NextStop(*page, -1, 1);
        if (key == SDLK_TAB || focus_ < 0) return true;
    }
    switch (key) {
    case SDLK_TAB: focus_ = NextStop(*page, focus_, shift ? -1 : 1); break;
    case SDLK_RIGHT: focus_ = NextStop(*page, focus_, 1); break;
    case SDLK_LEFT: focus_ = NextStop(*page, focus_, -1); break;
    case SDLK_DOWN: MoveInGroup(page, 1); break;
    case SDLK_UP: MoveInGroup(page, -1); break;
    case SDLK_SPACE: PressButton(page, focus_); break;
    default: break;
    }
    return true;
}

bool Menu::ActivateFocused()
{
    MenuPage* page = CurrentPage();
    if (!page || focus_ < 0 || focus_ >= page->ButtonCount()) return false;
    const MenuButton& b = page->Button(focus_);
    // Only an enabled push button outside any radio group is pressed here. Toggles and group
    // members are left to Space in HandleKey.
    if (!b.enabled || b.group >= 0 || b.kind != ButtonKind::Push) return false;
    PressButton(page, focus_);
    return true;
}

int32_t Menu::FocusedId() const
{
    const MenuPage* page = CurrentPage();
    if (!page || focus_ < 0 || focus_ >= page->ButtonCount()) return -1;
    return page->Button(focus_).id;
}

bool Menu::FieldFocused() const
{
    // Every page is checked, not only the current one.
    for (int i = 0; i < pageCount_; ++i)
        for (int f = 0; f < pages_[i]->InputFieldCount(); ++f)
            if (pages_[i]->Field(f).focus) return true;
    return false;
}

bool Menu::SetEnabled(int32_t id, bool enabled)
{
    for (int i = 0; i < pageCount_; ++i) {
        // The first page with a button of this id is changed, and later pages are not searched.
        const int b = pages_[i]->FindButton(id);
        if (b >= 0) {
            pages_[i]->Button(b).enabled = enabled;
            return true;
        }
    }
    return false;
}

const MenuButton* Menu::FindButton(int32_t id) const
{
    for (int i = 0; i < pageCount_; ++i) {
        const int b = pages_[i]->FindButton(id);
        if (b >= 0) return &pages_[i]->Button(b);
    }
    return nullptr;
}

void Menu::TypeInto(InputField* field, const int32_t* keys, int count)
{
    const bool shift = input_ && input_->ShiftHeld();
    for (int i = 0; i < count; ++i) {
        if (keys[i] == SDLK_BACKSPACE) {
            // Backspace removes the last character, and does nothing on an empty input.
            if (field->length > 0) field->input[--field->length] = 0;
            continue;
        }
        const char ch = KeyCharacter(keys[i], shift);
        // kTextSize - 1 leaves room for the terminator. Characters beyond it are dropped.
        if (ch == 0 || field->length >= InputField::kTextSize - 1) continue;
        field->input[field->length++] = ch;
        field->input[field->length] = 0;
    }
    ComposeDisplay(field);
}

void Menu::DrawSprite(int sprite, float x, float y)
{
    float rect[4];
    if (SpriteRect(sprite, x, y, rect)) sprites_[sprite]->Draw(rect[0], rect[1], rect[2], rect[3], nullptr);
}

void Menu::DrawText(const MenuText& text, float originX, float originY)
{
    if (text.font < 0 || text.font >= fontCount_ || !text.text[0]) return;
    fonts_[text.font]->DrawText(text.text, originX + TextLeft(text), originY + text.y, 1.0f, text.colour, kScreenBox,
                                TextAlign::Left);
}

void Menu::DrawPage(MenuPage* page)
{
    const float ox = page->originX, oy = page->originY;
    for (int i = 0; i < page->LayerCount(); ++i) {
        const MenuItemRef& item = page->Layer(i);
        switch (item.kind) {
        case MenuItemKind::Gadget: {
            const MenuGadget& g = page->Gadget(item.index);
            DrawSprite(g.sprite, ox + g.x, oy + g.y);
            break;
        }
        case MenuItemKind::Text: DrawText(page->Text(item.index), ox, oy); break;
        case MenuItemKind::Button: {
            const MenuButton& b = page->Button(item.index);
            if (!b.enabled) break;  // a choice that cannot be made is not shown
            DrawSprite(b.CurrentSprite(), ox + b.x, oy + b.y);
            if (b.hasText) DrawText(b.text, ox, oy);
            break;
        }
        case MenuItemKind::InputField: DrawText(page->Field(item.index).display, ox, oy); break;
        }
    }
}

void Menu::Frame(float frameTime)
{
    if (renderer_) {
        // The material and both texture units are reset before BeginFrame, so bindings left from
        // earlier drawing do not affect the menu's sprites and text.
        renderer_->ClearColour(clearColour_);
        renderer_->ClearDepth();
        renderer_->SetMaterial(nullptr, 1.0f);
        renderer_->SetTexture(0, nullptr, nullptr);
        renderer_->SetTexture(1, nullptr, nullptr);
        renderer_->BeginFrame(&lens_);
    }
    bool clicked = false;
    if (input_) {
        // One click a frame, where it happened: quick clicks queue up and
        // each gets a frame of its own, so none is lost or lands elsewhere.
        float x = 0.0f, y = 0.0f;
        KeyboardMouse::Click click;
        clicked = input_->TakeClick(SDL_BUTTON_LEFT, &click);
        if (clicked) {
            x = click.x;
            y = click.y;
        } else {
            input_->MousePosition(&x, &y);
        }
        mouseX_ = x / static_cast<float>(width_);
        mouseY_ = y / static_cast<float>(height_);
    }
    // Pages update before the renderer and HUD check, so clicks and typing are handled even when
    // nothing is drawn.
    for (int i = 0; i < pageCount_; ++i) UpdatePage(pages_[i], frameTime, mouseX_, mouseY_, clicked);

    if (!renderer_ || !hud_) return;
    hud_->Begin();
    for (int i = 0; i < pageCount_; ++i) DrawPage(pages_[i]);
    // The pointer is drawn last, over every page, with its hot spot placed at the mouse.
    DrawSprite(pointer_, mouseX_ - pointerHotX_, mouseY_ - pointerHotY_);
}

bool Menu::IsOn(int32_t id) const
{
    for (int i = 0; i < pageCount_; ++i) {
        const int b = pages_[i]->FindButton(id);
        if (b >= 0) return pages_[i]->Button(b).IsOn();
    }
    return false;
}

bool Menu::Select(int32_t id)
{
    for (int i = 0; i < pageCount_; ++i) {
        const int b = pages_[i]->FindButton(id);
        if (b >= 0) {
            pages_[i]->Select(b);
            return true;
        }
    }
    return false;
}

bool Menu::Deselect(int32_t id)
{
    for (int i = 0; i < pageCount_; ++i) {
        const int b = pages_[i]->FindButton(id);
        if (b >= 0) {
            MenuButton& button = pages_[i]->Button(b);
            // Hover is kept and on is dropped: 3 becomes 2 and 1 becomes 0.
            button.state = (button.state == 2 || button.state == 3) ? 2 : 0;
            return true;
        }
    }
    return false;
}

bool Menu::Screenshot()
{
    if (!renderer_) return false;
    return SaveNumberedScreenshot(kScreenshotPattern, &screenshotCounter_, renderer_->Width(), renderer_->Height());
}

void Menu::FormatPercentage(int value, char* out, size_t size)
{
    // %% prints a literal percent sign, so 75 becomes "75 %".
    if (out && size > 0) snprintf(out, size, "%d %%", value);
}

} // namespace varneth
