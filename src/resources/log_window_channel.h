#pragma once
// LogWindowChannel: the engine's end of the live log window. The viewer
// program creates a shared-memory record and two semaphores; the engine
// opens them, and for each record waits at most 10 ms for the viewer's
// "taken" signal, writes the 264-byte record and posts "ready".

#include <cstdint>

namespace varneth {

constexpr int kLogRecordSize = 264;
constexpr int kLogViewSize = 1024;

class LogWindowChannel;

LogWindowChannel* OpenLogWindowChannel();
void CloseLogWindowChannel(LogWindowChannel* channel);
void SendLogRecord(LogWindowChannel* channel, uint32_t type, uint32_t colour, const char* text);

} // namespace varneth
