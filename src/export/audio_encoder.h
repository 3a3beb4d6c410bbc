#pragma once
// AudioEncoder: the sound track of a video file. Takes 48 kHz stereo
// samples as interleaved floats in any amounts, converts them to the codec's
// own sample format (libswresample), cuts them into the codec's frames and
// hands the packets to the OutputFile. The codec follows the container: AAC
// in .mp4, FLAC in .mkv (lossless, so segments join sample for sample),
// Opus in .webm. Given the OutputFile (not owned); owns the codec.

#include "export/output_file.h"

#include <cstdint>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace varneth {

class AudioEncoder {
public:
    static constexpr int kChannels = 2;
    static constexpr int kBitRate = 192000;     // AAC and Opus, bits per second
    static constexpr int kDefaultFrameSize = 4096;  // codecs that take any size

    AudioEncoder() = default;
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Opens the container's codec and adds its stream to file (before the
    // file's Begin). False, with the file's Error(), when that fails.
    bool Open(OutputFile* file);
    // frames stereo sample pairs; false once the file has failed.
    bool Write(const float* interleaved, int frames);
    // The last short frame, then everything the codec still holds.
    bool Finish();

    int64_t SamplesWritten() const { return samplesIn_; }

private:
    bool EncodeFrames(bool last);
    bool Send(AVFrame* frame);

    OutputFile* file_ = nullptr;
    int stream_ = -1;
    AVCodecContext* codec_ = nullptr;
    SwrContext* convert_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    uint8_t* scratch_[kChannels] = {};  // converted samples, grown when a Write is larger
    int scratchFrames_ = 0;
    int frameSize_ = 0;
    bool padLastFrame_ = false;
    int64_t samplesIn_ = 0;   // as given to Write
    int64_t samplesOut_ = 0;  // sent to the codec, the next frame's pts
};

} // namespace varneth
