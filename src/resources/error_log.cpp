/*
 * Formats messages and sends each one, under one mutex, to the HTML file, the log window channel,
 * a console stream and a sink; before that it counts the message and, for warnings and errors,
 * keeps it in the recent ring and puts the pushed places in front of it. The four level methods
 * format through Write, which passes the text to WriteText as a colour; WriteText turns that
 * colour back into a level. The constructor writes the HTML head and the destructor writes its
 * end. While file output is on, each message in between is appended by opening the file again. The
 * places and the ring are changed only while the lock is held.
 */
#include "resources/error_log.h"

#include "resources/append_file.h"
#include "resources/file_writer.h"
#include "resources/log_window_channel.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace varneth {

namespace {

// One line however the text is made: "where: error: text", where is the
// located prefix of prefixLength characters the text starts with, so that
// tools and terminals can take it apart like a compiler's messages.
void WriteConsoleLine(FILE* out, LogLevel level, const char* text, int prefixLength, const char* program)
{
    // Room for the program's name, a message of kMaxMessage characters, every place prefix that
    // can be shown, and the tags.
    char line[ErrorLog::kNameSize + ErrorLog::kMaxMessage + 1 +
              ErrorLog::kMaxLocations * (ErrorLog::kLocationNameSize + 16) + 16];
    const char* tag = level == LogLevel::Error ? "error: " : level == LogLevel::Yellow ? "warning: " : "";
    // The program's name goes first only for a warning or error that has no place prefix. For
    // example, Error "bad" from program "varneth" gives "varneth: error: bad", while with the
    // prefix "a.txt:3: " it gives "a.txt:3: error: bad".
    const bool named = tag[0] && prefixLength == 0 && program[0];
    snprintf(line, sizeof line, "%s%s%.*s%s%s", named ? program : "", named ? ": " : "", prefixLength, text, tag,
             text + prefixLength);
    // Line ends inside the message become spaces, so that one message is still one console line.
    for (char* c = line; *c; ++c) {
        if (*c == '\n' || *c == '\r') *c = ' ';
    }
    fprintf(out, "%s\n", line);
    fflush(out);
}

} // namespace

uint32_t LogLevelColour(LogLevel level)
{
    switch (level) {
    case LogLevel::Info: return kColourInfo;
    case LogLevel::Green: return kColourGreen;
    case LogLevel::Yellow: return kColourYellow;
    case LogLevel::Error: return kColourError;
    }
    // Reached only for a value outside the four enumerators.
    return kColourInfo;
}

ErrorLog::ErrorLog(const char* baseName, bool fileOutput, bool windowOutput)
    : fileOutput_(fileOutput), windowOutput_(windowOutput),
      recent_(new (std::nothrow) LogRecord[kRecentCapacity])
{
    if (fileOutput_) {
        // With no base name there is no file to write to, so file output is turned off.
        if (!baseName || !baseName[0]) {
            fileOutput_ = false;
        } else {
            snprintf(fileName_, sizeof fileName_, "%s.html", baseName);
            // The file is opened for writing, which replaces any earlier log, and it is closed
            // when this writer leaves scope; later messages open it again through AppendFile.
            FileWriter file(fileName_, false);
            static const char* const kOpening[] = {
                "<html>\r\n", "<head>\r\n", "<title>Varneth-Errorlog</title>\r\n", "</head>\r\n",
                "<body bgcolor=#000000>\r\n"};
            for (const char* line : kOpening) file.Write(line, 1, strlen(line));
        }
    }
    if (windowOutput_) {
        channel_ = OpenLogWindowChannel();
        if (channel_) {
            SendLogRecord(channel_, 0, 0, "");
            SendLogRecord(channel_, 1, 0, "");
        }
    }
}

ErrorLog::~ErrorLog()
{
    if (windowOutput_ && channel_) CloseLogWindowChannel(channel_);
    channel_ = nullptr;
    // Writes the ends of the tags that the constructor opened; each of the two strings is exactly
    // 9 bytes long.
    if (fileOutput_) {
        AppendFile file(fileName_);
        file.Write("</body>\r\n", 1, 9);
        file.Write("</html>\r\n", 1, 9);
    }
}

void ErrorLog::Write(LogLevel level, const char* format, va_list args)
{
    char message[kMaxMessage + 1];
    // A null format gives an empty message; longer output is cut to kMaxMessage characters.
    vsnprintf(message, sizeof message, format ? format : "", args);
    WriteText(LogLevelColour(level), message);
}

void ErrorLog::SetConsole(FILE* out, LogLevel minimum, const char* program)
{
    std::lock_guard<std::mutex> hold(lock_);
    console_ = out;
    consoleLevel_ = minimum;
    // The name is copied, so the caller's string does not need to outlive the call; it is cut to
    // kNameSize - 1 characters.
    snprintf(consoleProgram_, sizeof consoleProgram_, "%s", program ? program : "");
}

void ErrorLog::PushLocation(const char* file, int line)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (locationDepth_ < kMaxLocations) {
        Location& place = locations_[locationDepth_];
        snprintf(place.file, sizeof place.file, "%s", file ? file : "");
        place.line = line;
    }
    // The depth also counts places beyond kMaxLocations, which are not stored, so that every pop
    // still matches its push.
    ++locationDepth_;
}

void ErrorLog::SetLocationLine(int line)
{
    std::lock_guard<std::mutex> hold(lock_);
    // When the innermost place is beyond kMaxLocations, it was never stored, and the call changes
    // nothing.
    if (locationDepth_ > 0 && locationDepth_ <= kMaxLocations) locations_[locationDepth_ - 1].line = line;
}

void ErrorLog::PopLocation()
{
    std::lock_guard<std::mutex> hold(lock_);
    // Pops beyond the pushes stop at zero.
    if (locationDepth_ > 0) --locationDepth_;
}

int ErrorLog::FormatLocation(char* out, int size) const
{
    std::lock_guard<std::mutex> hold(lock_);
    return FormatLocationLocked(out, size);
}

int ErrorLog::FormatLocationLocked(char* out, int size) const
{
    // The caller must hold the lock.
    if (!out || size <= 0) return 0;
    out[0] = 0;
    int length = 0;
    const int shown = locationDepth_ < kMaxLocations ? locationDepth_ : kMaxLocations;
    for (int i = 0; i < shown && length < size - 1; ++i) {
        const Location& place = locations_[i];
        // Places pushed with an empty file name are left out.
        if (!place.file[0]) continue;
        const int n = place.line > 0 ? snprintf(out + length, static_cast<size_t>(size - length), "%s:%d: ",
                                                place.file, static_cast<int>(place.line))
                                     : snprintf(out + length, static_cast<size_t>(size - length), "%s: ", place.file);
        if (n < 0) break;
        // When the output is cut, snprintf returns the length it would have written, so length is
        // held at size - 1, which ends the loop. For example, ("a.txt", 3) and ("b.obj", 0) give
        // "a.txt:3: b.obj: ", which is 16 characters.
        length = n < size - length ? length + n : size - 1;
    }
    return length;
}

void ErrorLog::WriteText(uint32_t colour, const char* text)
{
    if (!text) text = "";
    // Any colour other than the three known ones counts as Info.
    const LogLevel level = colour == kColourError    ? LogLevel::Error
                           : colour == kColourYellow ? LogLevel::Yellow
                           : colour == kColourGreen  ? LogLevel::Green
                                                     : LogLevel::Info;
    std::lock_guard<std::mutex> hold(lock_);
    if (level == LogLevel::Error) errorCount_.fetch_add(1, std::memory_order_relaxed);
    if (level == LogLevel::Yellow) warningCount_.fetch_add(1, std::memory_order_relaxed);
    // This runs before the places are put in front, so the kept record holds the bare text and its
    // place is stored separately.
    if (level >= LogLevel::Yellow) KeepRecent(level, text);
    // Warnings and errors carry the places they come from, in every output.
    char located[kMaxMessage + 1 + kMaxLocations * (kLocationNameSize + 16)];
    int prefixLength = 0;
    if (level >= LogLevel::Yellow && locationDepth_ > 0) {
        prefixLength = FormatLocationLocked(located, sizeof located);
        // The message follows the prefix in the same buffer; when the two are too long together,
        // the end of the message is cut.
        snprintf(located + prefixLength, sizeof located - static_cast<size_t>(prefixLength), "%s", text);
        text = located;
    }
    if (fileOutput_) {
        // The line buffer holds 256 bytes: longer lines are cut to 255 characters.
        char line[256];
        // The colour is written in lower-case hex, for example kColourError gives "ff6060".
        int n = snprintf(line, sizeof line, "<font color=#%x> %s <br></font>\r\n", colour, text);
        if (n > 0) {
            // snprintf returns the length it would have written, so a longer line is written as
            // its first 255 bytes.
            size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
            AppendFile file(fileName_);
            file.Write(line, 1, length);
        }
    }
    if (windowOutput_ && channel_) SendLogRecord(channel_, 2, colour, text);
    // An empty message is left out of the console.
    if (console_ && level >= consoleLevel_ && text[0]) WriteConsoleLine(console_, level, text, prefixLength, consoleProgram_);
    // The sink runs while the lock is still held.
    if (sink_) sink_(sinkUser_, colour, text);
}

void ErrorLog::KeepRecent(LogLevel level, const char* text)
{
    // With no ring, nothing is kept and the total does not grow.
    if (!recent_) return;
    const uint64_t total = recentTotal_.load(std::memory_order_relaxed);
    // Once kRecentCapacity records are kept, the next one overwrites the oldest.
    LogRecord& record = recent_[total % kRecentCapacity];
    record.level = level;
    // The innermost place named: where the message comes from most closely.
    record.file[0] = 0;
    record.line = 0;
    const int shown = locationDepth_ < kMaxLocations ? locationDepth_ : kMaxLocations;
    for (int i = shown - 1; i >= 0; --i) {
        if (!locations_[i].file[0]) continue;
        snprintf(record.file, sizeof record.file, "%s", locations_[i].file);
        record.line = locations_[i].line;
        break;
    }
    snprintf(record.text, sizeof record.text, "%s", text);
    // The release store comes after the record is filled, and it pairs with the acquire load in
    // RecentTotal.
    recentTotal_.store(total + 1, std::memory_order_release);
}

int ErrorLog::CopyRecent(LogRecord* out, int capacity, uint64_t* total) const
{
    std::lock_guard<std::mutex> hold(lock_);
    const uint64_t all = recentTotal_.load(std::memory_order_relaxed);
    if (total) *total = all;
    if (!out || capacity <= 0 || !recent_) return 0;
    const uint64_t kept = all < kRecentCapacity ? all : kRecentCapacity;
    const uint64_t count = kept < static_cast<uint64_t>(capacity) ? kept : static_cast<uint64_t>(capacity);
    // Copies the newest count records, oldest first. For example, all = 300 and capacity = 10 give
    // kept = 256 and count = 10, so slots 34 to 43 (300 % 256 = 44) are copied. Because count is
    // never more than all, all - count cannot wrap.
    for (uint64_t i = 0; i < count; ++i) out[i] = recent_[(all - count + i) % kRecentCapacity];
    return static_cast<int>(count);
}

// Each level gets a variadic method that passes its arguments on to Write.
#define VARNETH_LOG_LEVEL(name, level)              \
    void ErrorLog::name(const char* format, ...)    \
    {                                               \
        va_list args;                               \
        va_start(args, format);                     \
        Write(level, format, args);                 \
        va_end(args);                               \
    }
VARNETH_LOG_LEVEL(Info, LogLevel::Info)
VARNETH_LOG_LEVEL(Green, LogLevel::Green)
VARNETH_LOG_LEVEL(Yellow, LogLevel::Yellow)
VARNETH_LOG_LEVEL(Error, LogLevel::Error)
#undef VARNETH_LOG_LEVEL

} // namespace varneth
