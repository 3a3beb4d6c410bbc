#pragma once
// Timer: wall-clock milliseconds since creation, read from the high-resolution
// counter. The main loop and the setup-menu loop read it twice per frame to
// measure each frame's duration.

#include <cstdint>

namespace varneth {

class Timer {
public:
    Timer();

    // Milliseconds since creation, with sub-millisecond resolution. Never
    // decreases during a run (the counter is monotonic).
    double Elapsed() const;

private:
    int64_t startCount_ = 0;
    int64_t frequency_ = 1;  // counts per second
};

} // namespace varneth
