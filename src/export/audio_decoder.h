#pragma once
// AudioDecoder: one compressed audio stream turned into 48 kHz stereo
// floats (libavcodec to decode, libswresample to bring any layout, sample
// format and rate to that one). Packets go in as the demuxer gives them;
// samples are appended to the caller's buffer. Owns its codec and resampler.

#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace varneth {

class AudioDecoder {
public:
    static constexpr int kChannels = 2;
    // Streams outside these are taken for damage: the resampler would build
    // filters for minutes (and gigabytes) to convert them.
    static constexpr int kMinSampleRate = 1000;
    static constexpr int kMaxSampleRate = 384000;
    static constexpr int kMaxStreamChannels = 64;

    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // A negative FFmpeg error code when the stream's codec cannot be opened.
    int Open(const AVCodecParameters* parameters);
    // Decodes one packet and appends what it gives (interleaved stereo)
    // to out; null drains the decoder and the resampler. False when the
    // packet could not be decoded (the stream goes on with the next one).
    bool Decode(const AVPacket* packet, std::vector<float>* out);
    // Forgets everything buffered (after a seek back to the beginning).
    void Reset();
    // Samples given so far (per channel) since Open or Reset.
    long long SamplesMade() const { return made_; }

private:
    bool Convert(const AVFrame* frame, std::vector<float>* out);

    AVCodecContext* codec_ = nullptr;
    SwrContext* resample_ = nullptr;  // made for the first frame's format
    AVFrame* frame_ = nullptr;
    long long made_ = 0;
};

} // namespace varneth
