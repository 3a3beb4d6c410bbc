#include "studio/scene_script_edit.h"

#include "resources/error_log.h"
#include "resources/file_writer.h"
#include "resources/services.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varneth {

namespace {

constexpr const char* kSwitchCommand = "AddSceneSwitch";

// The script reader's own rules: a semicolon starts a comment, and a line
// ends at a carriage return or a line feed.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool EndsLine(char c) { return c == 0 || c == '\r' || c == ';' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the time of a switch call stands in one line [begin, end): its
// number's first and one-past-last offsets from begin. False when the
// line is no switch call.
struct TimeField {
    size_t start = 0;
    size_t end = 0;
};

// The line's characters up to end, as a string the reader's rules can walk
// with a terminator in place (lines are short; the file's size is capped).
bool FindTimeField(const std::string& line, bool* isSwitch, TimeField* field)
{
    *isSwitch = false;
    const char* text = line.c_str();
    const char* p = text;
    while (IsBlank(*p)) ++p;
    if (EndsLine(*p)) return false;
    const char* name = p;
    while (!EndsLine(*p) && !IsBlank(*p) && *p != '(') ++p;
    const size_t length = static_cast<size_t>(p - name);
    if (length != strlen(kSwitchCommand) || strncmp(name, kSwitchCommand, length) != 0) return false;
    while (!EndsLine(*p) && *p != '(') ++p;
    if (*p != '(') return false;
    ++p;
    *isSwitch = true;
    // The first field (the scene), then the second (the time), skipped over
    // as the reader skips: blanks, commas and parentheses before a field,
    // and a field running to its comma.
    for (int i = 0; i < 2; ++i) {
        while (IsBlank(*p) || *p == ',' || *p == '(') ++p;
        if (EndsLine(*p)) return false;
        if (i == 1) break;
        const char* comma = strchr(p, ',');
        if (!comma) return false;
        p = comma + 1;
    }
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    size_t digits = 0;
    for (; IsDigit(*p); ++p) ++digits;
    if (*p == '.') {
        ++p;
        for (; IsDigit(*p); ++p) ++digits;
    }
    if (!digits) return false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (IsDigit(*q)) {
            p = q;
            while (IsDigit(*p)) ++p;
        }
    }
    // Nothing but blanks between the number and the end of its field.
    const char* after = p;
    while (IsBlank(*after)) ++after;
    if (*after != ',' && *after != ')' && !EndsLine(*after)) return false;
    field->start = static_cast<size_t>(start - text);
    field->end = static_cast<size_t>(p - text);
    return true;
}

int DecimalsOf(const std::string& number)
{
    const size_t dot = number.find('.');
    if (dot == std::string::npos) return 0;
    int n = 0;
    for (size_t i = dot + 1; i < number.size() && IsDigit(number[i]); ++i) ++n;
    return n;
}

} // namespace

std::string SceneScriptEdit::FormatSeconds(float seconds, int minDecimals)
{
    const double ms = std::round(static_cast<double>(seconds) * 1000.0);
    // The fewest decimals that keep the millisecond, but never fewer than
    // the text had.
    int decimals = 3;
    const long long whole = static_cast<long long>(ms);
    while (decimals > 0 && whole % (decimals == 3 ? 10 : decimals == 2 ? 100 : 1000) == 0) --decimals;
    if (decimals < minDecimals) decimals = minDecimals > 3 ? 3 : minDecimals;
    char text[48];
    snprintf(text, sizeof text, "%.*f", decimals, ms / 1000.0);
    return text;
}

bool SceneScriptEdit::SetSwitchTime(std::string* text, int index, float fromSeconds, float toSeconds, char* error,
                                    size_t errorSize)
{
    auto fail = [&](int line, const char* what) {
        if (error && errorSize) {
            if (line > 0) snprintf(error, errorSize, "line %d: %s", line, what);
            else snprintf(error, errorSize, "%s", what);
        }
        return false;
    };
    if (!text) return fail(0, "no text");
    if (index < 0) return fail(0, "no such scene switch");
    if (!(toSeconds >= 0.0f) || !std::isfinite(toSeconds)) return fail(0, "a switch time must be 0 or later");
    int seen = 0;
    int lineNumber = 0;
    size_t begin = 0;
    while (begin < text->size()) {
        ++lineNumber;
        size_t end = text->find('\n', begin);
        if (end == std::string::npos) end = text->size();
        // A NUL inside a line ends it for the reader too.
        const std::string line = text->substr(begin, end - begin);
        bool isSwitch = false;
        TimeField field;
        const bool found = FindTimeField(line, &isSwitch, &field);
        if (isSwitch) {
            if (seen == index) {
                if (!found) return fail(lineNumber, "the switch's time is not a plain number");
                const std::string number = line.substr(field.start, field.end - field.start);
                const float old = strtof(number.c_str(), nullptr);
                if (std::fabs(old - fromSeconds) > kSameTime)
                    return fail(lineNumber, "the switch's time in the file is not the one moved (changed meanwhile?)");
                text->replace(begin + field.start, field.end - field.start, FormatSeconds(toSeconds, DecimalsOf(number)));
                return true;
            }
            ++seen;
        }
        begin = end + 1;
    }
    return fail(0, "no such scene switch");
}

bool SceneScriptEdit::SetSwitchTimeInFile(const char* path, int index, float fromSeconds, float toSeconds)
{
    if (!path || !path[0]) return false;
    FILE* file = fopen(path, "rb");
    if (!file) {
        LogLine(LogLevel::Error, "%s: cannot open it to move the switch: %s", path, strerror(errno));
        return false;
    }
    std::string text;
    char buffer[16384];
    size_t got = 0;
    bool tooBig = false;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + got > kMaxFileSize) {
            tooBig = true;
            break;
        }
        text.append(buffer, got);
    }
    const bool readFailed = ferror(file) != 0;
    fclose(file);
    if (tooBig || readFailed) {
        LogLine(LogLevel::Error, "%s: %s", path, tooBig ? "too large to edit" : "cannot be read");
        return false;
    }
    char error[kErrorSize] = {};
    if (!SetSwitchTime(&text, index, fromSeconds, toSeconds, error, sizeof error)) {
        LogLine(LogLevel::Error, "%s: %s", path, error);
        return false;
    }
    FileWriter writer(path, true, true);
    if (writer.IsOpen()) writer.Write(text.data(), 1, text.size());
    if (!writer.IsOpen() || !writer.Close()) {
        LogLine(LogLevel::Error, "%s: cannot be written: %s", path, strerror(writer.Error() ? writer.Error() : errno));
        return false;
    }
    return true;
}

} // namespace varneth
