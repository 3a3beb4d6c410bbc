// varneth-join: joins video segments made by `varneth --export` with
// consecutive --from/--to spans into one video.
//   varneth-join OUT SEGMENT...
// The pictures are copied as they are; the sound is encoded once more as
// one stream for OUT's container (by its extension: .mp4, .mkv, .webm).
#include "export/segment_joiner.h"
#include "resources/option_parser.h"

#include <cinttypes>
#include <cstdio>

using namespace varneth;

namespace {

const ProgramSpec kProgram = {
    "varneth-join",
    "OUT SEGMENT...",
    "Joins video segments that `varneth --export` made of consecutive spans\n"
    "(--from/--to that meet) into the one video OUT, its format chosen by the\n"
    "extension (.mp4, .mkv, .webm). The pictures are copied without a new\n"
    "encode; the sound is encoded once more as one stream, so no codec padding\n"
    "sits where segments meet. Segments made as .mkv carry lossless FLAC sound\n"
    "and join sample for sample. Segments that leave a gap, overlap or were\n"
    "encoded differently are refused, and OUT is then not written.",
    nullptr,
    0,
    "Example:\n"
    "  varneth --export a.mkv --to 30 && varneth --export b.mkv --from 30\n"
    "  varneth-join demo.mp4 a.mkv b.mkv\n"
    "\n"
    "Exit status:\n"
    "  0  joined\n"
    "  1  a segment cannot be read or joined, or OUT cannot be written\n"
    "  2  wrong use\n",
};

} // namespace

int main(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    const int segments = args.PositionalCount() - 1;
    if (segments < 1) return args.UsageError("needs OUT and at least one SEGMENT");
    if (segments > SegmentJoiner::kMaxSegments) return args.UsageError("at most %d segments", SegmentJoiner::kMaxSegments);
    const char* names[OptionParser::kMaxArguments] = {};
    for (int i = 0; i < segments; ++i) names[i] = args.Positional(i + 1);
    SegmentJoiner joiner;
    if (!joiner.Join(names, segments, args.Positional(0))) {
        fprintf(stderr, "varneth-join: %s\n", joiner.Error());
        return 1;
    }
    fprintf(stderr, "varneth-join: %s: %" PRId64 " frames from %d segments\n", args.Positional(0),
            joiner.FramesWritten(), segments);
    return 0;
}
