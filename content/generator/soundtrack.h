#pragma once
// The sample production's soundtrack: a short piece synthesised from code
// (drums, bass, pads, arpeggio) and encoded as Ogg Vorbis. The tempo is
// fixed so that scene switches can sit on bar lines.

#include <cstdint>
#include <string>
#include <vector>

namespace varneth::content {

constexpr int kSampleRate = 44100;
constexpr double kBeatsPerMinute = 120.0;
constexpr double kSecondsPerBar = 4.0 * 60.0 / kBeatsPerMinute; // 2 s
constexpr int kTailSeconds = 1;  // the last notes ring out after the last bar

struct SongSection {
    int bars;       // length in bars
    int intensity;  // 0 intro pads, 1 drums and bass, 2 full, 3 breakdown, 4 finale
};

// Renders interleaved stereo 16-bit samples for the sections in order.
std::vector<int16_t> RenderSong(const std::vector<SongSection>& sections);

// Encodes interleaved stereo samples as Ogg Vorbis; false on encoder failure.
bool EncodeOggVorbis(const std::vector<int16_t>& samples, float quality, std::vector<uint8_t>* out);

} // namespace varneth::content
