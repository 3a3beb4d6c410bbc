#include "platform/process_signals.h"

#include <csignal>
#include <new>

namespace varneth {

namespace {

volatile sig_atomic_t gStopSignal = 0;

void RecordStop(int signalNumber)
{
    gStopSignal = signalNumber;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

} // namespace

struct ProcessSignals::Saved {
    struct sigaction stop[2];
    struct sigaction fileSize;
};

ProcessSignals::ProcessSignals()
{
    gStopSignal = 0;
    saved_ = new (std::nothrow) Saved();
    if (!saved_) return;
    struct sigaction action = {};
    action.sa_handler = RecordStop;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on (a screenshot being written is not
    // cut short); the handler falls back to the default after one signal.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int i = 0; i < 2; ++i) sigaction(kStopSignals[i], &action, &saved_->stop[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &saved_->fileSize);
}

ProcessSignals::~ProcessSignals()
{
    if (!saved_) return;
    for (int i = 0; i < 2; ++i) sigaction(kStopSignals[i], &saved_->stop[i], nullptr);
    sigaction(SIGXFSZ, &saved_->fileSize, nullptr);
    delete saved_;
    gStopSignal = 0;
}

int ProcessSignals::StopRequested()
{
    return gStopSignal;
}

} // namespace varneth
