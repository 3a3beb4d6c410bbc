/*
 * Installs a callback that sends FFmpeg's warnings and errors to the engine log, errors as Error
 * and warnings as Yellow, and drops everything more verbose.
 */
#include "export/ffmpeg_log.h"

#include "resources/services.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

void LogFfmpegLine(void*, int level, const char* format, va_list args)
{
    // Higher levels are more verbose; anything past a warning is ignored.
    if (level > AV_LOG_WARNING) return;
    char line[512];
    // Messages longer than the buffer are cut to 511 characters.
    vsnprintf(line, sizeof line, format, args);
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
    if (length == 0) return;
    LogLine(level <= AV_LOG_ERROR ? LogLevel::Error : LogLevel::Yellow, "FFmpeg: %s", line);
}

} // namespace

void RouteFfmpegMessagesToLog()
{
    av_log_set_callback(LogFfmpegLine);
}

} // namespace varneth
