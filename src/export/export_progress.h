#pragma once
// ExportProgress: the progress line of an export on stderr: frames done of
// the total, the speed (frames per second and against real time) and the
// time left. On a terminal one line is rewritten in place a few times a
// second; into a file or a pipe a new line is written every kQuietSeconds.
// The clock is the caller's: it passes the seconds since the export began.
// Given the stream (not owned).

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace varneth {

class ExportProgress {
public:
    static constexpr double kTerminalSeconds = 0.25;
    static constexpr double kQuietSeconds = 5.0;
    static constexpr int kLineSize = 160;

    ExportProgress(FILE* out, bool inPlace, int64_t total, int fps);

    // Shows the state when the last line is old enough.
    void Update(int64_t done, double elapsed);
    // Shows the state once more and ends the line.
    void Finish(int64_t done, double elapsed);

    // "120 of 3900 frames (3%), 41.7 frames/s (0.69x real time), 1:30 left"
    static void Format(int64_t done, int64_t total, int fps, double elapsed, char* out, size_t size);

private:
    void Show(int64_t done, double elapsed);

    FILE* out_;
    bool inPlace_;
    int64_t total_;
    int fps_;
    double lastShown_ = -1.0;
};

} // namespace varneth
