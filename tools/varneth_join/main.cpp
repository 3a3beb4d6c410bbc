// varneth-join: joins video segments made by `varneth --export` with
// consecutive --from/--to spans into one video.
//   varneth-join OUT SEGMENT...
// The pictures are copied as they are; the sound is encoded once more as
// one stream for OUT's container (by its extension: .mp4, .mkv, .webm).
// Segments made as .mkv (H.264 with FLAC sound) join sample for sample.
// Exit codes: 0 joined, 1 a segment or the output failed, 2 wrong use.
#include "export/segment_joiner.h"

#include <cinttypes>
#include <cstdio>

using namespace varneth;

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: varneth-join OUT SEGMENT...\n");
        return 2;
    }
    if (argc - 2 > SegmentJoiner::kMaxSegments) {
        fprintf(stderr, "varneth-join: at most %d segments\n", SegmentJoiner::kMaxSegments);
        return 2;
    }
    SegmentJoiner joiner;
    if (!joiner.Join(argv + 2, argc - 2, argv[1])) {
        fprintf(stderr, "varneth-join: %s\n", joiner.Error());
        return 1;
    }
    fprintf(stderr, "varneth-join: %s: %" PRId64 " frames from %d segments\n", argv[1], joiner.FramesWritten(),
            argc - 2);
    return 0;
}
