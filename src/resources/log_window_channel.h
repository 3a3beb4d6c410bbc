#pragma once
// LogWindowChannel: the engine's end of the live log window. The viewer
// program (varneth-logview) creates a POSIX shared-memory object and two
// named semaphores, all owner-only (0600) and named after the user id; the
// engine opens them, and for each record waits at most 10 ms for the
// viewer's "taken" signal, writes the 264-byte record to the start of the
// 1024-byte view and posts "ready". Without a viewer nothing is sent.
//
// Record layout (little-endian): type u32 at 0 (0 and 1 once each when the
// connection is made, 2 for a message), colour u32 at 4 (0xRRGGBB), text at
// 8: 256 bytes, NUL-terminated, cut to 255 characters.

#include <cstddef>
#include <cstdint>

namespace varneth {

constexpr int kLogRecordSize = 264;
constexpr int kLogViewSize = 1024;
constexpr int kLogTextSize = 256;
// How long a sender waits for the viewer to take the previous record.
constexpr int kLogWaitMilliseconds = 10;

struct LogWindowRecord {
    uint32_t type;
    uint32_t colour;
    char text[kLogTextSize];
};

// The shared names are "<base>-mapping", "<base>-event" (record ready) and
// "<base>-event2" (record taken). The base defaults to
// "/varneth-logwindow-<uid>"; tests give each run its own. Not thread-safe:
// set it before any channel is opened.
void SetLogWindowChannelBase(const char* base);
// Writes "<base><suffix>" into out; false when it does not fit.
bool LogWindowChannelName(char* out, size_t size, const char* suffix);

void EncodeLogRecord(const LogWindowRecord& record, uint8_t* bytes);
void DecodeLogRecord(const uint8_t* bytes, LogWindowRecord* record);

class LogWindowChannel;

// Null when no viewer has created the channel (or it is not this user's).
LogWindowChannel* OpenLogWindowChannel();
void CloseLogWindowChannel(LogWindowChannel* channel);
void SendLogRecord(LogWindowChannel* channel, uint32_t type, uint32_t colour, const char* text);

} // namespace varneth
