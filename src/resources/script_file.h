#pragma once
// ScriptFile: reads one command script ("engine.ini", "scene.ini", menu
// scripts...). The caller declares the commands the script may use with the
// type of each parameter, compiles the file once into records and walks them
// in file order. It knows no command itself and changes no engine state.
// Capacities: kMaxParams parameters per command, names and strings of at
// most kNameSize - 1 characters, lines of at most kLineLimit - 1 characters,
// at most kMaxRecords records whatever line limit the caller gives.
// A caller may declare its commands from a table of ScriptCommandSpec rows
// (name, parameter types, ranges, what the strings name), which the engine's
// scripts share with the production checker. Besides the failures that stop
// reading (unknown command, missing parameter, too many lines), a compile
// reports parameters of the wrong type, extra parameters and values outside
// a declared range, with the file and the 1-based line, and carries on.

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

// What the engine does with a value outside a declared range: uses the
// nearest value in range (a warning), ignores the line, or cannot work with
// it at all (both errors).
enum class ScriptLimitKind : int32_t { None = 0, Clamped, Refused, Unusable };

struct ScriptLimit {
    int32_t param;  // 1-based parameter number; 0 ends the list
    float min;
    float max;
    ScriptLimitKind kind;
};

constexpr float kScriptNoLimit = 3.0e38f;  // "no bound" on that side of a range

// What a string parameter names, so that a checker can open it the way the
// engine would. Folders apply to the file parameters after them.
enum class ScriptFileRole : int32_t {
    None = 0,
    ObjectFolder,   // prefix of Object names
    TextureFolder,  // prefix of the texture names inside objects
    SpriteFolder,   // prefix of Sprite names (menu)
    FontFolder,     // prefix of MenuFont names (menu)
    Object,         // object file, after the object folder
    Texture,        // image file made into a texture (power-of-two sides)
    HeightMap,      // terrain height map
    Image,          // image file drawn as a sprite (any size)
    Font,           // font file
    Music,          // music file
    Sprite,         // image file after the sprite folder
    MenuFont,       // font file after the font folder
};

struct ScriptCommandSpec {
    static constexpr int kMaxLimits = 4;
    static constexpr int kMaxFiles = 8;  // roles of parameters 1 to kMaxFiles
    const char* name;
    const char* types;  // one letter per parameter: b bool, i int, f float, s string
    ScriptLimit limits[kMaxLimits];
    ScriptFileRole files[kMaxFiles];  // by parameter position, None for the rest
};

// A script's whole command table and its line limit.
struct ScriptTable {
    const ScriptCommandSpec* rows;
    int count;
    int maxLines;
};

struct ScriptCommand {
    char name[256];
    int32_t paramCount;
    ParamType paramTypes[32];
    const ScriptCommandSpec* row;  // the table row it was declared from, or null
};

struct ScriptRecord {
    int32_t command;     // index returned by AddCommand
    int32_t paramCount;  // parameters stored so far
    int32_t line;        // 1-based line of the file it was read from
    ScriptParam params[32];
};

// The type's name in messages ("bool", "int", "float", "string").
const char* ParamTypeName(ParamType type);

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
    // Reserves count commands and declares every row of the table in order,
    // so the row index is the command index. False (logged) on a bad row.
    bool Declare(const ScriptCommandSpec* table, int count);
    bool Declare(const ScriptTable& table) { return Declare(table.rows, table.count); }

    // Reads the file through the archive (disk when none is open). Returns
    // false at the first error; the records parsed before it stay valid.
    // maxLines is the number of command lines the script may hold. A file
    // that cannot be read compiles to no records (logged as an error, or,
    // for an optional script that is nowhere at all, as information); Found
    // tells.
    bool Compile(const char* fileName, int maxLines, bool optional = false);
    // Same over an open reader (tools, fuzzing).
    bool CompileReader(FileReader* file, int maxLines);
    bool Found() const { return found_; }
    // A checker reads on past a line that stops the engine's reading, to
    // report the rest too; Compile still returns false.
    void SetReadPastErrors(bool readPast) { readPastErrors_ = readPast; }
    // Errors reported by the last compile, the stopping one included.
    int ErrorCount() const { return errorCount_; }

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
    LineResult ParseLine(const char* line, ScriptRecord* record);
    // Ranges of the parameters not already reported as of the wrong type.
    void CheckLimits(const ScriptCommand& command, const ScriptRecord& record, uint32_t wrongTypes);
    int FindCommand(const char* name) const;

    int reservedCommands_ = 0;
    std::vector<ScriptCommand> commands_;
    std::vector<ScriptRecord> records_;
    int iterator_ = 0;
    bool found_ = false;
    bool readPastErrors_ = false;
    int errorCount_ = 0;
};

} // namespace varneth
