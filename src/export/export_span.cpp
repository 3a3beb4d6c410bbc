#include "export/export_span.h"

#include <cmath>

namespace varneth {

bool ExportSpan::FromSeconds(double from, double to, int fps, ExportSpan* out)
{
    if (!out || fps < 1 || fps > kMaxFps) return false;
    if (!(from >= 0.0) || !(to <= kMaxSeconds) || !(to > from)) return false;
    const int64_t first = std::llround(from * fps);
    const int64_t end = std::llround(to * fps);
    if (end <= first) return false;
    out->fps = fps;
    out->firstFrame = first;
    out->endFrame = end;
    return true;
}

int64_t ExportSpan::SampleOfFrame(int64_t frame, int fps)
{
    if (fps < 1) return 0;
    // Whole numbers only: the same frame gives the same sample on every machine.
    const int64_t scaled = frame * kSampleRate;
    return scaled >= 0 ? (scaled + fps / 2) / fps : -((-scaled + fps / 2) / fps);
}

} // namespace varneth
