// varneth-inspect script FILE --command 'Name:bool,int,float,string' ...
// [--max-lines N]: compiles FILE with those commands declared in that order
// and prints {"ok": 0|1, "records": [{"command": "Name", "params": [...]}]}.
// Exit code 0 when the script compiled, 1 when it did not, 2 on bad usage.
#include "verbs.h"

#include "resources/json_writer.h"
#include "resources/script_file.h"
#include "resources/tool_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace varneth::inspect {

namespace {

struct DeclaredCommand {
    std::string name;
    std::vector<ParamType> types;
};

bool ParseType(const std::string& word, ParamType* type)
{
    static const struct { const char* name; ParamType type; } kTypes[] = {
        {"bool", ParamType::Bool}, {"int", ParamType::Int}, {"float", ParamType::Float}, {"string", ParamType::String}};
    for (const auto& t : kTypes) {
        if (word == t.name) {
            *type = t.type;
            return true;
        }
    }
    return false;
}

// "Name:bool,int" (a command without parameters is "Name" or "Name:").
bool ParseCommand(const char* text, DeclaredCommand* command)
{
    const char* colon = strchr(text, ':');
    command->name.assign(text, colon ? static_cast<size_t>(colon - text) : strlen(text));
    if (command->name.empty()) return false;
    if (!colon || !colon[1]) return true;
    std::string rest(colon + 1);
    size_t start = 0;
    while (true) {
        size_t comma = rest.find(',', start);
        ParamType type;
        if (!ParseType(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &type))
            return false;
        command->types.push_back(type);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

int Usage()
{
    fprintf(stderr,
            "usage: varneth-inspect script FILE --command 'Name:bool,int,float,string' [--command ...] "
            "[--max-lines N]\n");
    return 2;
}

} // namespace

int RunScript(int argc, char** argv)
{
    const char* fileName = nullptr;
    int maxLines = 100;
    std::vector<DeclaredCommand> commands;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--command") == 0 && i + 1 < argc) {
            DeclaredCommand command;
            if (!ParseCommand(argv[++i], &command)) {
                fprintf(stderr, "varneth-inspect script: bad command declaration '%s'\n", argv[i]);
                return Usage();
            }
            commands.push_back(std::move(command));
        } else if (strcmp(argv[i], "--max-lines") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long value = strtol(argv[++i], &end, 10);
            if (!end || *end || value < 0 || value > ScriptFile::kMaxRecords) return Usage();
            maxLines = static_cast<int>(value);
        } else if (argv[i][0] != '-' && !fileName) {
            fileName = argv[i];
        } else {
            return Usage();
        }
    }
    if (!fileName) return Usage();

    ToolLog log(stderr);
    ScriptFile script;
    script.ReserveCommands(static_cast<int>(commands.size()));
    for (const DeclaredCommand& command : commands) {
        if (script.AddCommand(command.name.c_str(), command.types.data(), static_cast<int>(command.types.size())) < 0)
            return Usage();
    }
    const bool ok = script.Compile(fileName, maxLines);

    JsonWriter json;
    json.BeginObject();
    json.Key("ok");
    json.Int(ok ? 1 : 0);
    json.Key("records");
    json.BeginArray();
    while (const ScriptRecord* record = script.NextRecord()) {
        json.BeginObject();
        json.Key("command");
        json.String(script.Command(record->command)->name);
        json.Key("params");
        json.BeginArray();
        for (int p = 0; p < record->paramCount; ++p) {
            const ScriptParam& param = record->params[p];
            switch (param.type) {
            case ParamType::Bool: json.Int(param.boolValue); break;
            case ParamType::Int: json.Int(param.intValue); break;
            case ParamType::Float: json.Float(param.floatValue); break;
            case ParamType::String: json.String(param.stringValue); break;
            }
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    printf("%s\n", json.Text().c_str());
    return ok ? 0 : 1;
}

} // namespace varneth::inspect
