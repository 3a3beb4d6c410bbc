/*
 * Records how long each frame takes in wall time and in CPU time. FrameStarts closes the previous
 * frame by measuring from the last start, Stop closes the final one, and Write prints the summary
 * and the stored frames. The first FrameStarts only records the time from launch to the first
 * frame, so N starts and one Stop give N frames.
 */
#include "application/frame_time_log.h"

#include <cstdio>
#include <ctime>

namespace varneth {

namespace {

double Milliseconds(FrameTimeLog::Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Seconds and nanoseconds are combined into milliseconds: 2 s and 500000 ns give 2000.5.
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

} // namespace

FrameTimeLog::FrameTimeLog(int32_t capacity, Clock::time_point launch)
    : launch_(launch), capacity_(capacity > 0 ? capacity : kDefaultCapacity)
{
    // Two floats per frame, wall then CPU, so frame i sits at 2i and 2i+1. A capacity of 0 or
    // below becomes kDefaultCapacity.
    times_ = new float[2 * static_cast<size_t>(capacity_)];
}

FrameTimeLog::~FrameTimeLog()
{
    delete[] times_;
}

void FrameTimeLog::Add(double ms, double cpuMs)
{
    // Frames past capacity are not stored but still count in the totals, the minimum and the
    // maximum.
    if (frames_ < capacity_) {
        times_[2 * frames_] = static_cast<float>(ms);
        times_[2 * frames_ + 1] = static_cast<float>(cpuMs);
    }
    totalCpuMs_ += cpuMs;
    // The first frame seeds both extremes, which would otherwise stay at their starting 0.
    if (frames_ == 0 || ms < minimumMs_) minimumMs_ = ms;
    if (frames_ == 0 || ms > maximumMs_) maximumMs_ = ms;
    totalMs_ += ms;
    ++frames_;
}

void FrameTimeLog::FrameStarts()
{
    const Clock::time_point now = Clock::now();
    const double cpu = ProcessCpuMs();
    if (running_) Add(Milliseconds(now - frameStart_), cpu - frameStartCpuMs_);
    else startMs_ = Milliseconds(now - launch_);
    running_ = true;
    frameStart_ = now;
    frameStartCpuMs_ = cpu;
}

void FrameTimeLog::Stop()
{
    // Without a running frame nothing is added, so a second Stop changes nothing.
    if (running_) Add(Milliseconds(Clock::now() - frameStart_), ProcessCpuMs() - frameStartCpuMs_);
    running_ = false;
}

bool FrameTimeLog::Write(const char* path) const
{
    FILE* file = path ? fopen(path, "w") : nullptr;
    if (!file) return false;
    fprintf(file, "# varneth frame times in milliseconds: start (launch to first frame), summary, then each frame\n");
    fprintf(file, "start %.3f\n", startMs_);
    fprintf(file, "frames %lld\n", static_cast<long long>(frames_));
    fprintf(file, "average %.3f\n", frames_ > 0 ? totalMs_ / static_cast<double>(frames_) : 0.0);
    fprintf(file, "minimum %.3f\n", minimumMs_);
    fprintf(file, "maximum %.3f\n", maximumMs_);
    fprintf(file, "cpu_average %.3f\n", frames_ > 0 ? totalCpuMs_ / static_cast<double>(frames_) : 0.0);
    // Only stored frames are listed: with capacity 100 and 150 frames, indices 0 to 99 appear.
    const int64_t listed = frames_ < capacity_ ? frames_ : capacity_;
    for (int64_t i = 0; i < listed; ++i)
        fprintf(file, "%lld %.3f %.3f\n", static_cast<long long>(i), times_[2 * i], times_[2 * i + 1]);
    // A failed close reports false, just as a failed open does.
    return fclose(file) == 0;
}

} // namespace varneth
