/*
 * Decodes the music through libavformat, which reads from a FileReader only through the two
 * callbacks below. Open builds the byte stream, the demuxer, the packet and the audio decoder, and
 * picks the audio stream. Start then sets how much silence comes first or how many decoded samples
 * are dropped. Read hands out samples from pending_ and calls Refill when they run out. Refill
 * reads and decodes packets, flushes the decoder at the end of the data and, when looping, seeks
 * back with Restart. Once Refill fails, ended_ stays set and every later Read gives only silence.
 */
#include "export/music_decoder.h"

#include "export/ffmpeg_log.h"

#include "resources/file_reader.h"
#include "resources/services.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

// The formats the player's music plays from: wave, MP3, Ogg and the
// tracker modules (through libopenmpt). Nothing else is probed, so a file
// can never make the demuxer open other files or URLs.
constexpr const char* kMusicFormats = "wav,mp3,ogg,libopenmpt";

// Read callback for the AVIO context. Reading no bytes is reported as AVERROR_EOF, so the demuxer
// sees the end of the data rather than an empty read.
int ReadBytes(void* opaque, uint8_t* buffer, int size)
{
    FileReader* reader = static_cast<FileReader*>(opaque);
    if (size <= 0) return 0;
    const size_t count = reader->Read(buffer, 1, static_cast<size_t>(size));
    return count > 0 ? static_cast<int>(count) : AVERROR_EOF;
}

// Seek callback. AVSEEK_SIZE asks only for the total size. Other requests have AVSEEK_FORCE masked
// off, are mapped to the reader's origins 0, 1 and 2 for SEEK_SET, SEEK_CUR and SEEK_END, and
// answer with the new position.
int64_t SeekBytes(void* opaque, int64_t offset, int whence)
{
    FileReader* reader = static_cast<FileReader*>(opaque);
    if (whence & AVSEEK_SIZE) return reader->Size();
    whence &= ~AVSEEK_FORCE;
    const int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : -1;
    // An unknown origin, or an offset outside the range of long, fails with -1 instead of being
    // truncated.
    if (origin < 0 || offset < LONG_MIN || offset > LONG_MAX) return -1;
    if (reader->Seek(static_cast<long>(offset), origin) != 0) return -1;
    return reader->Tell();
}

} // namespace

MusicDecoder::~MusicDecoder()
{
    av_packet_free(&packet_);
    avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void MusicDecoder::Fail(const char* what, int code)
{
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, reason, sizeof reason);
    snprintf(error_, sizeof error_, "%s %s: %s", what, reader_ ? reader_->Name() : "", reason);
    LogLine(LogLevel::Error, "%s", error_);
}

// Any failure returns false with error_ set. opened_ is set only at the end, so Refill gives
// nothing after an Open that failed part-way, and the destructor frees whatever was allocated.
bool MusicDecoder::Open(FileReader* reader, bool loop)
{
    RouteFfmpegMessagesToLog();
    reader_ = reader;
    loop_ = loop;
    if (!reader_ || reader_->IsEmpty()) {
        Fail("cannot read the music", AVERROR(ENOENT));
        return false;
    }
    // The buffer comes from av_malloc because the destructor frees it with av_freep through
    // io_->buffer. If the context cannot be made, the buffer is freed here, since nothing else
    // holds it yet.
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer) io_ = avio_alloc_context(buffer, kIoBufferSize, 0, reader_, ReadBytes, nullptr, SeekBytes);
    if (!io_) av_free(buffer);
    format_ = avformat_alloc_context();
    packet_ = av_packet_alloc();
    if (!io_ || !format_ || !packet_) {
        Fail("cannot read the music", AVERROR(ENOMEM));
        return false;
    }
    format_->pb = io_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kMusicFormats, 0);
    // With pb set, the bytes come from the callbacks and the name only labels the input in
    // messages.
    int result = avformat_open_input(&format_, reader_->Name(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        // FFmpeg has freed the context; the byte stream is still ours.
        Fail("cannot read the music", result);
        return false;
    }
    result = avformat_find_stream_info(format_, nullptr);
    // av_find_best_stream gives the stream index, or a negative code when the data has no audio
    // stream.
    if (result >= 0) result = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (result < 0) {
        Fail("cannot find sound in the music", result);
        return false;
    }
    stream_ = result;
    const AVStream* stream = format_->streams[stream_];
    result = decoder_.Open(stream->codecpar);
    if (result < 0) {
        Fail("cannot decode the music", result);
        return false;
    }
    // The container's duration is in AV_TIME_BASE units, so 12500000 gives 12.5 s. Otherwise the
    // stream's own duration is used in its time base, so 441000 at 1/44100 gives 10 s. With
    // neither, duration_ stays -1.
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
        duration_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
    } else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        duration_ = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    }
    opened_ = true;
    return true;
}

// For example, -4800 gives 4800 silent pairs (0.1 s at 48 kHz) before the music's first sample,
// while 96000 drops the first 2 s of decoded music. At most one of the two counters is non-zero.
void MusicDecoder::Start(int64_t firstSample)
{
    silence_ = firstSample < 0 ? -firstSample : 0;
    skip_ = firstSample > 0 ? firstSample : 0;
}

// Each pass takes the first source that has anything: leading silence, then pending samples, then
// a Refill. Counts are in stereo pairs and offsets in floats, so pair f starts at out[f * 2].
void MusicDecoder::Read(float* out, int frames)
{
    int filled = 0;
    while (filled < frames) {
        const int want = frames - filled;
        if (silence_ > 0) {
            const int count = static_cast<int>(std::min<int64_t>(silence_, want));
            std::fill(out + filled * kChannels, out + (filled + count) * kChannels, 0.0f);
            silence_ -= count;
            filled += count;
            continue;
        }
        const int available = static_cast<int>((pending_.size() - pendingStart_) / kChannels);
        if (available > 0) {
            const int count = std::min(available, want);
            const float* from = pending_.data() + pendingStart_;
            std::copy(from, from + count * kChannels, out + filled * kChannels);
            pendingStart_ += static_cast<size_t>(count) * kChannels;
            filled += count;
            continue;
        }
        // Once ended_ is set, Refill is not called again, and the rest of out is zeroed so that
        // every frame is filled.
        if (ended_ || !Refill()) {
            ended_ = true;
            std::fill(out + filled * kChannels, out + frames * kChannels, 0.0f);
            return;
        }
    }
}

// Loops until pending_ holds at least one unread pair after Skip has taken its share. A packet
// that decodes to nothing, or whose samples are all skipped, simply leads on to the next packet.
bool MusicDecoder::Refill()
{
    pending_.clear();
    pendingStart_ = 0;
    if (!opened_) return false;
    // Counts consecutive packets of the music's stream that Decode rejects. A good packet resets
    // it, and more than kMaxBadPackets in a row ends the music.
    int badPackets = 0;
    while (pendingStart_ == pending_.size()) {
        pending_.clear();
        pendingStart_ = 0;
        if (draining_) {
            // The whole music has been given: the end, or its beginning again.
            if (!loop_ || !Restart()) return false;
            continue;
        }
        const int result = av_read_frame(format_, packet_);
        if (result < 0) {
            // The end of the data (or of what can be read): what the decoder
            // and the resampler still hold comes last.
            decoder_.Decode(nullptr, &pending_);
            draining_ = true;
        } else {
            if (packet_->stream_index == stream_) {
                badPackets = decoder_.Decode(packet_, &pending_) ? 0 : badPackets + 1;
            }
            av_packet_unref(packet_);
            if (badPackets > kMaxBadPackets) return false;
        }
        // Skip runs on every batch, the final flush included, so samples are dropped the same way
        // wherever they come from.
        Skip();
    }
    return true;
}

// For example, skip_ at 1000 with 600 pairs pending drops all 600 and leaves 400 to drop from the
// next batch.
void MusicDecoder::Skip()
{
    // Samples before the first one wanted are decoded, then dropped.
    if (skip_ <= 0) return;
    const int64_t have = static_cast<int64_t>((pending_.size() - pendingStart_) / kChannels);
    const int64_t drop = std::min(skip_, have);
    pendingStart_ += static_cast<size_t>(drop) * kChannels;
    skip_ -= drop;
}

bool MusicDecoder::Restart()
{
    // A pass that gave no sound at all would loop for ever.
    if (decoder_.SamplesMade() == 0) return false;
    // First a seek by timestamp to 0, and if the demuxer refuses it, a byte seek to position 0.
    // The decoder is reset and draining_ cleared only after a seek succeeds, so Refill reads
    // packets again from the start.
    if (avformat_seek_file(format_, -1, INT64_MIN, 0, 0, 0) < 0 &&
        av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
        return false;
    decoder_.Reset();
    draining_ = false;
    return true;
}

} // namespace varneth
