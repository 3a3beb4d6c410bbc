#pragma once
// ErrorLog: the engine's message log. Every message has one of four levels
// (shown as colours) and goes to up to three outputs: an HTML file, the live
// log window (a separate process reached through shared memory) and an
// optional in-process sink that tests and tools install.
// Capacity: a formatted message is at most kMaxMessage characters.

#include <cstdarg>
#include <cstdint>

namespace varneth {

enum class LogLevel { Info, Green, Yellow, Error };

constexpr uint32_t kColourInfo = 0xffffff;
constexpr uint32_t kColourGreen = 0x60ff60;
constexpr uint32_t kColourYellow = 0xffff60;
constexpr uint32_t kColourError = 0xff6060;

uint32_t LogLevelColour(LogLevel level);

// Receives every message after formatting, with its colour. Plain function
// pointer so that tests can count errors without owning the log.
using LogSink = void (*)(void* user, uint32_t colour, const char* text);

class LogWindowChannel;

class ErrorLog {
public:
    static constexpr int kMaxMessage = 559;
    static constexpr int kNameSize = 128;

    ErrorLog(const char* baseName, bool fileOutput, bool windowOutput);
    ~ErrorLog();
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Green(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Yellow(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Write(LogLevel level, const char* format, va_list args);
    void WriteText(uint32_t colour, const char* text);

    void SetSink(LogSink sink, void* user) { sink_ = sink; sinkUser_ = user; }
    const char* FileName() const { return fileName_; }
    bool FileOutput() const { return fileOutput_; }

private:
    char fileName_[kNameSize] = {};
    bool fileOutput_ = false;
    bool windowOutput_ = false;
    LogWindowChannel* channel_ = nullptr;
    LogSink sink_ = nullptr;
    void* sinkUser_ = nullptr;
};

} // namespace varneth
