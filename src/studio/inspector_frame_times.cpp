/*
 * Keeps frame times in a fixed ring where Push writes at next_ and wraps it, and At maps an index
 * from the oldest onto the ring; the filled slots are always 0 .. count_ - 1, so Average and Max
 * scan just those.
 */
#include "studio/inspector_frame_times.h"

namespace varneth {

void InspectorFrameTimes::Push(float milliseconds)
{
    times_[next_] = milliseconds;
    // With 300 slots, after slot 299 the next time goes to slot 0.
    next_ = next_ + 1 < kCapacity ? next_ + 1 : 0;
    if (count_ < kCapacity) ++count_;
}

float InspectorFrameTimes::At(int i) const
{
    if (i < 0 || i >= count_) return 0.0f;
    // The oldest sits at next_ once the ring is full, at 0 before.
    const int oldest = count_ < kCapacity ? 0 : next_;
    return times_[(oldest + i) % kCapacity];
}

float InspectorFrameTimes::Average() const
{
    if (count_ == 0) return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count_; ++i) sum += static_cast<double>(times_[i]);
    return static_cast<float>(sum / count_);
}

float InspectorFrameTimes::Max() const
{
    float most = 0.0f;
    for (int i = 0; i < count_; ++i) most = times_[i] > most ? times_[i] : most;
    return most;
}

} // namespace varneth
