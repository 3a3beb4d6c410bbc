#pragma once
// VideoEncoder: writes a video file frame by frame: pictures as the
// renderer reads them back (BGRA, bottom row first) converted to yuv420p
// (libswscale) and encoded as H.264 (libx264, constant quality) in .mp4 and
// .mkv or VP9 in .webm, with a sound track (AudioEncoder) in step. Frame k
// is stamped k / fps seconds and audio sample s at s / 48000 seconds from
// the first ones written. The file is written under its partial name and
// renamed when Finish succeeds (OutputFile). Owns the file and its codecs.

#include "export/audio_encoder.h"
#include "export/output_file.h"

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace varneth {

struct VideoSettings {
    static constexpr int kMaxSize = 16384;  // pixels, either side
    static constexpr int kDefaultCrf = 18;
    static constexpr int kMaxCrfH264 = 51;
    static constexpr int kMaxCrfVp9 = 63;

    int width = 0;   // even: yuv420p halves both sides for colour
    int height = 0;
    int fps = 60;
    int crf = kDefaultCrf;  // lower is better; 0 is lossless
    int64_t firstFrame = 0;  // recorded in the file, so that segments can be checked for gaps
};

class VideoEncoder {
public:
    VideoEncoder() = default;
    ~VideoEncoder();  // an unfinished file is removed
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Checks the settings against the container of path's extension and
    // writes the file's header. False with Error() on an unknown extension,
    // bad settings, a missing codec or an unwritable file.
    bool Open(const char* path, const VideoSettings& settings);
    // One picture of width x height BGRA pixels, rowBytes apart, bottom row first.
    bool WriteFrame(const uint8_t* pixels, int rowBytes);
    // Stereo samples, interleaved floats at 48 kHz.
    bool WriteAudio(const float* interleaved, int frames);
    // Drains the codecs and gives the file its name.
    bool Finish();
    // Drains the codecs and keeps the file under its partial name.
    bool Stop();

    const char* Error() const { return file_.Error(); }
    const char* Path() const { return file_.Path(); }
    const char* PartialPath() const { return file_.PartialPath(); }
    int64_t FramesWritten() const { return frames_; }
    int64_t SamplesWritten() const { return audio_.SamplesWritten(); }

private:
    bool OpenCodec(const VideoSettings& settings);
    bool Send(AVFrame* frame);
    bool Drain();

    OutputFile file_;
    AudioEncoder audio_;
    AVCodecContext* codec_ = nullptr;
    SwsContext* convert_ = nullptr;
    AVFrame* picture_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    int width_ = 0;
    int height_ = 0;
    int64_t frames_ = 0;
    bool open_ = false;
};

} // namespace varneth
