#include "scripts.h"

#include <cstdarg>
#include <cstdio>

namespace varneth::content {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

} // namespace

std::string EngineIni()
{
    return "; Varneth sample production: engine settings\r\n"
           "; SetScreenMode(fullscreen, width, height, colour bits, depth bits, stencil bits, letterbox, vsync)\r\n"
           "SetScreenMode(false, 800, 600, 32, 24, 8, true, true)\r\n"
           "SetMenu(false, 800, 600)\r\n"
           "; SetCameraProperties(near, far, field of view)\r\n"
           "SetCameraProperties(0.1, 400.0, 60.0)\r\n"
           "; SetFogging(clear, fog, background colour, fog colour, intensity)\r\n"
           "SetFogging(true, true, $1b1033, $1b1033, 1.0)\r\n"
           "; SetTextureProperties(bits, reduction, compression, filter, lod bias, colour key, sharing)\r\n"
           "SetTextureProperties(32, 0, false, 4, -0.5, $00ff00, true)\r\n"
           "; SetGeometrie(strips, lod bias, terrain bias, vertex buffers, vendor vertex arrays, display lists, shadows)\r\n"
           "SetGeometrie(false, 1.0, 16.0, true, false, false, true)\r\n"
           "SetDebugStates(false, false, false, 0.1)\r\n"
           "SetPhysics(25.0, 9.81)\r\n"
           "; SetControls(forward, back, left, right, down, up, move speed, mouse speed, invert mouse)\r\n"
           "SetControls(38, 40, 37, 39, 65, 89, 0.05, 0.00075, true)\r\n";
}

std::string SceneIni(const ProductionPlan& plan)
{
    std::string s = "; Varneth sample production: scenes, switches and music\r\n"
                    "SetObjectPath(\"data/objects/\")\r\n"
                    "SetTexturePath(\"data/textures/\")\r\n"
                    "SetHUD(\"data/fonts/hud.fnt\", \"data/textures/hud/topbar.bmp\", \"data/textures/hud/bottombar.bmp\", "
                    "\"data/textures/hud/progress.bmp\")\r\n";
    for (const SceneEntry& o : plan.objects)
        s += Format("AddObject(%d, \"%s\", %.1f)\r\n", o.scene, o.object.c_str(), o.timeOffset);
    s += "; AddSceneSwitch(scene, time in seconds, fade out, fade in): every switch sits on a bar line\r\n";
    for (const SceneSwitchEntry& w : plan.switches)
        s += Format("AddSceneSwitch(%d, %.1f, %.2f, %.2f)\r\n", w.scene, w.timeSeconds, w.fadeOut, w.fadeIn);
    s += "; AddTerrain(height map, colour, detail, x0, x1, y0, y1, z0, z1, detail repeat)\r\n"
         "AddTerrain(\"data/textures/terrain/height.bmp\", \"data/textures/terrain/colour.jpg\", "
         "\"data/textures/terrain/detail.bmp\", -120.0, 120.0, 12.0, -12.0, -120.0, 120.0, 24.0)\r\n";
    s += Format("AddMusic(\"%s\", %.1f, false)\r\n", plan.music.c_str(), plan.musicOffsetMs);
    if (plan.endSeconds >= 0.0f) {
        s += "; SetEnd(seconds): the player stops here by itself, and a video export ends here\r\n";
        s += Format("SetEnd(%.1f)\r\n", plan.endSeconds);
    }
    return s;
}

std::string SpecialFxIni()
{
    return "; Varneth sample production: glow and lens flares\r\n"
           "SetGlowSize(1.0)\r\n"
           "SetLensBlend(0.8, 0.6)\r\n"
           "AddGlow(\"data/textures/fx/glow0.bmp\")\r\n"
           "AddGlow(\"data/textures/fx/glow1.bmp\")\r\n"
           "; AddFlare(texture, position along the flare line, size, red, green, blue, intensity)\r\n"
           "AddFlare(\"data/textures/fx/flare_disc.bmp\", 0.3, 0.08, 0.95, 0.65, 0.25, 0.6)\r\n"
           "AddFlare(\"data/textures/fx/flare_ring.bmp\", 0.55, 0.16, 0.12, 0.54, 0.54, 0.5)\r\n"
           "AddFlare(\"data/textures/fx/flare_disc.bmp\", 0.8, 0.05, 0.89, 0.34, 0.18, 0.7)\r\n"
           "AddFlare(\"data/textures/fx/flare_ring.bmp\", 1.2, 0.25, 0.95, 0.91, 0.82, 0.3)\r\n"
           "AddFlare(\"data/textures/fx/flare_disc.bmp\", 1.6, 0.12, 0.12, 0.54, 0.54, 0.4)\r\n";
}

std::string TracksIni(float fromSeconds, float toSeconds, double secondsPerBeat)
{
    // Each beat throws the flare and glow sprites up at once and lets them
    // settle smoothly back to their size in specialfx.ini before the next.
    std::string s = "; Varneth sample production: sync tracks\r\n"
                    "; Track(target), then Key(seconds, value, interpolation): step, linear, smooth or ramp\r\n"
                    "Track(\"glow.size\")\r\n"
                    "Key(0.0, 1.0, \"step\")\r\n";
    const double settle = secondsPerBeat * 0.6;
    int beat = 0;
    for (double t = fromSeconds; t < toSeconds - 1e-6; t += secondsPerBeat, ++beat) {
        const double peak = beat % 4 == 0 ? 2.6 : 1.9;
        s += Format("Key(%.3f, %.1f, \"smooth\")\r\n", t, peak);
        s += Format("Key(%.3f, 1.0, \"step\")\r\n", t + settle);
    }
    return s;
}

std::string SetupIni()
{
    // Two columns of radio groups on one panel, a heading over each group's
    // items, the items one under the other (ring, then its label), the
    // title centred above and the two buttons centred below, all inside the
    // panel. The resolution rows are the display's own sizes.
    constexpr int kPanelX = 100, kPanelY = 50;
    constexpr int kCentre = kPanelX + kMenuPanelWidth / 2;
    constexpr int kColumns[2] = {172, 452};  // the two columns together centred on the panel
    // Text sizes are the font's whole height, accents and descenders included.
    constexpr int kHeadingSize = 27, kItemSize = 25, kTitleSize = 56, kButtonTextSize = 27;
    constexpr int kItemStep = 30;        // from one item to the next
    constexpr int kFirstItemGap = 36;    // from a heading to its first item
    constexpr int kLabelGap = 10;        // between a ring and its label
    // The font's height holds accents above and descenders below the digits
    // and small letters: this puts their middle on the ring's.
    constexpr int kLabelRaise = 3;
    constexpr int kTopGroups = 150, kLowGroups = 380;
    constexpr int kResolutionRows = 5;
    constexpr int kButtonY = 484;
    // Positions and sizes are pixels of an 800 x 600 design; the menu scales
    // the whole page to the window SetMenu asks for. A text's first integer
    // aligns it: 0 from x, 1 centred on x.
    std::string s = "; Varneth setup menu\r\n"
                    "SetDesignSize(800, 600)\r\n"
                    "SetClearColor($ff1b1033)\r\n"
                    "SetSpritePath(\"data/textures/menu/\")\r\n"
                    "SetFontPath(\"data/fonts/\")\r\n";
    s += Format("AddGadget(1, \"panel.bmp\", %d, %d, 0, 0)\r\n", kPanelX, kPanelY);
    // The title has a font baked large of its own: a small one grown to the
    // title's size would blur.
    s += Format("AddText(2, \"title.fnt\", \"VARNETH\", %d, %d, %d, $fff2a541, 1, 0)\r\n", kCentre, kPanelY + 16,
                kTitleSize);
    auto heading = [&s](int id, const char* title, int x, int y) {
        s += Format("AddText(%d, \"hud.fnt\", \"%s\", %d, %d, %d, $fff3e9d2, 0, 0)\r\n", id, title, x, y,
                    kHeadingSize);
    };
    auto item = [&s](int id, int kind, int group, const char* label, int x, int y) {
        s += Format("AddButton(%d, %d, %d)\r\n", id, kind, group);
        s += Format("SetButtonGadgets(%d, \"radio_off.bmp\", \"radio_on.bmp\", \"radio_hover.bmp\", "
                    "\"radio_hoveron.bmp\", %d, %d, 0, 0)\r\n",
                    id, x, y);
        s += Format("SetButtonText(%d, \"hud.fnt\", \"%s\", %d, %d, %d, 0, 0, 0, 0, 0)\r\n", id, label,
                    x + kMenuRadioSize + kLabelGap, y - kLabelRaise, kItemSize);
    };
    // Resolution: the rows from the display's modes (largest first, none
    // larger than the screen; each row keeps its size), then the
    // full-screen toggle.
    heading(1110, "Resolution", kColumns[0], kTopGroups);
    s += "AddRadioGroup(1010, 0)\r\n";
    s += "; AddResolutionRows(off, on, hover, hover-on, font, group, first id, rows, x, y, row step, label x, label y, "
         "text size)\r\n";
    s += Format("AddResolutionRows(\"radio_off.bmp\", \"radio_on.bmp\", \"radio_hover.bmp\", \"radio_hoveron.bmp\", "
                "\"hud.fnt\", 1010, 1101, %d, %d, %d, %d, %d, %d, %d)\r\n",
                kResolutionRows, kColumns[0], kTopGroups + kFirstItemGap, kItemStep, kMenuRadioSize + kLabelGap,
                -kLabelRaise, kItemSize);
    // A toggle: a click switches it on and off.
    item(1061, 1, -1, "Full screen", kColumns[0], kTopGroups + kFirstItemGap + kResolutionRows * kItemStep);
    struct Group {
        int id;
        const char* title;
        int column;
        int y;
        std::vector<const char*> items;
    };
    const Group groups[] = {
        {1040, "Texture quality", 1, kTopGroups, {"Lowest", "Low", "Medium", "High", "Best"}},
        {1030, "Colour depth", 0, kLowGroups, {"16 bit", "32 bit"}},
        {1020, "Shadows", 1, kLowGroups, {"On", "Off"}},
    };
    for (const Group& g : groups) {
        const int x = kColumns[g.column];
        heading(g.id + 100, g.title, x, g.y);
        s += Format("AddRadioGroup(%d, 0)\r\n", g.id);
        // Plain buttons: a click on the chosen item keeps it chosen (a
        // toggle would switch it off and leave the group with none).
        for (size_t i = 0; i < g.items.size(); ++i)
            item(g.id + 1 + static_cast<int>(i), 2, g.id, g.items[i], x,
                 g.y + kFirstItemGap + static_cast<int>(i) * kItemStep);
    }
    struct Button {
        int id;
        const char* text;
        int x;
    };
    const Button buttons[] = {{1050, "Start", kCentre - 10 - kMenuButtonWidth}, {1051, "Quit", kCentre + 10}};
    for (const Button& b : buttons) {
        s += Format("AddButton(%d, 0, -1)\r\n", b.id);
        s += Format("SetButtonGadgets(%d, \"button_off.bmp\", \"button_on.bmp\", \"button_hover.bmp\", "
                    "\"button_on.bmp\", %d, %d, 0, 0)\r\n",
                    b.id, b.x, kButtonY);
        s += Format("SetButtonText(%d, \"hud.fnt\", \"%s\", %d, %d, %d, 1, 0, 0, 0, 0)\r\n", b.id, b.text,
                    b.x + kMenuButtonWidth / 2, kButtonY + (kMenuButtonHeight - kButtonTextSize) / 2 + 1,
                    kButtonTextSize);
    }
    return s;
}

} // namespace varneth::content
