#pragma once
// The long-lived service objects, reached through global pointers that
// start-up sets and shutdown clears. Any of them may be null (tests, tools):
// the helpers below then drop the message or answer with an empty text.

#include "resources/error_log.h"
#include "resources/safe_format.h"

namespace varneth {

class Archive;
class TextTable;

extern ErrorLog* gErrorLog;
extern Archive* gArchive;
extern TextTable* gTextTable;

// The text for a "txt_" key, or "" when there is no table or no such key.
const char* Text(const char* key);

// Logs the text of a key, used as a printf format over the arguments. The
// format comes from the language file, so it is applied with SafeFormat.
void LogTextArgs(LogLevel level, const char* key, const FormatArg* args, int argCount);

template <typename... Args>
void LogText(LogLevel level, const char* key, Args... args)
{
    if constexpr (sizeof...(Args) == 0) {
        LogTextArgs(level, key, nullptr, 0);
    } else {
        const FormatArg list[] = {MakeFormatArg(args)...};
        LogTextArgs(level, key, list, static_cast<int>(sizeof...(Args)));
    }
}

// Logs a literal line (progress lines such as "Creating ExecuteList").
void LogLine(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Names the place the messages logged during its lifetime come from (a
// script and its 1-based line, an object file), on the log that was global
// when it was made. Scopes nest: the outermost place is named first.
class LogScope {
public:
    explicit LogScope(const char* file, int line = 0);
    ~LogScope();
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;
    void SetLine(int line);

private:
    ErrorLog* log_;
};

} // namespace varneth
