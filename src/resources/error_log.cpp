#include "resources/error_log.h"

#include "resources/append_file.h"
#include "resources/file_writer.h"
#include "resources/log_window_channel.h"

#include <cstdio>
#include <cstring>

namespace varneth {

uint32_t LogLevelColour(LogLevel level)
{
    switch (level) {
    case LogLevel::Info: return kColourInfo;
    case LogLevel::Green: return kColourGreen;
    case LogLevel::Yellow: return kColourYellow;
    case LogLevel::Error: return kColourError;
    }
    return kColourInfo;
}

ErrorLog::ErrorLog(const char* baseName, bool fileOutput, bool windowOutput)
    : fileOutput_(fileOutput), windowOutput_(windowOutput)
{
    if (fileOutput_) {
        if (!baseName || !baseName[0]) {
            fileOutput_ = false;
        } else {
            snprintf(fileName_, sizeof fileName_, "%s.html", baseName);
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
    if (fileOutput_) {
        AppendFile file(fileName_);
        file.Write("</body>\r\n", 1, 9);
        file.Write("</html>\r\n", 1, 9);
    }
}

void ErrorLog::Write(LogLevel level, const char* format, va_list args)
{
    char message[kMaxMessage + 1];
    vsnprintf(message, sizeof message, format ? format : "", args);
    WriteText(LogLevelColour(level), message);
}

void ErrorLog::WriteText(uint32_t colour, const char* text)
{
    if (!text) text = "";
    if (fileOutput_) {
        // The line buffer holds 256 bytes: longer lines are cut to 255 characters.
        char line[256];
        int n = snprintf(line, sizeof line, "<font color=#%x> %s <br></font>\r\n", colour, text);
        if (n > 0) {
            size_t length = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
            AppendFile file(fileName_);
            file.Write(line, 1, length);
        }
    }
    if (windowOutput_ && channel_) SendLogRecord(channel_, 2, colour, text);
    if (sink_) sink_(sinkUser_, colour, text);
}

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
