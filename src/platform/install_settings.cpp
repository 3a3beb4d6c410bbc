/*
 * Fills InstallSettings from a per-user key=value file, starting from built-in defaults.
 * ReadInstallSettings builds the path from XDG_CONFIG_HOME, else HOME. ReadInstallSettingsFile
 * resets to defaults, accepts only a regular file of at most 64 KiB, and reads it whole into
 * memory. ParseInstallSettings splits the text at newlines, and ParseLine trims each line, skips
 * comments and recognizes three keys. Unknown keys and values too long for their field leave that
 * field unchanged.
 */
#include "platform/install_settings.h"

#include "resources/file_reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace varneth {

namespace {

// Settings files are a few lines; anything larger is not one.
constexpr long kMaxSettingsSize = 65536;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Copies [start, end) into field when it fits with its terminator.
void SetField(char* field, size_t capacity, const char* start, const char* end)
{
    size_t length = static_cast<size_t>(end - start);
    // A value that needs capacity or more bytes is dropped, keeping the earlier content.
    if (length + 1 > capacity) return;
    memcpy(field, start, length);
    field[length] = 0;
}

void ParseLine(const char* start, const char* end, InstallSettings* settings)
{
    while (start < end && IsBlank(*start)) ++start;
    while (end > start && IsBlank(end[-1])) --end;
    // A comment needs '#' or ';' first after the leading blanks. Elsewhere these characters are
    // kept as part of the value.
    if (start == end || *start == '#' || *start == ';') return;
    const char* equals = static_cast<const char*>(memchr(start, '=', static_cast<size_t>(end - start)));
    if (!equals) return;
    // "path = /x" gives key "path" and value "/x". The split is at the first '=', so a value may
    // contain '='.
    const char* keyEnd = equals;
    while (keyEnd > start && IsBlank(keyEnd[-1])) --keyEnd;
    const char* value = equals + 1;
    while (value < end && IsBlank(*value)) ++value;
    // A NUL inside the value would silently cut it; such a line is ignored.
    if (memchr(value, 0, static_cast<size_t>(end - value))) return;
    std::string_view key(start, static_cast<size_t>(keyEnd - start));
    // A later line for the same key overrides an earlier one, and an empty value clears the field.
    if (key == "path") SetField(settings->path, sizeof settings->path, value, end);
    else if (key == "archive") SetField(settings->archive, sizeof settings->archive, value, end);
    else if (key == "password") SetField(settings->password, sizeof settings->password, value, end);
}

} // namespace

void SetInstallDefaults(InstallSettings* settings)
{
    // Every field is zeroed first, so path stays empty unless the file sets it.
    memset(settings, 0, sizeof *settings);
    snprintf(settings->archive, sizeof settings->archive, "%s", "invitation.far");
    snprintf(settings->password, sizeof settings->password, "%s", "bramwick!");
}

void ParseInstallSettings(const char* text, size_t size, InstallSettings* settings)
{
    if (!text || !settings) return;
    const char* end = text + size;
    const char* line = text;
    while (line < end) {
        const char* lineEnd = static_cast<const char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (!lineEnd) lineEnd = end;
        ParseLine(line, lineEnd, settings);
        // Lines ending in CRLF also work, because the trailing '\r' is trimmed as a blank.
        line = lineEnd + 1;
    }
}

bool InstallSettingsPath(char* out, size_t size)
{
    const char* configHome = getenv("XDG_CONFIG_HOME");
    int written;
    // Relative values are invalid by the XDG rules and are ignored.
    if (configHome && configHome[0] == '/') {
        written = snprintf(out, size, "%s/varneth/settings.ini", configHome);
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') {
            if (size) out[0] = 0;
            return false;
        }
        written = snprintf(out, size, "%s/.config/varneth/settings.ini", home);
    }
    // A path that snprintf truncated is rejected, and out is left empty.
    if (written < 0 || static_cast<size_t>(written) >= size) {
        if (size) out[0] = 0;
        return false;
    }
    return true;
}

bool ReadInstallSettingsFile(const char* fileName, InstallSettings* settings)
{
    // Defaults come first, so every false return still leaves usable settings.
    SetInstallDefaults(settings);
    struct stat info;
    // No settings file is the normal case: nothing to log.
    if (!fileName || stat(fileName, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxSettingsSize)
        return false;
    FileReader file(fileName, true);
    if (!file.InMemory()) return false;
    ParseInstallSettings(reinterpret_cast<const char*>(file.Data()), static_cast<size_t>(file.Size()), settings);
    return true;
}

bool ReadInstallSettings(InstallSettings* settings)
{
    char fileName[1024];
    // Without a usable path the defaults are still applied.
    if (!InstallSettingsPath(fileName, sizeof fileName)) {
        SetInstallDefaults(settings);
        return false;
    }
    return ReadInstallSettingsFile(fileName, settings);
}

} // namespace varneth
