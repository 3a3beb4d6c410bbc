#include "resources/script_file.h"

#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <sys/stat.h>

namespace varneth {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Characters that end a line wherever they appear: a semicolon starts a comment.
bool EndsLine(char c) { return c == 0 || c == '\r' || c == ';' || c == '\n'; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number is well formed when nothing but blanks stands between it and the
// end of its field: the comma, the closing parenthesis or the end of the line.
bool EndsField(const char* p)
{
    while (IsBlank(*p)) ++p;
    return *p == ',' || *p == ')' || EndsLine(*p);
}

// Reads an integer field; *wellFormed says whether it is one whole number
// that fits in 32 bits (hex values wrap like a 32-bit register by design).
int32_t ParseInteger(const char* field, bool* wellFormed)
{
    const char* digits = nullptr;
    if (field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) digits = field + 2;
    else if (field[0] == '$') digits = field + 1;
    if (digits) {
        // Colours are written in hex; the value wraps like a 32-bit register.
        uint32_t value = 0;
        const char* start = digits;
        for (int d; (d = HexDigit(*digits)) >= 0; ++digits) value = value * 16u + static_cast<uint32_t>(d);
        *wellFormed = digits > start && EndsField(digits);
        return static_cast<int32_t>(value);
    }
    char* end = nullptr;
    errno = 0;
    const long long value = strtoll(field, &end, 10);
    *wellFormed = end != field && errno == 0 && value >= INT32_MIN && value <= INT32_MAX && EndsField(end);
    return static_cast<int32_t>(value);
}

// Decimal only: optional sign, digits, fraction, exponent. Hex floats,
// "inf" and "nan", which strtof would also take, read as 0.
float ParseFloat(const char* field, bool* wellFormed)
{
    // Digits beyond the buffer are dropped; 60 significant digits are
    // far more than a float holds.
    char number[64];
    size_t n = 0;
    auto put = [&](char c) {
        if (n < sizeof number - 1) number[n++] = c;
    };
    const char* p = field;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') put(*p++);
    size_t digits = 0;
    for (; IsDigit(*p); ++p, ++digits) put(*p);
    if (*p == '.') {
        put(*p++);
        for (; IsDigit(*p); ++p, ++digits) put(*p);
    }
    if (digits && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(*q)) {
            for (; p < q; ++p) put(*p);
            for (; IsDigit(*p); ++p) put(*p);
        }
    }
    number[n] = 0;
    const float value = digits ? strtof(number, nullptr) : 0.0f;
    *wellFormed = digits > 0 && std::isfinite(value) && EndsField(p);
    return value;
}

// "true" or "false" in any case, as a whole word.
bool IsBoolWord(const char* field)
{
    for (const char* word : {"true", "false"}) {
        const size_t n = strlen(word);
        if (strncasecmp(field, word, n) == 0 && EndsField(field + n)) return true;
    }
    return false;
}

// The field as written, for messages: up to its comma, parenthesis or
// comment, without surrounding blanks, at most size - 1 characters.
void FieldText(const char* field, char* out, size_t size)
{
    size_t n = 0;
    for (const char* p = field; *p && *p != ',' && *p != ')' && !EndsLine(*p) && n + 1 < size; ++p) out[n++] = *p;
    while (n > 0 && IsBlank(out[n - 1])) --n;
    out[n] = 0;
}

enum class ParamRead { Ok, WrongType, Missing };

// Reads one parameter of the given type starting at *cursor; on success
// stores it and leaves *cursor after the comma that ended its field, and
// *fieldStart at its field and *valueEnd just after the value itself (after a string's closing quote).
// A value of the wrong type is stored all the same (as the engine reads it,
// "abc" as 0) and reported as WrongType.
ParamRead ReadParam(const char** cursor, ParamType type, ScriptParam* param, const char** fieldStart,
                    const char** valueEnd)
{
    const char* p = *cursor;
    while (IsBlank(*p) || *p == ',' || *p == '(') ++p;
    if (EndsLine(*p)) return ParamRead::Missing;
    const char* field = p;
    *fieldStart = field;
    const char* comma = strchr(field, ',');
    const char* next = comma ? comma + 1 : field + strlen(field);
    // A number's field ends at its comma: one there means another field follows.
    *valueEnd = comma ? comma : next;

    bool wellFormed = true;
    param->type = type;
    switch (type) {
    case ParamType::Bool:
        param->boolValue = strncasecmp(field, "true", 4) == 0 ? 1 : 0;
        wellFormed = IsBoolWord(field);
        break;
    case ParamType::Int:
        param->intValue = ParseInteger(field, &wellFormed);
        break;
    case ParamType::Float:
        param->floatValue = ParseFloat(field, &wellFormed);
        break;
    case ParamType::String: {
        // The quotes are searched in the rest of the line, not just this
        // field, so a string holding a comma shifts the fields after it.
        const char* open = strchr(field, '"');
        const char* close = open ? strchr(open + 1, '"') : nullptr;
        if (!close) return ParamRead::Missing;
        size_t length = static_cast<size_t>(close - open - 1);
        if (length > sizeof param->stringValue - 1) length = sizeof param->stringValue - 1;
        memcpy(param->stringValue, open + 1, length);
        param->stringValue[length] = 0;
        *valueEnd = close + 1;
        break;
    }
    default:
        return ParamRead::Missing;
    }
    *cursor = next;
    return wellFormed ? ParamRead::Ok : ParamRead::WrongType;
}

ParamType TypeOfLetter(char c)
{
    switch (c) {
    case 'b': return ParamType::Bool;
    case 'i': return ParamType::Int;
    case 'f': return ParamType::Float;
    default: return ParamType::String;
    }
}

} // namespace

const char* ParamTypeName(ParamType type)
{
    switch (type) {
    case ParamType::Bool: return "bool";
    case ParamType::Int: return "int";
    case ParamType::Float: return "float";
    case ParamType::String: return "string";
    }
    return "?";
}

void ScriptFile::ReserveCommands(int n)
{
    commands_.clear();
    reservedCommands_ = n > 0 ? n : 0;
    commands_.reserve(static_cast<size_t>(reservedCommands_));
}

int ScriptFile::AddCommand(const char* name, std::initializer_list<ParamType> types)
{
    return AddCommand(name, types.begin(), static_cast<int>(types.size()));
}

int ScriptFile::AddCommand(const char* name, const ParamType* types, int count)
{
    if (!name || static_cast<int>(commands_.size()) >= reservedCommands_ || count < 0 || count > kMaxParams ||
        strlen(name) >= sizeof ScriptCommand::name) {
        LogText(LogLevel::Error, "txt_ScriptCommandRefused", name ? name : "");
        return -1;
    }
    ScriptCommand command = {};
    memcpy(command.name, name, strlen(name) + 1);
    command.paramCount = count;
    for (int i = 0; i < count; ++i) command.paramTypes[i] = types[i];
    commands_.push_back(command);
    return static_cast<int>(commands_.size()) - 1;
}

bool ScriptFile::Declare(const ScriptCommandSpec* table, int count)
{
    ReserveCommands(count);
    bool ok = table != nullptr || count == 0;
    for (int i = 0; ok && i < count; ++i) {
        const ScriptCommandSpec& row = table[i];
        ParamType types[kMaxParams];
        const size_t n = row.types ? strlen(row.types) : 0;
        bool letters = n <= static_cast<size_t>(kMaxParams);
        for (size_t k = 0; letters && k < n; ++k) {
            letters = strchr("bifs", row.types[k]) != nullptr;
            types[k] = TypeOfLetter(row.types[k]);
        }
        const int index = letters ? AddCommand(row.name, types, static_cast<int>(n)) : -1;
        if (index < 0) {
            if (letters) return false;  // AddCommand logged it
            LogText(LogLevel::Error, "txt_ScriptCommandRefused", row.name ? row.name : "");
            return false;
        }
        commands_[static_cast<size_t>(index)].row = &row;
    }
    return ok;
}

int ScriptFile::FindCommand(const char* name) const
{
    for (size_t i = 0; i < commands_.size(); ++i) {
        if (strcmp(commands_[i].name, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

ScriptFile::LineResult ScriptFile::ParseLine(const char* line, ScriptRecord* record)
{
    const char* p = line;
    if (*p == '\n') return LineResult::Empty;
    while (IsBlank(*p)) ++p;
    if (EndsLine(*p)) return LineResult::Empty;

    char name[kNameSize];
    size_t length = 0;
    while (!EndsLine(*p) && !IsBlank(*p) && *p != '(') {
        if (length < sizeof name - 1) name[length++] = *p;
        ++p;
    }
    name[length] = 0;
    // Up to and including the opening parenthesis. A line that ends before
    // one is not a call, whatever its name: no record and no message.
    while (!EndsLine(*p) && *p != '(') ++p;
    if (*p != '(') return LineResult::Empty;
    ++p;

    int command = FindCommand(name);
    if (command < 0) {
        ++errorCount_;
        LogText(LogLevel::Error, "txt_SyntaxError", name);
        return LineResult::Failed;
    }
    const ScriptCommand& declared = commands_[static_cast<size_t>(command)];
    record->command = command;
    record->paramCount = 0;
    const char* valueEnd = p;
    uint32_t wrongTypes = 0;  // one bit per parameter
    for (int i = 0; i < declared.paramCount; ++i) {
        const char* field = p;
        const ParamRead read = ReadParam(&p, declared.paramTypes[i], &record->params[i], &field, &valueEnd);
        if (read == ParamRead::Missing) {
            ++errorCount_;
            LogText(LogLevel::Error, "txt_WrongParams", declared.name, i + 1, ParamTypeName(declared.paramTypes[i]));
            return LineResult::Failed;
        }
        if (read == ParamRead::WrongType) {
            // Kept as read (the engine's value for it); the author should know.
            char text[48], used[32];
            FieldText(field, text, sizeof text);
            const ScriptParam& value = record->params[i];
            if (value.type == ParamType::Bool) snprintf(used, sizeof used, "%s", value.boolValue ? "true" : "false");
            else if (value.type == ParamType::Int) snprintf(used, sizeof used, "%d", static_cast<int>(value.intValue));
            else snprintf(used, sizeof used, "%g", static_cast<double>(value.floatValue));
            ++errorCount_;
            wrongTypes |= 1u << i;
            LogText(LogLevel::Error, "txt_ScriptWrongType", declared.name, i + 1, text,
                    ParamTypeName(declared.paramTypes[i]), used);
        }
        record->paramCount = i + 1;
    }
    // More fields than declared: everything after the last one is ignored.
    const char* rest = valueEnd;
    while (IsBlank(*rest)) ++rest;
    if (declared.paramCount > 0 && *rest == ',') {
        ++errorCount_;
        LogText(LogLevel::Error, "txt_ScriptExtraParams", declared.name, declared.paramCount);
    } else if (declared.paramCount == 0) {
        while (IsBlank(*rest) || *rest == '(') ++rest;
        if (*rest != ')' && !EndsLine(*rest)) {
            ++errorCount_;
            LogText(LogLevel::Error, "txt_ScriptExtraParams", declared.name, 0);
        }
    }
    CheckLimits(declared, *record, wrongTypes);
    return LineResult::Record;
}

void ScriptFile::CheckLimits(const ScriptCommand& command, const ScriptRecord& record, uint32_t wrongTypes)
{
    if (!command.row) return;
    for (const ScriptLimit& limit : command.row->limits) {
        if (limit.param <= 0 || limit.kind == ScriptLimitKind::None) break;
        const int i = limit.param - 1;
        if (i >= record.paramCount || i >= kMaxParams || (wrongTypes >> i) & 1u) continue;
        const ScriptParam& param = record.params[i];
        double value = 0.0;
        if (param.type == ParamType::Int) value = param.intValue;
        else if (param.type == ParamType::Float) value = param.floatValue;
        else continue;
        if (value >= limit.min && value <= limit.max) continue;
        char shown[32], range[80];
        snprintf(shown, sizeof shown, "%g", value);
        if (limit.max >= kScriptNoLimit)
            snprintf(range, sizeof range, "%g or more", static_cast<double>(limit.min));
        else if (limit.min <= -kScriptNoLimit)
            snprintf(range, sizeof range, "%g or less", static_cast<double>(limit.max));
        else
            snprintf(range, sizeof range, "from %g to %g", static_cast<double>(limit.min), static_cast<double>(limit.max));
        if (limit.kind == ScriptLimitKind::Refused) {
            ++errorCount_;
            LogText(LogLevel::Error, "txt_ScriptValueRefused", command.name, limit.param, shown, range);
        } else if (limit.kind == ScriptLimitKind::Unusable) {
            ++errorCount_;
            LogText(LogLevel::Error, "txt_ScriptValueUnusable", command.name, limit.param, shown, range);
        } else {
            char used[32];
            snprintf(used, sizeof used, "%g", static_cast<double>(value < limit.min ? limit.min : limit.max));
            LogText(LogLevel::Yellow, "txt_ScriptValueClamped", command.name, limit.param, shown, range, used);
        }
    }
}

bool ScriptFile::Compile(const char* fileName, int maxLines, bool optional)
{
    LogText(LogLevel::Info, "txt_CompileScript", fileName ? fileName : "");
    if (optional) {
        struct stat info;
        const bool exists = gArchive ? gArchive->Exists(fileName)
                                     : fileName && stat(fileName, &info) == 0 && S_ISREG(info.st_mode);
        if (!exists) {
            // Its defaults stand; nothing is wrong with that.
            LogText(LogLevel::Info, "txt_ScriptAbsent", fileName ? fileName : "");
            records_.clear();
            iterator_ = 0;
            found_ = false;
            errorCount_ = 0;
            return true;
        }
    }
    std::unique_ptr<FileReader> file;
    if (gArchive) file = gArchive->OpenFile(fileName);
    else file = std::make_unique<FileReader>(fileName, true);
    // A missing file still makes an (empty) reader; null means the archive
    // refused the entry.
    if (!file) {
        records_.clear();
        iterator_ = 0;
        found_ = false;
        errorCount_ = 1;
        return false;
    }
    return CompileReader(file.get(), maxLines);
}

bool ScriptFile::CompileReader(FileReader* file, int maxLines)
{
    records_.clear();
    iterator_ = 0;
    errorCount_ = 0;
    found_ = file && !file->IsEmpty();
    if (!file) return false;
    if (maxLines > kMaxRecords) maxLines = kMaxRecords;
    if (maxLines < 0) maxLines = 0;
    records_.reserve(static_cast<size_t>(maxLines));

    char line[kLineLimit];
    // One record kept outside the table so a failing line leaves no trace.
    auto record = std::make_unique<ScriptRecord>();
    // Messages name the script and the line, counted from 1 as editors do.
    LogScope where(file->Name());
    bool failed = false;
    bool tooLong = false;
    for (int lineNumber = 1; file->ReadLine(line, kLineLimit); ++lineNumber) {
        where.SetLine(lineNumber);
        LineResult result = ParseLine(line, record.get());
        if (result == LineResult::Failed) {
            if (!readPastErrors_) return false;
            failed = true;
            continue;
        }
        if (result == LineResult::Empty) continue;
        if (static_cast<int>(records_.size()) >= maxLines) {
            // Once: every later command line is over the limit too.
            if (!tooLong) {
                ++errorCount_;
                LogText(LogLevel::Error, "txt_ScripttooLong", maxLines);
            }
            if (!readPastErrors_) return false;
            failed = tooLong = true;
            continue;
        }
        record->line = lineNumber;
        records_.push_back(*record);
    }
    return !failed;
}

const ScriptRecord* ScriptFile::NextRecord()
{
    if (iterator_ < 0 || iterator_ >= static_cast<int>(records_.size())) return nullptr;
    return &records_[static_cast<size_t>(iterator_++)];
}

const ScriptRecord* ScriptFile::Record(int index) const
{
    if (index < 0 || index >= static_cast<int>(records_.size())) return nullptr;
    return &records_[static_cast<size_t>(index)];
}

const ScriptCommand* ScriptFile::Command(int index) const
{
    if (index < 0 || index >= static_cast<int>(commands_.size())) return nullptr;
    return &commands_[static_cast<size_t>(index)];
}

int ScriptFile::CountRecords(int command) const
{
    int count = 0;
    for (const ScriptRecord& record : records_) {
        if (record.command == command) ++count;
    }
    return count;
}

} // namespace varneth
