// Any bytes as data/scripts/tracks.ini; what reads is written back, read
// again and must come back equal, and every track is sampled.
#include "resources/file_reader.h"
#include "scene/sync_tracks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    SyncTracks tracks;
    FileReader file("tracks.ini", data, static_cast<int32_t>(size));
    if (!tracks.LoadReader(&file)) return 0;
    float sum = 0.0f;
    for (int t = 0; t < tracks.TrackCount(); ++t) {
        for (const TrackKey& key : tracks.Track(t).keys) {
            sum += tracks.Value(t, static_cast<double>(key.seconds) - 0.25);
            sum += tracks.Value(t, static_cast<double>(key.seconds) + 0.25);
        }
    }
    const std::string text = tracks.Text();
    SyncTracks again;
    FileReader written("tracks.ini", text.data(), static_cast<int32_t>(text.size()));
    if (!again.LoadReader(&written) || !(again == tracks)) abort();
    return sum == 12345678.0f ? 1 : 0;
}
