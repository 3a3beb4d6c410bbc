/*
 * Hands a ring of frame buffers from the caller's thread (Acquire, then Submit) to a worker thread
 * (Run), which writes each one to the VideoEncoder, picture first and then sound. The ring
 * positions, queued count, written count and the failed and ending flags are shared under lock_,
 * and changed_ is notified after each change. Depth 0 starts no thread and writes inside Submit.
 * Calls go Start, then Acquire and Submit pairs, then Finish, which the destructor also calls.
 */
#include "export/encode_queue.h"

#include "export/video_encoder.h"

namespace varneth {

EncodeQueue::~EncodeQueue()
{
    Finish();
}

bool EncodeQueue::Start(VideoEncoder* encoder, int width, int height, int maxSamples, int depth)
{
    // A queue that is running refuses a second Start.
    if (started_ || !encoder || width < 1 || height < 1 || maxSamples < 0 || depth < 0 || depth > kMaxDepth)
        return false;
    encoder_ = encoder;
    // Four bytes per BGRA pixel, so a width of 1920 gives 7680.
    rowBytes_ = width * 4;
    maxSamples_ = maxSamples;
    depth_ = depth;
    // Depth 0 still needs one buffer to fill.
    const int buffers = depth > 0 ? depth : 1;
    const size_t pictureBytes = static_cast<size_t>(rowBytes_) * static_cast<size_t>(height);
    const size_t soundFloats = static_cast<size_t>(maxSamples) * 2;
    pixels_.assign(pictureBytes * buffers, 0);
    // The one spare float keeps the vector non-empty when maxSamples is 0.
    sound_.assign(soundFloats * buffers + 1, 0.0f);
    for (int i = 0; i < buffers; ++i) {
        slots_[i].pixels = pixels_.data() + pictureBytes * i;
        slots_[i].sound = sound_.data() + soundFloats * i;
        slots_[i].samples = 0;
    }
    nextFill_ = nextWrite_ = queued_ = 0;
    written_ = 0;
    failed_ = ending_ = false;
    started_ = true;
    if (depth_ > 0) worker_ = std::thread(&EncodeQueue::Run, this);
    return true;
}

EncodeQueue::Slot* EncodeQueue::Acquire()
{
    if (!started_) return nullptr;
    std::unique_lock<std::mutex> guard(lock_);
    if (depth_ == 0) return failed_ ? nullptr : &slots_[0];
    // The caller waits for a free buffer or for a failure.
    changed_.wait(guard, [this] { return failed_ || queued_ < depth_; });
    return failed_ ? nullptr : &slots_[nextFill_];
}

bool EncodeQueue::Submit(Slot* slot)
{
    if (!started_ || !slot) return false;
    if (depth_ == 0) {
        if (failed_) return false;
        // The serial write runs without the lock held.
        const bool ok = Write(*slot);
        std::lock_guard<std::mutex> guard(lock_);
        failed_ = !ok;
        if (ok) ++written_;
        return ok;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (failed_) return false;
    // Buffers are filled and written round the ring in one order.
    if (slot != &slots_[nextFill_] || queued_ >= depth_) return false;
    nextFill_ = (nextFill_ + 1) % depth_;
    ++queued_;
    changed_.notify_all();
    return true;
}

bool EncodeQueue::Finish()
{
    if (!started_) return false;
    if (worker_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ending_ = true;
        }
        changed_.notify_all();
        // The worker returns only once the queue is empty, so everything submitted is written or
        // dropped by a failure before the join.
        worker_.join();
    }
    started_ = false;
    return !failed_;
}

int64_t EncodeQueue::FramesWritten() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return written_;
}

bool EncodeQueue::Write(const Slot& slot)
{
    if (!encoder_->WriteFrame(slot.pixels, rowBytes_)) return false;
    // A slot claiming more samples than its buffer holds is cut to maxSamples.
    const int samples = slot.samples < maxSamples_ ? slot.samples : maxSamples_;
    return encoder_->WriteAudio(slot.sound, samples);
}

void EncodeQueue::Run()
{
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [this] { return queued_ > 0 || ending_; });
        // Ending writes what is queued first: a stopped export keeps every
        // frame it handed over, as the serial one does.
        if (queued_ == 0) return;
        const Slot& slot = slots_[nextWrite_];
        // The lock is released while writing so the caller can fill other buffers.
        guard.unlock();
        const bool ok = Write(slot);
        guard.lock();
        // The slot is freed only after its write, because queued_ kept it away from Acquire until
        // now.
        nextWrite_ = (nextWrite_ + 1) % depth_;
        --queued_;
        if (ok) {
            ++written_;
        } else {
            // Nothing after a failed frame is written: the rest is dropped
            // and the caller learns of it at its next call.
            failed_ = true;
            queued_ = 0;
        }
        changed_.notify_all();
        if (failed_) return;
    }
}

} // namespace varneth
