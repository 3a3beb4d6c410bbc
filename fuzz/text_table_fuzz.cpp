// Any bytes as a language file, then lookups of keys it may hold and a
// message formatted from each text with a fixed set of arguments.
#include "resources/safe_format.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // The table reads through the file layer, so the bytes go to a file.
    static std::string path = "/tmp/varneth-text-table-fuzz-" + std::to_string(getpid()) + ".txt";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    TextTable table;
    table.Load(path.c_str());
    static const char* const kKeys[] = {"txt_FilenotFound", "txt_SyntaxError", "txt_AddGeometrie", "txt_", "",
                                        "txt_A"};
    const FormatArg args[] = {MakeFormatArg("name"), MakeFormatArg(7), MakeFormatArg(2.5), MakeFormatArg(-1)};
    char out[560];
    size_t total = 0;
    for (const char* key : kKeys) {
        total += SafeFormat(out, sizeof out, table.Lookup(key), args, 4);
    }
    return total == 123456789 ? 1 : 0;
}
