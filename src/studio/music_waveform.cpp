/*
 * Builds the timeline's waveform. Open clears the buckets, opens the file through gArchive and
 * starts the decoder at the stream frame that demo time 0 plays. Each DecodeSome call then adds up
 * to kSliceMs of buckets, each holding the lowest and highest value of the two channels' mean.
 * Range reads those buckets back for a span of demo time, so it works while decoding is still
 * going on and simply sees fewer buckets. DecodeSome does nothing until an Open has succeeded.
 */
#include "studio/music_waveform.h"

#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <algorithm>
#include <cmath>

namespace varneth {

namespace {
// 48000 / 1000 * 20 = 960 frames, the number of frames each bucket reads.
constexpr int kFramesPerBucket = MusicWaveform::kSampleRate / 1000 * MusicWaveform::kBucketMs;
}

MusicWaveform::MusicWaveform() = default;
MusicWaveform::~MusicWaveform() = default;

bool MusicWaveform::Open(const char* fileName, float startOffsetMs)
{
    fileName_ = fileName ? fileName : "";
    open_ = false;
    complete_ = false;
    low_.clear();
    high_.clear();
    if (fileName_.empty() || !gArchive) return false;
    reader_ = gArchive->OpenFile(fileName_.c_str());
    if (!reader_) {
        LogLine(LogLevel::Yellow, "%s: no waveform: the file cannot be read", fileName_.c_str());
        return false;
    }
    // Played once through: the timeline shows the music's own length.
    if (!decoder_.Open(reader_.get(), false)) {
        LogLine(LogLevel::Yellow, "%s: no waveform: %s", fileName_.c_str(), decoder_.Error());
        return false;
    }
    // The stream frame where demo time 0 begins: an offset of 1500 ms starts at frame 72000.
    const int64_t first = static_cast<int64_t>(std::llround(static_cast<double>(startOffsetMs) * kSampleRate / 1000.0));
    decoder_.Start(first);
    if (decoder_.Duration() > 0.0) {
        const double ms = decoder_.Duration() * 1000.0 - static_cast<double>(startOffsetMs);
        // The number of buckets after the offset, rounded up: 180 s of music with a 1500 ms offset
        // gives ceil(178500 / 20) = 8925.
        totalBuckets_ = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(ms / kBucketMs)), 0, kMaxBuckets);
    }
    low_.reserve(static_cast<size_t>(totalBuckets_ ? totalBuckets_ : 1));
    high_.reserve(static_cast<size_t>(totalBuckets_ ? totalBuckets_ : 1));
    slice_.resize(static_cast<size_t>(kFramesPerBucket) * MusicDecoder::kChannels);
    open_ = true;
    return true;
}

bool MusicWaveform::DecodeSome()
{
    if (!open_ || complete_) return false;
    // 4000 / 20 = 200 buckets per call. The loop stops early once the stated length (or
    // kMaxBuckets when it is unknown) is reached or the decoder reports its end.
    for (int n = 0; n < kSliceMs / kBucketMs; ++n) {
        const bool full = static_cast<int64_t>(low_.size()) >= (totalBuckets_ ? totalBuckets_ : kMaxBuckets);
        if (full || decoder_.Ended()) {
            complete_ = true;
            return false;
        }
        decoder_.Read(slice_.data(), kFramesPerBucket);
        float low = 1.0f;
        float high = -1.0f;
        for (int i = 0; i < kFramesPerBucket; ++i) {
            const float mixed = 0.5f * (slice_[static_cast<size_t>(2 * i)] + slice_[static_cast<size_t>(2 * i + 1)]);
            low = std::min(low, mixed);
            high = std::max(high, mixed);
        }
        low_.push_back(std::clamp(low, -1.0f, 1.0f));
        high_.push_back(std::clamp(high, -1.0f, 1.0f));
    }
    return true;
}

bool MusicWaveform::Range(double fromMs, double toMs, float* low, float* high) const
{
    if (low_.empty() || toMs <= 0.0) return false;
    const int64_t count = static_cast<int64_t>(low_.size());
    int64_t first = static_cast<int64_t>(std::floor(std::max(0.0, fromMs) / kBucketMs));
    int64_t last = static_cast<int64_t>(std::ceil(toMs / kBucketMs));
    if (first >= count) return false;
    // At least one bucket is read, even for a span narrower than one: 5 to 6 ms gives first 0 and
    // last 1, and 30 to 50 ms reads buckets 1 and 2.
    last = std::clamp<int64_t>(last, first + 1, count);
    float lo = 1.0f;
    float hi = -1.0f;
    for (int64_t i = first; i < last; ++i) {
        lo = std::min(lo, low_[static_cast<size_t>(i)]);
        hi = std::max(hi, high_[static_cast<size_t>(i)]);
    }
    *low = lo;
    *high = hi;
    return true;
}

} // namespace varneth
