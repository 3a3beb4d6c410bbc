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
    SafeFormat(message, sizeof message, Text(key), args, argCount);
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

} // namespace varneth
