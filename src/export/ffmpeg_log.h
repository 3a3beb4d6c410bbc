#pragma once
// FFmpeg's own messages kept off the terminal: its warnings and errors go to
// the engine's log instead, where they can be read when the one-line error
// of an export or a join is not enough. Safe to call more than once.

namespace varneth {

void RouteFfmpegMessagesToLog();

} // namespace varneth
