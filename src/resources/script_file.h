#pragma once
// ScriptFile: reads one command script ("engine.ini", "scene.ini", menu
// scripts...). The caller declares the commands the script may use with the
// type of each parameter, compiles the file once into records and walks them
// in file order. It knows no command itself and changes no engine state.
// Capacities: kMaxParams parameters per command, names and strings of at
// most kNameSize - 1 characters, lines of at most kLineLimit - 1 characters,
// at most kMaxRecords records whatever line limit the caller gives.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace varneth {

class FileReader;

enum class ParamType : int32_t { Bool = 0, Int = 1, Float = 2, String = 3 };

struct ScriptParam {
    ParamType type;
    int32_t boolValue;
    int32_t intValue;
    float floatValue;
    char stringValue[256];
};

struct ScriptCommand {
    char name[256];
    int32_t paramCount;
    ParamType paramTypes[32];
};

struct ScriptRecord {
    int32_t command;     // index returned by AddCommand
    int32_t paramCount;  // parameters stored so far
    ScriptParam params[32];
};

class ScriptFile {
public:
    static constexpr int kMaxParams = 32;
    static constexpr int kNameSize = 256;
    static constexpr int kLineLimit = 256;
    static constexpr int kMaxRecords = 4096;

    ScriptFile() = default;
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    // Makes room for exactly n commands and forgets any declared before.
    void ReserveCommands(int n);
    // Declares the next command; returns its index (0, 1, 2, ...), or -1
    // (logged) when the reserved table is full, the name is too long or
    // there are more than kMaxParams parameters.
    int AddCommand(const char* name, std::initializer_list<ParamType> types);
    int AddCommand(const char* name, const ParamType* types, int count);

    // Reads the file through the archive (disk when none is open). Returns
    // false at the first error; the records parsed before it stay valid.
    // maxLines is the number of command lines the script may hold.
    bool Compile(const char* fileName, int maxLines);
    // Same over an open reader (tools, fuzzing).
    bool CompileReader(FileReader* file, int maxLines);

    int RecordCount() const { return static_cast<int>(records_.size()); }
    // The next record in file order, or nullptr after the last.
    const ScriptRecord* NextRecord();
    const ScriptRecord* Record(int index) const;
    // Number of records of one command.
    int CountRecords(int command) const;
    int CommandCount() const { return static_cast<int>(commands_.size()); }
    const ScriptCommand* Command(int index) const;

private:
    enum class LineResult { Empty, Record, Failed };
    LineResult ParseLine(const char* line, int lineNumber, ScriptRecord* record) const;
    int FindCommand(const char* name) const;

    int reservedCommands_ = 0;
    std::vector<ScriptCommand> commands_;
    std::vector<ScriptRecord> records_;
    int iterator_ = 0;
};

} // namespace varneth
