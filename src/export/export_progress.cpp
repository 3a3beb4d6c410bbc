/*
 * Formats and prints an export's progress line. Update shows a line only when enough of the
 * caller's elapsed seconds have passed since the last one. Show builds the text with the static
 * Format and either rewrites the terminal line or appends a new one. Finish always shows and then
 * ends the line.
 */
#include "export/export_progress.h"

#include <cinttypes>

namespace varneth {

namespace {

// Whole seconds as m:ss, or h:mm:ss from an hour on.
void FormatDuration(double seconds, char* out, size_t size)
{
    // Rounded to the nearest second, so 3725.4 becomes 1:02:05.
    const int64_t s = static_cast<int64_t>(seconds + 0.5);
    if (s >= 3600) {
        snprintf(out, size, "%" PRId64 ":%02d:%02d", s / 3600, static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    } else {
        snprintf(out, size, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    }
}

} // namespace

ExportProgress::ExportProgress(FILE* out, bool inPlace, int64_t total, int fps)
    : out_(out), inPlace_(inPlace), total_(total), fps_(fps)
{
}

void ExportProgress::Format(int64_t done, int64_t total, int fps, double elapsed, char* out, size_t size)
{
    // The percentage truncates, so 120 of 3900 frames gives 3.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 0;
    // With no frames done or no time passed there is no rate yet, so speed and time left are left
    // out instead of dividing by zero.
    if (done <= 0 || elapsed <= 0.0) {
        snprintf(out, size, "%" PRId64 " of %" PRId64 " frames (%d%%)", done, total, percent);
        return;
    }
    const double rate = static_cast<double>(done) / elapsed;
    // A rate of 41.7 frames/s at 60 fps gives 0.69x real time.
    const double realTime = fps > 0 ? rate / fps : 0.0;
    char left[32];
    FormatDuration(static_cast<double>(total - done) / rate, left, sizeof left);
    snprintf(out, size, "%" PRId64 " of %" PRId64 " frames (%d%%), %.1f frames/s (%.2fx real time), %s left", done,
             total, percent, rate, realTime, left);
}

void ExportProgress::Show(int64_t done, double elapsed)
{
    if (!out_) return;
    char line[kLineSize];
    Format(done, total_, fps_, elapsed, line, sizeof line);
    // In place: back to the line's start, the text, then clear what a
    // longer earlier line left behind.
    if (inPlace_) {
        fprintf(out_, "\rexport: %s\033[K", line);
    } else {
        fprintf(out_, "export: %s\n", line);
    }
    fflush(out_);
    lastShown_ = elapsed;
}

void ExportProgress::Update(int64_t done, double elapsed)
{
    const double interval = inPlace_ ? kTerminalSeconds : kQuietSeconds;
    // lastShown_ starts at -1, so the first Update always shows a line.
    if (lastShown_ >= 0.0 && elapsed - lastShown_ < interval) return;
    Show(done, elapsed);
}

void ExportProgress::Finish(int64_t done, double elapsed)
{
    Show(done, elapsed);
    if (inPlace_ && out_) {
        fputc('\n', out_);
        fflush(out_);
    }
}

} // namespace varneth
