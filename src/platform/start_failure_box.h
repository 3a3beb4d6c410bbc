#pragma once
// StartFailureBox: a player started from the desktop has a stderr nobody
// reads, so when it cannot start it must also say why on the screen. While
// it lives, and only when stderr is no terminal and a window was asked for,
// it stands in for stderr: every byte still goes to the real stderr at once,
// and the last lines are kept. Show puts those lines in a message box when
// the run failed. Nothing else changes for a run in a terminal, a headless
// run or an export. Capacity: the last kKeptLines lines of at most
// kLineSize characters.

#include <cstddef>
#include <cstdio>

namespace varneth {

class StartFailureBox {
public:
    static constexpr int kKeptLines = 12;
    static constexpr int kLineSize = 240;

    // windowed: the run asked for a window (no --headless, no export).
    explicit StartFailureBox(bool windowed);
    ~StartFailureBox();
    StartFailureBox(const StartFailureBox&) = delete;
    StartFailureBox& operator=(const StartFailureBox&) = delete;

    // True while stderr is the keeping stream.
    bool Keeping() const { return stream_ != nullptr; }
    // The kept lines, oldest first, one per line.
    void KeptText(char* out, size_t size) const;
    // Shows the kept lines in a message box when exitCode is 1 (the player
    // could not start or failed) and there is a screen to show it on.
    void Show(int exitCode) const;

    // Keeps text as stderr would have printed it (the stream's write end).
    void Keep(const char* text, size_t size);

private:
    FILE* real_ = nullptr;
    FILE* stream_ = nullptr;
    char lines_[kKeptLines][kLineSize] = {};
    int lineCount_ = 0;     // complete lines kept, at most kKeptLines
    int firstLine_ = 0;     // the oldest line's slot
    char partial_[kLineSize] = {};
    size_t partialLength_ = 0;
};

} // namespace varneth
