// Any bytes as a menu script: every command the menu knows, applied to a
// page without a renderer (no sprite or font is read), then the page is
// queried, updated and driven by the keyboard as the setup menu does. The
// resolution rows come from a fixed list of display modes.
#include "menu/menu.h"
#include "menu/resolution_list.h"
#include "resources/file_reader.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    static const Resolution kModes[] = {{1920, 1080}, {1280, 1024}, {1024, 768}, {800, 600}, {640, 480}, {2560, 1440}};
    ResolutionList resolutions;
    resolutions.Set(kModes, 6, 1920, 1200);
    Menu menu(nullptr, nullptr, nullptr, 800, 600, nullptr, &resolutions);
    FileReader file("setup.ini", data, static_cast<int32_t>(size));
    menu.RunScriptReader(&file);
    int on = 0;
    for (int id = 1010; id <= 1051; ++id) {
        menu.Select(id);
        on += menu.IsOn(id) ? 1 : 0;
    }
    menu.Frame(16.0f);
    for (int32_t key : {SDLK_TAB, SDLK_DOWN, SDLK_RIGHT, SDLK_UP, SDLK_LEFT, SDLK_SPACE, SDLK_TAB})
        menu.HandleKey(key, key == SDLK_LEFT);
    menu.ActivateFocused();
    menu.Frame(100.0f);
    return on == 12345678 ? 1 : 0;
}
