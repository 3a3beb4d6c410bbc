#pragma once
// EncodeQueue: hands the export's frames to a worker thread that converts
// and encodes them (VideoEncoder::WriteFrame, then the frame's sound with
// WriteAudio), so that drawing the next frames overlaps encoding the last
// ones. A short ring of kMaxDepth frame buffers, each a picture and its
// sound, is made once at Start; the caller fills them in frame order and
// the worker writes them in that same order, so the file is the one a
// serial export writes. Depth 0 is that serial export: Submit writes on the
// caller's thread before it returns. Given the encoder (not owned; nothing
// else may call it while the queue runs).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace varneth {

class VideoEncoder;

class EncodeQueue {
public:
    static constexpr int kMaxDepth = 4;
    // Two frames waiting and one being encoded: enough to ride out a slow
    // frame either side, little enough to keep memory (8 MB a frame at
    // 1920x1080) and the lag on a stop small.
    static constexpr int kDefaultDepth = 3;

    // One frame: its picture (BGRA, bottom row first, rowBytes apart) and
    // its sound (stereo floats at 48 kHz, samples of them).
    struct Slot {
        uint8_t* pixels = nullptr;
        float* sound = nullptr;
        int samples = 0;
    };

    EncodeQueue() = default;
    ~EncodeQueue();  // writes what was submitted, as Finish does
    EncodeQueue(const EncodeQueue&) = delete;
    EncodeQueue& operator=(const EncodeQueue&) = delete;

    // Makes depth frame buffers (at least one) of width x height pixels and
    // maxSamples samples and starts the worker when depth is above 0. False
    // when depth is out of range or the queue already runs.
    bool Start(VideoEncoder* encoder, int width, int height, int maxSamples, int depth);
    // The next buffer to fill; waits while every buffer is queued. Null
    // once a write has failed or when the queue is not started.
    Slot* Acquire();
    // Queues the buffer Acquire gave (filled), to be written after those
    // before it. False once a write has failed: the encoder's Error() says
    // why, and nothing more is written.
    bool Submit(Slot* slot);
    // Waits until everything submitted is written and ends the worker.
    // False when a write failed.
    bool Finish();

    int RowBytes() const { return rowBytes_; }
    int64_t FramesWritten() const;

private:
    void Run();
    bool Write(const Slot& slot);

    VideoEncoder* encoder_ = nullptr;
    std::vector<uint8_t> pixels_;  // the buffers' pictures back to back
    std::vector<float> sound_;
    Slot slots_[kMaxDepth];
    int depth_ = 0;
    int rowBytes_ = 0;
    int maxSamples_ = 0;
    bool started_ = false;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    int nextFill_ = 0;    // the buffer Acquire gives next
    int nextWrite_ = 0;   // the buffer the worker writes next
    int queued_ = 0;      // submitted and not yet written (the one being written included)
    int64_t written_ = 0;
    bool failed_ = false;
    bool ending_ = false;
    std::thread worker_;
};

} // namespace varneth
