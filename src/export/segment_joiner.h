#pragma once
// SegmentJoiner: makes one video of segments exported one after another
// (varneth --export with --from/--to on one or more machines). The pictures
// are copied as they are, without a new encode; each segment's encoder began
// it with a key frame, and its frames are renumbered to follow the previous
// segment's. The sound is decoded and encoded once more as one stream, so
// the codec's start-up and end padding that each segment carries (AAC, Opus)
// never reaches the middle of the result; segments made as .mkv carry FLAC,
// which decodes to exactly the samples exported. Segments that record their
// first frame (all made by the exporter) must follow on without a gap or
// overlap. The output name's extension chooses its container, as for an
// export. Owns the output file while it works.

#include "export/output_file.h"

#include <cstdint>

namespace varneth {

class SegmentJoiner {
public:
    static constexpr int kMaxSegments = 4096;

    // False with Error() when a segment cannot be read, does not match the
    // first one (codec, size, frame rate), leaves a gap, or the output
    // cannot be written; no output file is left then.
    bool Join(const char* const* segments, int count, const char* output);

    const char* Error() const { return error_; }
    int64_t FramesWritten() const { return frames_; }
    int64_t SamplesWritten() const { return samples_; }

private:
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int64_t frames_ = 0;
    int64_t samples_ = 0;
    char error_[OutputFile::kErrorSize] = {};
};

} // namespace varneth
