/*
 * Holds one page's records in fixed tables and keeps buttons and radio groups linked by index.
 * Each Add resets the next free slot to a default record. Every kind but radio groups also takes
 * the next layer number through NextLayer, so the layer table lists items in the order they were
 * created. JoinGroup stores the button in the group and the group in the button, and Select and
 * ReleaseOthers walk that member list.
 */
#include "menu/menu_page.h"

namespace varneth {

// Example: with sprites {5, 6, -1, -1}, state 3 gives 6 and state 2 gives 5; any state outside 1
// to 3 gives the off sprite.
int32_t MenuButton::CurrentSprite() const
{
    switch (state) {
    case 1: return sprites[1];
    case 2: return sprites[2] >= 0 ? sprites[2] : sprites[0];
    case 3: return sprites[3] >= 0 ? sprites[3] : sprites[1];
    default: return sprites[0];
    }
}

RadioGroup::RadioGroup()
{
    for (int32_t& m : members) m = -1;
}

int MenuPage::NextLayer(MenuItemKind kind, int index)
{
    // The tables together never hold more items than there are layers.
    layers_[layerCount_] = {kind, index};
    // The returned layer number is the position just written in layers_.
    return layerCount_++;
}

MenuGadget* MenuPage::AddGadget()
{
    if (gadgetCount_ >= kMaxGadgets) return nullptr;
    MenuGadget* g = &gadgets_[gadgetCount_];
    *g = MenuGadget();
    g->layer = NextLayer(MenuItemKind::Gadget, gadgetCount_++);
    return g;
}

MenuText* MenuPage::AddText()
{
    if (textCount_ >= kMaxTexts) return nullptr;
    MenuText* t = &texts_[textCount_];
    *t = MenuText();
    t->layer = NextLayer(MenuItemKind::Text, textCount_++);
    return t;
}

MenuButton* MenuPage::AddButton()
{
    if (buttonCount_ >= kMaxButtons) return nullptr;
    MenuButton* b = &buttons_[buttonCount_];
    *b = MenuButton();
    b->layer = NextLayer(MenuItemKind::Button, buttonCount_++);
    return b;
}

RadioGroup* MenuPage::AddRadioGroup()
{
    if (radioGroupCount_ >= kMaxRadioGroups) return nullptr;
    // Radio groups are never drawn, so they take no layer.
    RadioGroup* r = &radioGroups_[radioGroupCount_++];
    *r = RadioGroup();
    return r;
}

InputField* MenuPage::AddInputField()
{
    if (inputFieldCount_ >= kMaxInputFields) return nullptr;
    InputField* f = &inputFields_[inputFieldCount_];
    *f = InputField();
    f->layer = NextLayer(MenuItemKind::InputField, inputFieldCount_++);
    return f;
}

int MenuPage::FindButton(int32_t id) const
{
    for (int i = 0; i < buttonCount_; ++i)
        if (buttons_[i].id == id) return i;
    return -1;
}

int MenuPage::FindRadioGroup(int32_t id) const
{
    for (int i = 0; i < radioGroupCount_; ++i)
        if (radioGroups_[i].id == id) return i;
    return -1;
}

bool MenuPage::JoinGroup(int group, int button)
{
    if (group < 0 || group >= radioGroupCount_ || button < 0 || button >= buttonCount_) return false;
    RadioGroup& r = radioGroups_[group];
    if (r.memberCount >= RadioGroup::kMaxMembers) return false;
    r.members[r.memberCount++] = button;
    buttons_[button].group = group;
    // A fresh group starts with its first member on.
    MenuButton& first = buttons_[r.members[0]];
    // Hover is kept: state 2 becomes 3 and state 0 becomes 1. This runs on every join, so the next
    // join switches a first member that was switched off back on.
    if (!first.IsOn()) first.state = first.state == 2 ? 3 : 1;
    return true;
}

void MenuPage::ReleaseOthers(int button)
{
    if (button < 0 || button >= buttonCount_) return;
    const int group = buttons_[button].group;
    if (group < 0 || group >= radioGroupCount_) return;
    const RadioGroup& r = radioGroups_[group];
    for (int i = 0; i < r.memberCount; ++i) {
        const int m = r.members[i];
        if (m == button || m < 0 || m >= buttonCount_) continue;
        MenuButton& other = buttons_[m];
        // The selected button and unused -1 slots are skipped; states 2 and 3 become 2, and 0 and
        // 1 become 0.
        other.state = (other.state == 2 || other.state == 3) ? 2 : 0;
    }
}

void MenuPage::Select(int button)
{
    if (button < 0 || button >= buttonCount_) return;
    MenuButton& b = buttons_[button];
    // State 2 or 3 becomes 3, otherwise 1; ReleaseOthers skips this button, so it stays on.
    b.state = (b.state == 2 || b.state == 3) ? 3 : 1;
    ReleaseOthers(button);
}

} // namespace varneth
