#pragma once
// LogWindowViewer: the log-window program's end of the channel of
// log_window_channel.h. It creates the shared record and both semaphores
// (owner-only, replacing stale ones left by a crashed viewer), hands out each
// record the engine sends and acknowledges it, and removes the names again
// when deleted. RunLogWindowViewer prints every message record to a stream
// until asked to stop: on a terminal in its colour (ANSI 24-bit escapes),
// into a pipe or a file as plain lines.

#include "resources/log_window_channel.h"

#include <csignal>
#include <cstddef>
#include <cstdio>

namespace varneth {

class LogWindowViewer {
public:
    LogWindowViewer() = default;
    ~LogWindowViewer();
    LogWindowViewer(const LogWindowViewer&) = delete;
    LogWindowViewer& operator=(const LogWindowViewer&) = delete;

    // Creates the channel under the current base name; false (with the
    // reason on stderr-friendly errno) when any part cannot be made.
    bool Create();
    // Waits at most timeoutMs for a record: 1 = one was copied into record
    // and acknowledged, 0 = none came (or a signal interrupted the wait),
    // -1 = the channel is not open.
    int Receive(LogWindowRecord* record, int timeoutMs);
    bool IsOpen() const { return view_ != nullptr; }
    void Destroy();

private:
    void* ready_ = nullptr;
    void* taken_ = nullptr;
    unsigned char* view_ = nullptr;
    bool created_ = false;
};

// One message as a line: the text with control characters shown as '?' and
// a line feed, between a colour escape and a reset when colour is true.
// Returns the length written.
size_t FormatLogRecord(const LogWindowRecord& record, bool colour, char* out, size_t size);

// Creates the channel and prints every type-2 record to out until *stop
// becomes non-zero. Returns 0 after a clean stop, 1 when the channel could
// not be created.
int RunLogWindowViewer(FILE* out, volatile sig_atomic_t* stop);

} // namespace varneth
