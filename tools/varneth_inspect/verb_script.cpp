// varneth-inspect script FILE --command 'Name:bool,int,float,string' ...
// [--max-lines N]: compiles FILE with those commands declared in that order
// and prints {"ok": 0|1, "records": [{"command": "Name", "params": [...]}]}.
// Exit code 0 when the script compiled without an error, 1 when it did not
// or the file cannot be read, 2 on bad usage.
#include "verbs.h"

#include "resources/json_writer.h"
#include "resources/option_parser.h"
#include "resources/script_file.h"
#include "resources/tool_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace varneth::inspect {

namespace {

// One parsed --command declaration: the command name, and its parameter types in the order they
// were written, later handed to AddCommand as a plain array.
struct DeclaredCommand {
    std::string name;
    std::vector<ParamType> types;
};

// Matches the word exactly and case-sensitively against the four type words, so "Int" or " int"
// fails; on failure *type is left unchanged.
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
    // The name is the text before the first colon, or the whole text if there is none;
    // "Jump:int,float" gives "Jump", and ":int" gives an empty name, which is refused.
    command->name.assign(text, colon ? static_cast<size_t>(colon - text) : strlen(text));
    if (command->name.empty()) return false;
    // Both "Name" and "Name:" declare a command with no parameters.
    if (!colon || !colon[1]) return true;
    std::string rest(colon + 1);
    size_t start = 0;
    while (true) {
        // Splits on commas and requires each piece to be a type word: "int,float" gives "int" then
        // "float", while "int," or "int,,float" leaves an empty piece that ParseType refuses.
        size_t comma = rest.find(',', start);
        ParamType type;
        if (!ParseType(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &type))
            return false;
        command->types.push_back(type);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

const OptionSpec kOptions[] = {
    {"--command", "DECL", "declares one command, 'Name:TYPE,...' with each\n"
                          "TYPE bool, int, float or string; repeat it for each\n"
                          "command, in the order the script reader numbers them"},
    {"--max-lines", "N", "most command lines the script may hold (default 100)"},
};

const ProgramSpec kProgram = {
    "varneth-inspect script",
    "FILE --command DECL... [--max-lines N]",
    "Compiles FILE with the declared commands and prints\n"
    "{\"ok\": 0|1, \"records\": [{\"command\": \"Name\", \"params\": [...]}]}.",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    "Exit status: 0 when the script compiled, 1 when it did not, 2 on wrong use.\n",
};

} // namespace

int RunScript(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    // Parse returns false both for --help and for wrong use, and sets exitCode accordingly.
    if (!args.Parse(argc, argv, &exitCode, 0)) return exitCode;
    if (args.PositionalCount() != 1) return args.UsageError("needs one FILE");
    const char* fileName = args.Positional(0);
    int maxLines = 100;
    if (const char* text = args.Value("--max-lines")) {
        char* end = nullptr;
        long value = strtol(text, &end, 10);
        // Refuses empty text, trailing characters ("12x" leaves end on 'x'), negative values and
        // anything above kMaxRecords.
        if (end == text || *end || value < 0 || value > ScriptFile::kMaxRecords)
            return args.UsageError("--max-lines takes 0 to %d", ScriptFile::kMaxRecords);
        maxLines = static_cast<int>(value);
    }
    std::vector<DeclaredCommand> commands;
    // The order of the --command options is kept, so it decides the order in which the commands
    // are added to the script.
    for (int i = 0; i < args.ValueCount("--command"); ++i) {
        DeclaredCommand command;
        if (!ParseCommand(args.ValueAt("--command", i), &command))
            return args.UsageError("bad command declaration '%s'", args.ValueAt("--command", i));
        commands.push_back(std::move(command));
    }

    ToolLog log(stderr);
    ScriptFile script;
    script.ReserveCommands(static_cast<int>(commands.size()));
    for (const DeclaredCommand& command : commands) {
        // A negative result from AddCommand ends the run as a usage error (exit 2) before the file
        // is read.
        if (script.AddCommand(command.name.c_str(), command.types.data(), static_cast<int>(command.types.size())) < 0)
            return args.UsageError("cannot declare %s", command.name.c_str());
    }
    // A missing file or any error (a wrong type too, which the engine reads
    // on past) is not ok.
    const bool compiled = script.Compile(fileName, maxLines);
    // The compile call has to succeed, the file has to be found, and no errors may be counted;
    // otherwise the run is not ok.
    const bool ok = compiled && script.Found() && script.ErrorCount() == 0;

    JsonWriter json;
    json.BeginObject();
    json.Key("ok");
    json.Int(ok ? 1 : 0);
    json.Key("records");
    json.BeginArray();
    // Records are printed even when ok is 0, so the partial result of a failed compile still
    // appears.
    while (const ScriptRecord* record = script.NextRecord()) {
        json.BeginObject();
        json.Key("command");
        // record->command is the index of the command's declaration, which is used to look up its
        // name.
        json.String(script.Command(record->command)->name);
        json.Key("params");
        json.BeginArray();
        for (int p = 0; p < record->paramCount; ++p) {
            const ScriptParam& param = record->params[p];
            switch (param.type) {
            // Bools are written as JSON numbers, not as true or false.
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
    // The JSON is printed in either case; only the exit status tells success (0) from failure (1).
    return ok ? 0 : 1;
}

} // namespace varneth::inspect
