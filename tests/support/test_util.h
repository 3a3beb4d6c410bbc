#pragma once
// Small helpers shared by the tests: a scratch directory per test, files
// written from strings, and a log capture that installs itself as the
// global error log for its lifetime.

#include "resources/error_log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varneth::test {

// A fresh directory under the build tree, removed on destruction. The
// constructor does not change the working directory; ChangeInto does, and
// the destructor restores it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& Path() const { return path_; }
    std::string File(const std::string& relative) const { return path_ + "/" + relative; }
    void ChangeInto();

private:
    std::string path_;
    std::string previous_;
};

void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadFileText(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// Lowers this process's file-size limit (RLIMIT_FSIZE) for its lifetime: a
// write past it fails (SIGXFSZ is ignored meanwhile) as a write to a full
// disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long previousSoft_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

struct LogEntry {
    uint32_t colour;
    std::string text;
};

// Installs an ErrorLog (no file, no window) as gErrorLog with a sink that
// keeps every message; restores the previous log on destruction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    const std::vector<LogEntry>& Entries() const { return entries_; }
    int ErrorCount() const;
    bool Contains(const std::string& fragment) const;
    void Clear() { entries_.clear(); }
    std::string Dump() const;

private:
    static void Sink(void* user, uint32_t colour, const char* text);
    ErrorLog log_;
    ErrorLog* previous_;
    std::vector<LogEntry> entries_;
};

// Installs a TextTable built from "#define key text" lines as gTextTable
// for its lifetime. With no argument, uses the project's English language file.
class TextTableScope {
public:
    TextTableScope();
    explicit TextTableScope(const std::string& languageText);
    ~TextTableScope();

private:
    void* table_;
    void* previous_;
};

} // namespace varneth::test
