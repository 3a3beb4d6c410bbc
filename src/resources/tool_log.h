#pragma once
// ToolLog: the services a command-line tool needs, installed as the global
// gErrorLog and gTextTable for its lifetime and restored afterwards. Messages
// go to a stream (normally stderr) through the log's console output, one
// line each, warnings and errors with their place and tag; the language file
// is the working directory's or the install's (FindLanguageFile); without
// one keyed messages other than warnings and errors are empty and not shown.

#include "resources/error_log.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace varneth {

class TextTable;

class ToolLog {
public:
    // minimum: the lowest level shown (every message by default).
    explicit ToolLog(FILE* out, LogLevel minimum = LogLevel::Info);
    ~ToolLog();
    ToolLog(const ToolLog&) = delete;
    ToolLog& operator=(const ToolLog&) = delete;

    int ErrorCount() const { return log_->ErrorCount(); }
    int WarningCount() const { return log_->WarningCount(); }
    ErrorLog* Log() const { return log_.get(); }

private:
    std::unique_ptr<ErrorLog> log_;
    std::unique_ptr<TextTable> table_;
    ErrorLog* previousLog_ = nullptr;
    TextTable* previousTable_ = nullptr;
};

} // namespace varneth
