/*
 * Defines the global service pointers and the logging helpers that read them. LogTextArgs looks up
 * the key's language text, falls back to a format built from the key itself for warnings and
 * errors, and fills it through SafeFormat. LogScope pushes a location when made and pops it when
 * destroyed.
 */
#include "resources/services.h"

#include "resources/text_table.h"

#include <cstdarg>

namespace varneth {

ErrorLog* gErrorLog = nullptr;
Archive* gArchive = nullptr;
TextTable* gTextTable = nullptr;

const char* Text(const char* key)
{
    if (!gTextTable) return "";
    return gTextTable->Lookup(key);
}

void LogTextArgs(LogLevel level, const char* key, const FormatArg* args, int argCount)
{
    if (!gErrorLog) return;
    char message[ErrorLog::kMaxMessage + 1];
    // Without a language file a warning or an error still says what it is:
    // its key and its arguments, "txt_FilenotFound (a.bmp)".
    const char* format = Text(key);
    char fallback[ErrorLog::kMaxMessage + 1];
    // With two arguments, key "txt_X" becomes "txt_X (%s, %s)". The loop stops once snprintf has
    // filled the buffer.
    if (!format[0] && level >= LogLevel::Yellow && key) {
        int n = snprintf(fallback, sizeof fallback, "%s", key);
        for (int i = 0; i < argCount && n > 0 && n < static_cast<int>(sizeof fallback); ++i)
            n += snprintf(fallback + n, sizeof fallback - static_cast<size_t>(n), "%s%%s%s", i ? ", " : " (",
                          i + 1 == argCount ? ")" : "");
        format = fallback;
    }
    SafeFormat(message, sizeof message, format, args, argCount);
    gErrorLog->WriteText(LogLevelColour(level), message);
}

void LogLine(LogLevel level, const char* format, ...)
{
    if (!gErrorLog) return;
    va_list args;
    va_start(args, format);
    gErrorLog->Write(level, format, args);
    va_end(args);
}

// The log is kept from construction, so the destructor pops the same log even if gErrorLog changes
// meanwhile.
LogScope::LogScope(const char* file, int line) : log_(gErrorLog)
{
    if (log_) log_->PushLocation(file, line);
}

LogScope::~LogScope()
{
    if (log_) log_->PopLocation();
}

void LogScope::SetLine(int line)
{
    if (log_) log_->SetLocationLine(line);
}

} // namespace varneth
