#include "resources/script_file.h"

#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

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

int32_t ParseInteger(const char* field)
{
    const char* digits = nullptr;
    if (field[0] == '0' && (field[1] == 'x' || field[1] == 'X')) digits = field + 2;
    else if (field[0] == '$') digits = field + 1;
    if (digits) {
        // Colours are written in hex; the value wraps like a 32-bit register.
        uint32_t value = 0;
        for (int d; (d = HexDigit(*digits)) >= 0; ++digits) value = value * 16u + static_cast<uint32_t>(d);
        return static_cast<int32_t>(value);
    }
    return static_cast<int32_t>(strtoll(field, nullptr, 10));
}

// Decimal only: optional sign, digits, fraction, exponent. Hex floats,
// "inf" and "nan", which strtof would also take, read as 0.
float ParseFloat(const char* field)
{
    // Digits beyond the buffer are dropped; 60 significant digits are
    // far more than a float holds.
    char number[64];
    size_t n = 0;
    auto put = [&](char c) {
        if (n < sizeof number - 1) number[n++] = c;
    };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = field;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') put(*p++);
    size_t digits = 0;
    for (; isDigit(*p); ++p, ++digits) put(*p);
    if (*p == '.') {
        put(*p++);
        for (; isDigit(*p); ++p, ++digits) put(*p);
    }
    if (digits && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (isDigit(*q)) {
            for (; p < q; ++p) put(*p);
            for (; isDigit(*p); ++p) put(*p);
        }
    }
    number[n] = 0;
    return digits ? strtof(number, nullptr) : 0.0f;
}

// Reads one parameter of the given type starting at *cursor; on success
// stores it and leaves *cursor after the comma that ended its field.
bool ReadParam(const char** cursor, ParamType type, ScriptParam* param)
{
    const char* p = *cursor;
    while (IsBlank(*p) || *p == ',' || *p == '(') ++p;
    if (EndsLine(*p)) return false;
    const char* field = p;
    const char* comma = strchr(field, ',');
    const char* next = comma ? comma + 1 : field + strlen(field);

    param->type = type;
    switch (type) {
    case ParamType::Bool:
        param->boolValue = strncasecmp(field, "true", 4) == 0 ? 1 : 0;
        break;
    case ParamType::Int:
        param->intValue = ParseInteger(field);
        break;
    case ParamType::Float:
        param->floatValue = ParseFloat(field);
        break;
    case ParamType::String: {
        // The quotes are searched in the rest of the line, not just this
        // field, so a string holding a comma shifts the fields after it.
        const char* open = strchr(field, '"');
        const char* close = open ? strchr(open + 1, '"') : nullptr;
        if (!close) return false;
        size_t length = static_cast<size_t>(close - open - 1);
        if (length > sizeof param->stringValue - 1) length = sizeof param->stringValue - 1;
        memcpy(param->stringValue, open + 1, length);
        param->stringValue[length] = 0;
        break;
    }
    default:
        return false;
    }
    *cursor = next;
    return true;
}

} // namespace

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

int ScriptFile::FindCommand(const char* name) const
{
    for (size_t i = 0; i < commands_.size(); ++i) {
        if (strcmp(commands_[i].name, name) == 0) return static_cast<int>(i);
    }
    return -1;
}

ScriptFile::LineResult ScriptFile::ParseLine(const char* line, int lineNumber, ScriptRecord* record) const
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
        LogText(LogLevel::Error, "txt_SyntaxError", lineNumber);
        return LineResult::Failed;
    }
    const ScriptCommand& declared = commands_[static_cast<size_t>(command)];
    record->command = command;
    record->paramCount = 0;
    for (int i = 0; i < declared.paramCount; ++i) {
        if (!ReadParam(&p, declared.paramTypes[i], &record->params[i])) {
            LogText(LogLevel::Error, "txt_WrongParams", lineNumber);
            return LineResult::Failed;
        }
        record->paramCount = i + 1;
    }
    return LineResult::Record;
}

bool ScriptFile::Compile(const char* fileName, int maxLines)
{
    LogText(LogLevel::Info, "txt_CompileScript", fileName ? fileName : "");
    std::unique_ptr<FileReader> file;
    if (gArchive) file.reset(gArchive->OpenFile(fileName));
    else file = std::make_unique<FileReader>(fileName, true);
    // A missing file still makes an (empty) reader; null means the archive
    // refused the entry.
    if (!file) return false;
    return CompileReader(file.get(), maxLines);
}

bool ScriptFile::CompileReader(FileReader* file, int maxLines)
{
    records_.clear();
    iterator_ = 0;
    if (!file) return false;
    if (maxLines > kMaxRecords) maxLines = kMaxRecords;
    if (maxLines < 0) maxLines = 0;
    records_.reserve(static_cast<size_t>(maxLines));

    char line[kLineLimit];
    // One record kept outside the table so a failing line leaves no trace.
    auto record = std::make_unique<ScriptRecord>();
    for (int lineNumber = 0; file->ReadLine(line, kLineLimit); ++lineNumber) {
        LineResult result = ParseLine(line, lineNumber, record.get());
        if (result == LineResult::Failed) return false;
        if (result == LineResult::Empty) continue;
        if (static_cast<int>(records_.size()) >= maxLines) {
            LogText(LogLevel::Error, "txt_ScripttooLong");
            return false;
        }
        records_.push_back(*record);
    }
    return true;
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
