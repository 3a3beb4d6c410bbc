#pragma once
// FrameTimeLog: what --stats records. The start (from the player's launch to
// the first frame) and the duration of every frame, frame start to frame
// start, in milliseconds of wall time and of the process's CPU time (all its
// threads, the GL driver's included: the figure that holds on a busy
// machine); written as text when the player ends: a comment line, then
// "start", "frames", "average", "minimum", "maximum" and "cpu_average"
// lines, then one line per frame ("index wall cpu"). The table is sized
// once, before the first frame (the frame limit, or kDefaultCapacity
// frames); frames past it count in the summary but are not listed.

#include <chrono>
#include <cstdint>

namespace varneth {

class FrameTimeLog {
public:
    static constexpr int32_t kDefaultCapacity = 216000;  // an hour at 60 frames a second
    using Clock = std::chrono::steady_clock;

    FrameTimeLog(int32_t capacity, Clock::time_point launch);
    ~FrameTimeLog();
    FrameTimeLog(const FrameTimeLog&) = delete;
    FrameTimeLog& operator=(const FrameTimeLog&) = delete;

    // Called as each frame starts; the first call ends the start time.
    void FrameStarts();
    // Called once the last frame has ended.
    void Stop();
    bool Write(const char* path) const;

    double StartMs() const { return startMs_; }
    int64_t Frames() const { return frames_; }

private:
    void Add(double ms, double cpuMs);

    Clock::time_point launch_;
    Clock::time_point frameStart_;
    double frameStartCpuMs_ = 0.0;
    bool running_ = false;
    double startMs_ = 0.0;
    double totalMs_ = 0.0;
    double totalCpuMs_ = 0.0;
    double minimumMs_ = 0.0;
    double maximumMs_ = 0.0;
    int64_t frames_ = 0;
    int32_t capacity_ = 0;
    float* times_ = nullptr;  // wall and CPU milliseconds per frame
};

} // namespace varneth
