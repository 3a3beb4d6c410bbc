#pragma once
// ExportSpan: which frames of the demo an export covers and which audio
// samples belong to them. Frame k shows demo time k / fps seconds; audio
// sample s sounds at s / kSampleRate seconds. Both are counted from demo
// time 0, so two exports that meet at one frame number also meet at one
// sample number: segments cut at any frame join with no frame or sample
// missing or repeated.

#include <cstdint>

namespace varneth {

struct ExportSpan {
    static constexpr int kSampleRate = 48000;  // Hz, every container's audio
    static constexpr int kMaxFps = 1000;
    static constexpr double kMaxSeconds = 24.0 * 3600.0;

    int fps = 60;
    int64_t firstFrame = 0;  // shown first
    int64_t endFrame = 0;    // the first frame not shown

    // The span from..to seconds at fps, cut at the nearest frame numbers.
    // False when fps or the times are out of range or the span is empty.
    static bool FromSeconds(double from, double to, int fps, ExportSpan* out);

    int64_t FrameCount() const { return endFrame - firstFrame; }
    // The first audio sample of frame k (rounded to the nearest sample, so
    // frames of a rate that does not divide kSampleRate alternate in length).
    static int64_t SampleOfFrame(int64_t frame, int fps);
    int64_t SampleCount() const { return SampleOfFrame(endFrame, fps) - SampleOfFrame(firstFrame, fps); }
    // Demo time of frame k in milliseconds.
    static double FrameMs(int64_t frame, int fps) { return static_cast<double>(frame) * 1000.0 / fps; }
};

} // namespace varneth
