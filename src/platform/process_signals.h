#pragma once
// ProcessSignals: the signals the player answers itself while it lives.
// SIGINT and SIGTERM ask it to stop, like a window close: the handler only
// records the signal, and the frame loop, the loading screen and a window
// waiting for events look at it, so that shutdown runs in its normal order
// (input threads joined, files closed, shared memory released). A second
// signal of the same kind ends the process at once, for a player that is
// stuck. SIGXFSZ is ignored, so that a write past a file-size limit fails
// like a write to a full disk instead of killing the process.
// One object at a time; the destructor puts the previous handlers back and
// forgets a signal received.

namespace varneth {

class ProcessSignals {
public:
    ProcessSignals();
    ~ProcessSignals();
    ProcessSignals(const ProcessSignals&) = delete;
    ProcessSignals& operator=(const ProcessSignals&) = delete;

    // The stop signal received (SIGINT or SIGTERM) since the handlers were
    // installed, or 0.
    static int StopRequested();

private:
    struct Saved;
    Saved* saved_ = nullptr;
};

} // namespace varneth
