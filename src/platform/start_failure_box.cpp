#include "platform/start_failure_box.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace varneth {

namespace {

// The write end of the keeping stream: through to the real stderr at once,
// then into the kept lines.
ssize_t WriteThrough(void* cookie, const char* data, size_t size)
{
    StartFailureBox* box = static_cast<StartFailureBox*>(cookie);
    box->Keep(data, size);
    return static_cast<ssize_t>(size);
}

// A message box needs a screen a user looks at: not SDL's off-screen or
// dummy drivers (the tests' choice), not a machine without a display.
bool ScreenForABox()
{
    const char* driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) return false;
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    return (x11 && x11[0]) || (wayland && wayland[0]);
}

} // namespace

StartFailureBox::StartFailureBox(bool windowed)
{
    if (!windowed || isatty(STDERR_FILENO) || !ScreenForABox()) return;
    cookie_io_functions_t functions = {};
    functions.write = WriteThrough;
    FILE* stream = fopencookie(this, "w", functions);
    if (!stream) return;
    // Unbuffered, so that every line reaches the real stderr when written,
    // in order with what goes there directly.
    setvbuf(stream, nullptr, _IONBF, 0);
    real_ = stderr;
    stream_ = stream;
    stderr = stream_;
}

StartFailureBox::~StartFailureBox()
{
    if (!stream_) return;
    stderr = real_;
    fclose(stream_);
}

void StartFailureBox::Keep(const char* text, size_t size)
{
    if (real_) {
        fwrite(text, 1, size, real_);
        fflush(real_);
    }
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '\n') {
            // A line longer than a slot keeps its start.
            if (partialLength_ + 1 < sizeof partial_) partial_[partialLength_++] = c;
            continue;
        }
        partial_[partialLength_] = 0;
        const int slot = (firstLine_ + lineCount_) % kKeptLines;
        memcpy(lines_[slot], partial_, partialLength_ + 1);
        if (lineCount_ < kKeptLines) ++lineCount_;
        else firstLine_ = (firstLine_ + 1) % kKeptLines;
        partialLength_ = 0;
    }
}

void StartFailureBox::KeptText(char* out, size_t size) const
{
    if (size == 0) return;
    size_t length = 0;
    out[0] = 0;
    auto append = [&](const char* text, size_t textLength) {
        const size_t room = size - 1 - length;
        const size_t n = textLength < room ? textLength : room;
        memcpy(out + length, text, n);
        length += n;
        out[length] = 0;
    };
    for (int i = 0; i < lineCount_; ++i) {
        const char* line = lines_[(firstLine_ + i) % kKeptLines];
        append(line, strlen(line));
        append("\n", 1);
    }
    append(partial_, partialLength_);
}

void StartFailureBox::Show(int exitCode) const
{
    if (!stream_ || exitCode != 1) return;
    char kept[kKeptLines * (kLineSize + 1) + 1];
    KeptText(kept, sizeof kept);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Varneth",
                             kept[0] ? kept : "The player could not start. Run varneth in a terminal to see why.",
                             nullptr);
}

} // namespace varneth
