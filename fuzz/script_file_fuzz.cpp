// Any bytes as a command script, under a command set shaped like the
// engine's own (all four parameter types, a command without parameters).
#include "resources/file_reader.h"
#include "resources/script_file.h"

#include <cstddef>
#include <cstdint>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    using P = ParamType;
    ScriptFile script;
    script.ReserveCommands(5);
    script.AddCommand("SetScreenMode", {P::Bool, P::Int, P::Int, P::Int, P::Int, P::Int, P::Bool, P::Bool});
    script.AddCommand("SetFogging", {P::Bool, P::Bool, P::Int, P::Int, P::Float});
    script.AddCommand("AddObject", {P::String, P::Float, P::Int});
    script.AddCommand("AddText", {P::String, P::String, P::Int});
    script.AddCommand("Flag", {});
    FileReader file("fuzz.ini", data, static_cast<int32_t>(size));
    script.CompileReader(&file, 20);
    int count = 0;
    while (const ScriptRecord* record = script.NextRecord()) {
        for (int i = 0; i < record->paramCount; ++i) {
            if (record->params[i].type == P::String) count += record->params[i].stringValue[0];
        }
    }
    return count == 12345678 ? 1 : 0;
}
