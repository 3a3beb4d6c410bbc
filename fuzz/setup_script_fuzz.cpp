// Any bytes as a menu script: every command the menu knows, applied to a
// page without a renderer (no sprite or font is read), then the page is
// queried and updated as the setup menu does.
#include "menu/menu.h"
#include "resources/file_reader.h"

#include <cstddef>
#include <cstdint>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    Menu menu(nullptr, nullptr, nullptr, 800, 600, nullptr);
    FileReader file("setup.ini", data, static_cast<int32_t>(size));
    menu.RunScriptReader(&file);
    int on = 0;
    for (int id = 1010; id <= 1051; ++id) {
        menu.Select(id);
        on += menu.IsOn(id) ? 1 : 0;
    }
    menu.Frame(16.0f);
    menu.Frame(100.0f);
    return on == 12345678 ? 1 : 0;
}
