#pragma once
// MusicDecoder: the production's music as 48 kHz stereo floats, for the
// sound track of an export. Reads the file through a FileReader (so packed
// archive entries work like loose files) with libavformat on top of
// read/seek callbacks, decodes it with libavcodec and resamples it with
// libswresample. The music is always decoded from its beginning and the
// samples before the wanted one are dropped: a segment that starts late in
// the music gets exactly the samples a whole run has there. Past the end it
// gives silence, or the music again from its beginning when it loops.
// Given the FileReader (not owned, kept open while decoding).

#include "export/audio_decoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace varneth {

class FileReader;

class MusicDecoder {
public:
    static constexpr int kChannels = 2;
    static constexpr int kIoBufferSize = 32768;
    static constexpr int kMaxBadPackets = 64;  // in a row, before the rest counts as silence
    static constexpr int kErrorSize = 320;

    MusicDecoder() = default;
    ~MusicDecoder();
    MusicDecoder(const MusicDecoder&) = delete;
    MusicDecoder& operator=(const MusicDecoder&) = delete;

    // Finds the audio stream. False with Error() when the data is not music
    // this build can decode.
    bool Open(FileReader* reader, bool loop);
    // Makes sample firstSample (at 48 kHz, counted from the music's
    // beginning; negative: that much silence first) the next one Read
    // gives. Before the first Read.
    void Start(int64_t firstSample);
    // Fills frames stereo sample pairs (interleaved); always all of them.
    void Read(float* out, int frames);

    // The music's length in seconds as its container states it; below 0
    // when unknown.
    double Duration() const { return duration_; }
    // The music ran out (not looping) before the samples read.
    bool Ended() const { return ended_; }
    const char* Error() const { return error_; }

private:
    bool Refill();
    void Skip();
    bool Restart();
    void Fail(const char* what, int code);

    FileReader* reader_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AudioDecoder decoder_;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    bool loop_ = false;
    bool ended_ = false;
    bool draining_ = false;
    bool opened_ = false;
    int64_t skip_ = 0;     // decoded samples still to drop
    int64_t silence_ = 0;  // silent samples still to give first
    double duration_ = -1.0;
    std::vector<float> pending_;  // decoded, not yet read
    size_t pendingStart_ = 0;     // in floats
    char error_[kErrorSize] = {};
};

} // namespace varneth
