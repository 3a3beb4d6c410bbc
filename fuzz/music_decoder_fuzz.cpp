// Feeds arbitrary bytes to the export's music decoder as a file of every
// music type the player knows, from a memory reader like a packed archive
// entry gives: open, then read a few seconds from a start past the
// beginning, looping, so that the skip, the end and the way back to the
// beginning all run. FFmpeg does the parsing; this checks the byte-stream
// callbacks over the FileReader and the decoder's own bookkeeping.
#include "export/music_decoder.h"
#include "resources/file_reader.h"

#include <cstdint>
#include <vector>

using namespace varneth;

namespace {

const char* const kNames[] = {"data/music/input.wav", "data/music/input.mp3", "data/music/input.ogg",
                              "data/music/input.xm"};
constexpr int kPiece = 4096;
constexpr int kPieces = 24;  // about two seconds

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > FileReader::kMaxLoadSize) return 0;
    static std::vector<float> samples(static_cast<size_t>(kPiece) * MusicDecoder::kChannels);
    for (const char* name : kNames) {
        FileReader reader(name, data, static_cast<int32_t>(size));
        MusicDecoder decoder;
        if (!decoder.Open(&reader, true)) continue;
        decoder.Start(1000);
        for (int i = 0; i < kPieces; ++i) decoder.Read(samples.data(), kPiece);
    }
    return 0;
}
