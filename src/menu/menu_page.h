#pragma once
// MenuPage: one page of a Menu and the records it holds: sprites (gadgets),
// texts, buttons, radio groups and input fields, each in a table of fixed
// capacity. Every gadget, text, button and input field takes the next layer
// number when it is added, and the page draws them in that order (later
// items over earlier ones). Positions are fractions of the menu's design
// size. Sprites and fonts are indices into the owning Menu's tables (-1 for
// none). The page knows nothing of GL: the Menu updates and draws it.

#include <cstdint>

namespace varneth {

// A sprite on the page.
struct MenuGadget {
    int32_t id = 0;
    int32_t sprite = -1;
    float x = 0.0f;
    float y = 0.0f;
    int32_t values[2] = {};  // stored with the gadget
    int32_t layer = 0;
};

// A line of text on the page; colour 0xAARRGGBB.
struct MenuText {
    static constexpr int kTextSize = 256;
    int32_t id = 0;
    int32_t font = -1;
    char text[kTextSize] = {};
    float x = 0.0f;
    float y = 0.0f;
    int32_t size = 0;
    uint32_t colour = 0xffffffffu;
    int32_t values[2] = {};
    int32_t layer = 0;
};

enum class ButtonKind : int32_t { Push = 0, Toggle = 1, Plain = 2 };

// States: 0 off, 1 on, 2 hover, 3 hover and on. On in states 1 and 3.
struct MenuButton {
    int32_t id = 0;
    ButtonKind kind = ButtonKind::Push;
    int32_t state = 0;
    int32_t group = -1;  // index into the page's radio groups, -1 for none
    bool pressed = false;
    float pressTimer = 0.0f;
    bool enabled = true;
    int32_t sprites[4] = {-1, -1, -1, -1};  // off, on, hover, hover-on
    float x = 0.0f;
    float y = 0.0f;
    int32_t values[2] = {};
    bool hasText = false;
    MenuText text;
    int32_t layer = 0;

    bool IsOn() const { return state == 1 || state == 3; }
    // The sprite for the current state; hover and hover-on fall back to
    // off and on.
    int32_t CurrentSprite() const;
};

struct RadioGroup {
    static constexpr int kMaxMembers = 32;
    int32_t id = 0;
    int32_t value = 0;
    int32_t members[kMaxMembers];  // button indices, -1 unused
    int32_t memberCount = 0;
    RadioGroup();
};

struct InputField {
    static constexpr int kTextSize = 256;
    int32_t id = 0;
    char text[kTextSize] = {};    // the fixed part shown first
    char input[kTextSize] = {};   // the part the user edits
    int32_t length = 0;           // of input
    bool focus = false;
    MenuText display;             // "%s%s" of the two texts
    int32_t settings[3] = {};
    int32_t values[2] = {};
    int32_t layer = 0;
};

enum class MenuItemKind : int32_t { Gadget, Text, Button, InputField };

struct MenuItemRef {
    MenuItemKind kind;
    int32_t index;
};

class MenuPage {
public:
    static constexpr int kMaxGadgets = 64;
    static constexpr int kMaxTexts = 64;
    static constexpr int kMaxButtons = 64;
    static constexpr int kMaxRadioGroups = 16;
    static constexpr int kMaxInputFields = 8;
    static constexpr int kMaxLayers = kMaxGadgets + kMaxTexts + kMaxButtons + kMaxInputFields;

    // Each Add returns the new record, or null when its table is full.
    MenuGadget* AddGadget();
    MenuText* AddText();
    MenuButton* AddButton();
    RadioGroup* AddRadioGroup();
    InputField* AddInputField();

    // Index of the record with that id, or -1.
    int FindButton(int32_t id) const;
    int FindRadioGroup(int32_t id) const;
    // Appends the button to the group; the group's first member is switched
    // on. False when the group is full.
    bool JoinGroup(int group, int button);
    // Switches the button on and every other member of its group off.
    void Select(int button);
    // Switches every member of the button's group but the button off
    // (hover kept as state 2).
    void ReleaseOthers(int button);

    int GadgetCount() const { return gadgetCount_; }
    int TextCount() const { return textCount_; }
    int ButtonCount() const { return buttonCount_; }
    int RadioGroupCount() const { return radioGroupCount_; }
    int InputFieldCount() const { return inputFieldCount_; }
    int LayerCount() const { return layerCount_; }
    MenuGadget& Gadget(int i) { return gadgets_[i]; }
    MenuText& Text(int i) { return texts_[i]; }
    MenuButton& Button(int i) { return buttons_[i]; }
    const MenuButton& Button(int i) const { return buttons_[i]; }
    RadioGroup& Group(int i) { return radioGroups_[i]; }
    const RadioGroup& Group(int i) const { return radioGroups_[i]; }
    InputField& Field(int i) { return inputFields_[i]; }
    const InputField& Field(int i) const { return inputFields_[i]; }
    // Items in layer order.
    const MenuItemRef& Layer(int i) const { return layers_[i]; }

    float originX = 0.0f;
    float originY = 0.0f;

private:
    int NextLayer(MenuItemKind kind, int index);

    MenuGadget gadgets_[kMaxGadgets];
    MenuText texts_[kMaxTexts];
    MenuButton buttons_[kMaxButtons];
    RadioGroup radioGroups_[kMaxRadioGroups];
    InputField inputFields_[kMaxInputFields];
    MenuItemRef layers_[kMaxLayers] = {};
    int gadgetCount_ = 0;
    int textCount_ = 0;
    int buttonCount_ = 0;
    int radioGroupCount_ = 0;
    int inputFieldCount_ = 0;
    int layerCount_ = 0;
};

} // namespace varneth
