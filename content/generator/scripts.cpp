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

std::string SetupIni()
{
    std::string s = "; Varneth setup menu (800 x 600 design size)\r\n"
                    "SetClearColor($ff1b1033)\r\n"
                    "SetSpritePath(\"data/textures/menu/\")\r\n"
                    "SetFontPath(\"data/fonts/\")\r\n"
                    "SetPointer(\"pointer.bmp\", 0, 0)\r\n"
                    "AddGadget(1, \"panel.bmp\", 100, 60, 0, 0)\r\n"
                    "AddText(2, \"hud.fnt\", \"VARNETH\", 120, 80, 32, $fff2a541, 0, 0)\r\n";
    struct Group {
        int id;
        const char* title;
        int y;
        std::vector<const char*> items;
    };
    const Group groups[] = {
        {1010, "Resolution", 150, {"640x480", "800x600", "1024x768", "1280x1024", "1600x1200"}},
        {1030, "Colour depth", 250, {"16 bit", "32 bit"}},
        {1020, "Shadows", 310, {"On", "Off"}},
        {1040, "Texture quality", 370, {"Lowest", "Low", "Medium", "High", "Best"}},
    };
    for (const Group& g : groups) {
        s += Format("AddText(%d, \"hud.fnt\", \"%s\", 120, %d, 16, $fff3e9d2, 0, 0)\r\n", g.id + 100, g.title, g.y);
        s += Format("AddRadioGroup(%d, 0)\r\n", g.id);
        for (size_t i = 0; i < g.items.size(); ++i) {
            int id = g.id + 1 + static_cast<int>(i);
            int x = 260 + static_cast<int>(i) * 105;
            s += Format("AddButton(%d, 1, %d)\r\n", id, g.id);
            s += Format("SetButtonGadgets(%d, \"radio_off.bmp\", \"radio_on.bmp\", \"radio_hover.bmp\", \"radio_hoveron.bmp\", %d, %d, 0, 0)\r\n", id, x, g.y);
            s += Format("SetButtonText(%d, \"hud.fnt\", \"%s\", %d, %d, 14, 0, 0, 0, 0, 0)\r\n", id, g.items[i], x + 22, g.y);
        }
    }
    s += "AddButton(1050, 0, -1)\r\n"
         "SetButtonGadgets(1050, \"button_off.bmp\", \"button_on.bmp\", \"button_hover.bmp\", \"button_on.bmp\", 300, 470, 0, 0)\r\n"
         "SetButtonText(1050, \"hud.fnt\", \"Start\", 330, 478, 18, 0, 0, 0, 0, 0)\r\n"
         "AddButton(1051, 0, -1)\r\n"
         "SetButtonGadgets(1051, \"button_off.bmp\", \"button_on.bmp\", \"button_hover.bmp\", \"button_on.bmp\", 480, 470, 0, 0)\r\n"
         "SetButtonText(1051, \"hud.fnt\", \"Quit\", 515, 478, 18, 0, 0, 0, 0, 0)\r\n";
    return s;
}

} // namespace varneth::content
