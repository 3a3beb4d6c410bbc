// Any bytes as a production for the checker: the input is cut at lines
// reading ";;;;" into scene.ini, engine.ini, specialfx.ini, setup.ini, an
// object file (data/objects/fuzz.fob) and an image (data/textures/fuzz.bmp),
// written into a scratch folder of loose files, and the whole production is
// checked. Scripts that name those two files reach the object reader and
// the image readers through the checker's own paths.
#include "application/production_check.h"
#include "resources/error_log.h"
#include "resources/services.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kFiles[] = {
    "data/scripts/scene.ini",  "data/scripts/engine.ini", "data/scripts/specialfx.ini",
    "data/scripts/setup.ini",  "data/objects/fuzz.fob",   "data/textures/fuzz.bmp",
};
constexpr int kFileCount = static_cast<int>(sizeof kFiles / sizeof kFiles[0]);
constexpr char kSplit[] = "\n;;;;\n";

// A scratch folder of its own, entered once for the whole run.
bool EnterScratch()
{
    static bool entered = false;
    if (entered) return true;
    char dir[] = "/tmp/varneth-check-fuzz-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return false;
    for (const char* folder : {"data", "data/scripts", "data/objects", "data/textures"}) mkdir(folder, 0700);
    entered = true;
    return true;
}

void WritePart(const char* name, const uint8_t* data, size_t size)
{
    FILE* file = fopen(name, "wb");
    if (!file) return;
    if (size > 0) fwrite(data, 1, size, file);
    fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20) || !EnterScratch()) return 0;
    // Parts after the last split are missing files: remove what a previous
    // input left.
    for (int part = 0; part < kFileCount; ++part) {
        if (!data) {
            unlink(kFiles[part]);
            continue;
        }
        const void* at = part + 1 < kFileCount ? memmem(data, size, kSplit, sizeof kSplit - 1) : nullptr;
        const size_t length = at ? static_cast<size_t>(static_cast<const uint8_t*>(at) - data) : size;
        WritePart(kFiles[part], data, length);
        if (at) {
            data += length + sizeof kSplit - 1;
            size -= length + sizeof kSplit - 1;
        } else {
            data = nullptr;
        }
    }
    varneth::ErrorLog log("", false, false);
    varneth::ErrorLog* previous = varneth::gErrorLog;
    varneth::gErrorLog = &log;
    {
        varneth::ProductionCheck check("invitation.far", "bramwick!");
        check.Run();
    }
    varneth::gErrorLog = previous;
    return 0;
}
