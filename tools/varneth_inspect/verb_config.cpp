// varneth-inspect config [ENGINE_INI]: the configuration block as JSON, every
// field by name in declaration order: the defaults, then the script applied.
// With --fields: the settings registry itself, one line per setting.
#include "verbs.h"

#include "config/engine_config.h"
#include "config/engine_script.h"
#include "resources/json_writer.h"
#include "resources/option_parser.h"
#include "resources/tool_log.h"

#include <cstdio>

namespace varneth::inspect {

namespace {

// A flag with no value, tested with Has; it switches the verb to listing the registry instead of
// printing values.
const OptionSpec kOptions[] = {
    {"--fields", nullptr, "list every setting: name, type, the engine.ini\n"
                          "command and parameter that set it, its place in\n"
                          "the debug console, and its help"},
};

// The usage string gives the two forms on separate lines.
const ProgramSpec kProgram = {
    "varneth-inspect config",
    "[ENGINE_INI]\n--fields",
    "Prints every configuration field by name, in declaration order: the\n"
    "compiled-in defaults, then ENGINE_INI applied over them when given.",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    nullptr,
};

const char* TypeName(ConfigFieldType type)
{
    // Any type other than Float and Bool is named int.
    return type == ConfigFieldType::Float ? "float" : (type == ConfigFieldType::Bool ? "bool" : "int");
}

// One line per setting, tab-separated: name, type, "Command(n)" or "-", the
// console place or "-", help.
void PrintFields()
{
    const ScriptTable table = EngineScriptTable();
    const ConfigField* fields = ConfigFields();
    for (int i = 0; i < kConfigFieldCount; ++i) {
        const ConfigField& f = fields[i];
        char command[64] = "-";
        // A command index outside the script table leaves "-"; the parameter is stored zero-based
        // and printed one-based, so parameter 0 shows as "Name(1)". snprintf cuts the text to 63
        // characters.
        if (f.command >= 0 && f.command < table.count)
            snprintf(command, sizeof command, "%s(%d)", table.rows[f.command].name, f.parameter + 1);
        char console[16] = "-";
        // A console place of zero or below prints "-".
        if (f.console > 0) snprintf(console, sizeof console, "%d", f.console);
        printf("%s\t%s\t%s\t%s\t%s\n", f.name, TypeName(f.type), command, console, f.help);
    }
}

} // namespace

int RunConfig(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode, 0)) return exitCode;
    if (args.PositionalCount() > 1) return args.UsageError("takes one ENGINE_INI at most");
    if (args.Has("--fields")) {
        // --fields and ENGINE_INI exclude each other; the listing needs neither a configuration
        // nor a log.
        if (args.PositionalCount() > 0) return args.UsageError("--fields takes no ENGINE_INI");
        PrintFields();
        return 0;
    }
    // Kept alive for the rest of the verb so messages raised while applying the script go to
    // stderr, leaving stdout to the JSON.
    ToolLog log(stderr);
    EngineConfig config;
    // Defaults go in first so every field the script leaves alone still prints its compiled-in
    // value.
    SetConfigDefaults(&config);
    if (args.PositionalCount() == 1) ApplyEngineScript(&config, args.Positional(0));

    JsonWriter json;
    json.BeginObject();
    const ConfigField* fields = ConfigFields();
    for (int i = 0; i < kConfigFieldCount; ++i) {
        json.Key(fields[i].name);
        // Only Float fields go through ConfigFloat; Bool and int fields both take the ConfigInt
        // branch and print as integers.
        if (fields[i].type == ConfigFieldType::Float) json.Float(*ConfigFloat(&config, fields[i]));
        else json.Int(*ConfigInt(&config, fields[i]));
    }
    json.EndObject();
    printf("%s\n", json.Text().c_str());
    return 0;
}

} // namespace varneth::inspect
