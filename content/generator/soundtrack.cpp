/*
 * Synthesises a short stereo piece sample by sample into a float mix, then encodes it as Ogg
 * Vorbis. RenderSong sizes one buffer for every bar plus the tail and walks the sections bar by
 * bar. For each bar it calls the instrument renderers, and each adds one decaying event at a
 * sample offset. All the drums draw from one Noise generator, so the order of calls fixes which
 * noise each drum gets. The mix is then normalised, faded and converted to interleaved 16-bit
 * samples, which EncodeOggVorbis feeds through libvorbis and an Ogg stream into a byte vector.
 */
#include "soundtrack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vorbis/vorbisenc.h>

namespace varneth::content {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Deterministic noise so that the generated file is identical on every build.
struct Noise {
    uint32_t state = 0x12345678u;
    // Xorshift step; the low 24 bits scaled by 2^-23 give a value in [-1, 1), with 0 mapping to -1
    // and 0xffffff to just under 1.
    float Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state & 0xffffff) / 8388608.0f - 1.0f;
    }
};

// Equal-tempered pitch with note 69 at 440 Hz; for example 57 gives 220 Hz and 33 gives 55 Hz.
double NoteFrequency(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A minor: Am, F, C, G, one chord per bar (root as MIDI note, then a triad).
struct Chord {
    int root;
    int third;
    int fifth;
};
// Indexed by the running bar number modulo 4, so the progression carries on across section
// boundaries instead of restarting.
constexpr Chord kProgression[4] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};

struct Mix {
    std::vector<float> left;
    std::vector<float> right;

    // Samples past the end of the buffer are dropped, so an event that starts near the end is cut
    // short instead of writing out of range.
    void Add(size_t i, float l, float r)
    {
        if (i < left.size()) {
            left[i] += l;
            right[i] += r;
        }
    }
};

// Bipolar saw from a phase that grows without wrapping: phase 0.25 gives 0.5, and 0.75 gives
// floor(1.25) = 1, so 2 * (0.75 - 1) = -0.5.
double Saw(double phase) { return 2.0 * (phase - std::floor(phase + 0.5)); }
double Square(double phase) { return phase - std::floor(phase) < 0.5 ? 1.0 : -1.0; }

void Kick(Mix& mix, size_t start, float gain)
{
    // 0.3 s (13230 samples) of sine whose pitch falls from 155 Hz towards 45 Hz while it decays;
    // the phase is accumulated per sample so the sweep has no jumps.
    const int length = kSampleRate * 3 / 10;
    double phase = 0.0;
    for (int i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double frequency = 45.0 + 110.0 * std::exp(-t * 30.0);
        phase += frequency / kSampleRate;
        float v = static_cast<float>(std::sin(2.0 * kPi * phase) * std::exp(-t * 9.0)) * gain;
        mix.Add(start + i, v, v);
    }
}

void HiHat(Mix& mix, Noise& noise, size_t start, float gain, float pan)
{
    // 50 ms (2205 samples); pan weights the channels by 1 - pan and 1 + pan, so 0.4 gives left 0.6
    // and right 1.4.
    const int length = kSampleRate / 20;
    float previous = 0.0f;
    for (int i = 0; i < length; ++i) {
        float white = noise.Next();
        float high = white - previous; // crude high-pass
        previous = white;
        float v = high * static_cast<float>(std::exp(-static_cast<double>(i) / length * 6.0)) * gain;
        mix.Add(start + i, v * (1.0f - pan), v * (1.0f + pan));
    }
}

void Snare(Mix& mix, Noise& noise, size_t start, float gain)
{
    // 7350 samples of decaying noise over a 185 Hz sine body that decays faster than the noise.
    const int length = kSampleRate / 6;
    for (int i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        float tone = static_cast<float>(std::sin(2.0 * kPi * 185.0 * t) * std::exp(-t * 25.0));
        float v = (noise.Next() * 0.7f * static_cast<float>(std::exp(-t * 18.0)) + tone * 0.5f) * gain;
        mix.Add(start + i, v, v);
    }
}

// One-pole low-passed saw for the bass line.
void Bass(Mix& mix, size_t start, size_t length, double frequency, float gain)
{
    double phase = 0.0;
    float filtered = 0.0f;
    for (size_t i = 0; i < length; ++i) {
        phase += frequency / kSampleRate;
        float raw = static_cast<float>(Saw(phase));
        // One-pole low-pass with coefficient 0.08; the filter starts from zero on each note.
        filtered += 0.08f * (raw - filtered);
        double t = static_cast<double>(i) / kSampleRate;
        // The attack reaches full level after 5 ms (t * 200 = 1 at 0.005 s) to avoid a click, then
        // the level decays exponentially.
        float envelope = static_cast<float>(std::min(1.0, t * 200.0) * std::exp(-t * 2.5));
        float v = filtered * envelope * gain;
        mix.Add(start + i, v, v);
    }
}

// Detuned saw pad with slow attack and release, spread in stereo.
void Pad(Mix& mix, size_t start, size_t length, const Chord& chord, float gain)
{
    // Chord raised an octave: Am (57, 60, 64) plays 69, 72, 76.
    const int notes[3] = {chord.root + 12, chord.third + 12, chord.fifth + 12};
    // Each note sounds twice, 0.3% flat on the left and 0.3% sharp on the right, which spreads the
    // pad and makes it beat.
    const double detune[2] = {0.997, 1.003};
    float filtered[2] = {0.0f, 0.0f};
    double phases[3][2] = {};
    for (size_t i = 0; i < length; ++i) {
        double t = static_cast<double>(i) / kSampleRate;
        double remaining = static_cast<double>(length - i) / kSampleRate;
        // Fades in over 0.5 s and out over the last 0.25 s of the length, so pads in consecutive
        // bars meet near silence.
        float envelope = static_cast<float>(std::min(1.0, t * 2.0) * std::min(1.0, remaining * 4.0));
        float side[2] = {0.0f, 0.0f};
        for (int n = 0; n < 3; ++n) {
            for (int s = 0; s < 2; ++s) {
                phases[n][s] += NoteFrequency(notes[n]) * detune[s] / kSampleRate;
                side[s] += static_cast<float>(Saw(phases[n][s]));
            }
        }
        // The three saws per side sum to at most ±3 before the 0.05 low-pass and the envelope.
        for (int s = 0; s < 2; ++s) filtered[s] += 0.05f * (side[s] - filtered[s]);
        mix.Add(start + i, filtered[0] * envelope * gain, filtered[1] * envelope * gain);
    }
}

void Pluck(Mix& mix, size_t start, double frequency, float gain, float pan)
{
    const int length = kSampleRate / 4;
    double phase = 0.0;
    for (int i = 0; i < length; ++i) {
        phase += frequency / kSampleRate;
        double t = static_cast<double>(i) / kSampleRate;
        float v = static_cast<float>((Square(phase) * 0.6 + std::sin(2.0 * kPi * phase) * 0.4) * std::exp(-t * 14.0)) * gain;
        mix.Add(start + i, v * (1.0f - pan), v * (1.0f + pan));
    }
}

} // namespace

// Example: sections of 4 and 4 bars give 8 * 88200 + 44100 = 749700 frames, so twice that many
// int16 values. With no sections the result is one second of silence.
std::vector<int16_t> RenderSong(const std::vector<SongSection>& sections)
{
    int totalBars = 0;
    for (const SongSection& s : sections) totalBars += s.bars;
    const size_t samplesPerBar = static_cast<size_t>(kSecondsPerBar * kSampleRate);
    const size_t samplesPerBeat = samplesPerBar / 4;
    const size_t total = samplesPerBar * static_cast<size_t>(totalBars) + static_cast<size_t>(kSampleRate * kTailSeconds);
    Mix mix;
    mix.left.assign(total, 0.0f);
    mix.right.assign(total, 0.0f);
    // Created once per render, so the same sections always produce identical noise and output.
    Noise noise;

    int bar = 0;
    for (const SongSection& section : sections) {
        for (int b = 0; b < section.bars; ++b, ++bar) {
            const Chord& chord = kProgression[bar % 4];
            size_t barStart = samplesPerBar * static_cast<size_t>(bar);
            bool lastBarOfSection = b == section.bars - 1;
            // The pad sounds in every bar and is louder in the breakdown (intensity 3).
            Pad(mix, barStart, samplesPerBar, chord, section.intensity == 3 ? 0.09f : 0.06f);
            // Kick on every beat and hi-hat on every off-beat eighth for intensities 1, 2 and 4;
            // intensity 1 leaves out the snare on the second and fourth beats.
            if (section.intensity == 1 || section.intensity == 2 || section.intensity == 4) {
                for (int beat = 0; beat < 4; ++beat) {
                    size_t at = barStart + samplesPerBeat * beat;
                    Kick(mix, at, 0.7f);
                    if (beat % 2 == 1 && section.intensity != 1) Snare(mix, noise, at, 0.35f);
                    HiHat(mix, noise, at + samplesPerBeat / 2, 0.18f, beat % 2 ? 0.4f : -0.4f);
                }
                // Bass: root on every beat, octave jump on the last eighth.
                for (int eighth = 0; eighth < 8; ++eighth) {
                    // Two octaves below the root: Am's 57 gives 33 (55 Hz), and the eighth at
                    // index 7 jumps to 45 (110 Hz); each note lasts 11025 samples.
                    int note = chord.root - 24 + (eighth == 7 ? 12 : 0);
                    Bass(mix, barStart + samplesPerBeat / 2 * eighth, samplesPerBeat / 2, NoteFrequency(note), 0.3f);
                }
            }
            if (section.intensity >= 2) {
                // Sixteenth-note arpeggio over the chord, climbing an octave per beat pair.
                const int notes[4] = {chord.root, chord.third, chord.fifth, chord.third};
                // Sixteenth steps of 5512 samples; intensity 3 keeps only steps 0, 4, 8 and 12,
                // one note per beat.
                for (int step = 0; step < 16; ++step) {
                    if (section.intensity == 3 && step % 4 != 0) continue;
                    int note = notes[step % 4] + 12 + (step >= 8 ? 12 : 0);
                    float pan = (step % 2 ? 0.5f : -0.5f);
                    Pluck(mix, barStart + samplesPerBeat / 4 * step, NoteFrequency(note), 0.12f, pan);
                }
            }
            // Four snares across the last beat with gains 0.2, 0.28, 0.36 and 0.44, added on top
            // of any snare already there; intro sections get no fill.
            if (lastBarOfSection && section.intensity != 0) {
                // A fill on the last beat leads into the next section.
                for (int i = 0; i < 4; ++i) Snare(mix, noise, barStart + samplesPerBeat * 3 + samplesPerBeat / 4 * i, 0.2f + 0.08f * i);
            }
        }
    }

    // Normalise to -1 dBFS and fade the tail.
    float peak = 1e-6f;
    // Peak starts at 1e-6, so a silent mix never divides by zero.
    for (size_t i = 0; i < total; ++i) peak = std::max(peak, std::max(std::fabs(mix.left[i]), std::fabs(mix.right[i])));
    // 0.89 is about -1 dB of full scale; the loudest sample of either channel maps there.
    float scale = 0.89f / peak;
    std::vector<int16_t> out(total * 2);
    // total always contains the one-second tail, so fadeStart stays non-negative, and the last
    // 44100 frames fade linearly from 1 to just above 0.
    const size_t fadeStart = total - kSampleRate;
    for (size_t i = 0; i < total; ++i) {
        float fade = i < fadeStart ? 1.0f : 1.0f - static_cast<float>(i - fadeStart) / kSampleRate;
        // Left goes to even indices and right to odd ones; the clamp bounds any rounding past full
        // scale.
        out[2 * i] = static_cast<int16_t>(std::lround(std::clamp(mix.left[i] * scale * fade, -1.0f, 1.0f) * 32767.0f));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(std::clamp(mix.right[i] * scale * fade, -1.0f, 1.0f) * 32767.0f));
    }
    return out;
}

bool EncodeOggVorbis(const std::vector<int16_t>& samples, float quality, std::vector<uint8_t>* out)
{
    // Cleared first, so a failed encoder setup leaves the caller an empty vector.
    out->clear();
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, kSampleRate, quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "Varneth sample production");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x56524e54); // fixed serial number: identical output every build

    auto append = [out](const ogg_page& page) {
        out->insert(out->end(), page.header, page.header + page.header_len);
        out->insert(out->end(), page.body, page.body + page.body_len);
    };

    ogg_packet header, headerComment, headerCode;
    // The three header packets must come first; the flush puts them on their own pages before any
    // audio.
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) append(page);

    // An odd trailing sample is ignored.
    const size_t frames = samples.size() / 2;
    const size_t chunk = 4096;
    bool endOfStream = false;
    // Each pass submits up to 4096 frames. Once all frames are in, a pass with n == 0 tells the
    // encoder the input has ended, and the remaining blocks drain into pages.
    for (size_t done = 0; !endOfStream;) {
        size_t n = std::min(chunk, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                buffer[0][i] = samples[2 * (done + i)] / 32768.0f;
                buffer[1][i] = samples[2 * (done + i) + 1] / 32768.0f;
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        // Each ready block is analysed and sent through the bitrate manager, and its packets go
        // into the Ogg stream, with pages written as they fill.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (!endOfStream && ogg_stream_pageout(&stream, &page) != 0) {
                    append(page);
                    if (ogg_page_eos(&page)) endOfStream = true;
                }
            }
        }
        // Without this flush, a final pass that yields no end-of-stream page would make the loop
        // repeat the n == 0 pass indefinitely.
        if (n == 0 && !endOfStream) {
            while (ogg_stream_flush(&stream, &page) != 0) append(page);
            endOfStream = true;
        }
    }

    // Released in reverse order of initialisation.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // The header pages alone make this true, even for empty input.
    return !out->empty();
}

} // namespace varneth::content
