// varneth-inspect config [ENGINE_INI]: the configuration block as JSON, every
// field by name in declaration order: the defaults, then the script applied.
#include "verbs.h"

#include "config/engine_config.h"
#include "config/engine_script.h"
#include "resources/json_writer.h"
#include "resources/option_parser.h"
#include "resources/tool_log.h"

#include <cstdio>

namespace varneth::inspect {

namespace {

const ProgramSpec kProgram = {
    "varneth-inspect config",
    "[ENGINE_INI]",
    "Prints every configuration field by name, in declaration order: the\n"
    "compiled-in defaults, then ENGINE_INI applied over them when given.",
    nullptr,
    0,
    nullptr,
};

} // namespace

int RunConfig(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode, 0)) return exitCode;
    if (args.PositionalCount() > 1) return args.UsageError("takes one ENGINE_INI at most");
    ToolLog log(stderr);
    EngineConfig config;
    SetConfigDefaults(&config);
    if (args.PositionalCount() == 1) ApplyEngineScript(&config, args.Positional(0));

    JsonWriter json;
    json.BeginObject();
    const ConfigField* fields = ConfigFields();
    for (int i = 0; i < kConfigFieldCount; ++i) {
        json.Key(fields[i].name);
        if (fields[i].type == ConfigFieldType::Float) json.Float(*ConfigFloat(&config, fields[i]));
        else json.Int(*ConfigInt(&config, fields[i]));
    }
    json.EndObject();
    printf("%s\n", json.Text().c_str());
    return 0;
}

} // namespace varneth::inspect
