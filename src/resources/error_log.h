#pragma once
// ErrorLog: the engine's message log. Every message has one of four levels
// (shown as colours) and goes to up to four outputs: an HTML file, the live
// log window (a separate process reached through shared memory), a console
// stream (stderr for the player and the tools) that gets the levels from a
// chosen one up, one line each, and an optional in-process sink that tests
// and tools install. Warnings and errors name where they come from: the
// places pushed with PushLocation (a script and its line, the object file
// being read), outermost first, as "file:line: file: text".
// The most recent warnings and errors are also kept in memory, in a ring of
// kRecentCapacity records (level, innermost place, text), for an overlay to
// show while the program runs; the oldest leave first and are counted.
// Messages may come from several threads (an export's encoder logs from its
// worker): one lock orders the outputs, the places and the ring. A sink must
// not log.
// Capacities: a formatted message is at most kMaxMessage characters; at
// most kMaxLocations places are named (deeper ones are counted, not shown);
// kRecentCapacity warnings and errors kept.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

namespace varneth {

// In rising order of importance: a console shows one level and those above.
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

// One kept warning or error: the innermost place pushed when it was logged
// (file "" for none; line 0 for the file as a whole) and the text without
// the places.
struct LogRecord {
    static constexpr int kFileSize = 128;
    static constexpr int kTextSize = 560;
    LogLevel level = LogLevel::Info;
    int32_t line = 0;
    char file[kFileSize] = {};
    char text[kTextSize] = {};
};

class ErrorLog {
public:
    static constexpr int kMaxMessage = LogRecord::kTextSize - 1;
    static constexpr int kNameSize = 128;
    static constexpr int kMaxLocations = 4;
    static constexpr int kLocationNameSize = LogRecord::kFileSize;
    static constexpr int kRecentCapacity = 256;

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
    // Messages of level minimum and above also go to out as one line each:
    // "where: error: text", "where: warning: text", lower levels as their
    // text alone. A warning or error from no place in particular starts with
    // the program's name when one is given ("varneth: error: text"), as
    // command-line programs name themselves. Null out: no console.
    void SetConsole(FILE* out, LogLevel minimum, const char* program = nullptr);
    const char* FileName() const { return fileName_; }
    bool FileOutput() const { return fileOutput_; }
    bool WindowConnected() const { return channel_ != nullptr; }

    // Where the next messages come from: a file and a 1-based line in it
    // (0: the file as a whole). Pushes and pops pair up (LogScope does it).
    void PushLocation(const char* file, int line);
    void SetLocationLine(int line);
    void PopLocation();
    // "file:line: file: " for the places pushed now, or "".
    int FormatLocation(char* out, int size) const;

    // Messages of each level so far.
    int ErrorCount() const { return errorCount_.load(std::memory_order_relaxed); }
    int WarningCount() const { return warningCount_.load(std::memory_order_relaxed); }

    // The kept warnings and errors, oldest first: the newest min(capacity,
    // kept) of them into out; returns how many were copied. total (may be
    // null) gets the number of warnings and errors logged so far, so that
    // total minus the count copied is the number dropped, and a caller sees
    // from an unchanged total that nothing new came.
    int CopyRecent(LogRecord* out, int capacity, uint64_t* total) const;
    uint64_t RecentTotal() const { return recentTotal_.load(std::memory_order_acquire); }

private:
    struct Location {
        char file[kLocationNameSize];
        int32_t line;
    };

    int FormatLocationLocked(char* out, int size) const;
    void KeepRecent(LogLevel level, const char* text);

    char fileName_[kNameSize] = {};
    bool fileOutput_ = false;
    bool windowOutput_ = false;
    LogWindowChannel* channel_ = nullptr;
    LogSink sink_ = nullptr;
    void* sinkUser_ = nullptr;
    FILE* console_ = nullptr;
    LogLevel consoleLevel_ = LogLevel::Error;
    char consoleProgram_[kNameSize] = {};
    Location locations_[kMaxLocations] = {};
    int locationDepth_ = 0;
    std::atomic<int> errorCount_{0};
    std::atomic<int> warningCount_{0};
    mutable std::mutex lock_;
    // The ring of kept messages (null when it could not be had: nothing is
    // kept) and the count ever put into it; slot total % capacity is next.
    std::unique_ptr<LogRecord[]> recent_;
    std::atomic<uint64_t> recentTotal_{0};
};

} // namespace varneth
