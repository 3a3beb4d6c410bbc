#pragma once
// ToolLog: the services a command-line tool needs, installed as the global
// gErrorLog and gTextTable for its lifetime and restored afterwards. Messages
// go to a stream (normally stderr) as plain lines; the language file is the
// working directory's or the install's (FindLanguageFile); without one keyed
// messages are empty and not shown.

#include <cstdint>
#include <cstdio>

namespace varneth {

class ErrorLog;
class TextTable;

class ToolLog {
public:
    explicit ToolLog(FILE* out);
    ~ToolLog();
    ToolLog(const ToolLog&) = delete;
    ToolLog& operator=(const ToolLog&) = delete;

    int ErrorCount() const { return errorCount_; }

private:
    static void Sink(void* user, uint32_t colour, const char* text);
    FILE* out_;
    int errorCount_ = 0;
    ErrorLog* log_ = nullptr;
    TextTable* table_ = nullptr;
    ErrorLog* previousLog_ = nullptr;
    TextTable* previousTable_ = nullptr;
};

} // namespace varneth
