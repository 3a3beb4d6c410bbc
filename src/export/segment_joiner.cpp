/*
 * Joins the segment files of one export into a single file without re-encoding the pictures. Video
 * packets are copied with their timestamps renumbered to follow on from the segment before. The
 * sound of each segment is decoded and re-encoded into one continuous track. The first segment
 * fixes the codec parameters, frame rate and reorder delay that every later one must match, and
 * its first_frame tag is copied to the result. When both are known, each segment's recorded first
 * frame must follow on from the end of the one before. The OutputFile writes under its partial
 * name and removes itself when Join returns early.
 */
#include "export/segment_joiner.h"

#include "export/audio_decoder.h"
#include "export/audio_encoder.h"
#include "export/export_span.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace varneth {

namespace {

// A rate of 30.0004 counts as 30. A rate of 29.97 misses by 0.03 and is not a whole number.
constexpr double kRateTolerance = 0.001;  // frames per second

// One segment file open for reading.
struct Segment {
    // Each Segment closes its own demuxer when destroyed, so a break out of Join's loop leaves no
    // segment open.
    AVFormatContext* format = nullptr;
    // Stream indexes, negative when the file has no stream of that kind.
    int video = -1;
    int audio = -1;
    // Stays 0 unless Open finds a whole-number rate.
    int fps = 0;
    int64_t firstFrame = -1;  // as the exporter recorded it; -1 unknown

    Segment() = default;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    ~Segment() { avformat_close_input(&format); }

    // A negative FFmpeg error code, or 0.
    int Open(const char* path)
    {
        // Only the containers an export writes, read from a local file: a
        // segment can never make the demuxer open other files or URLs.
        AVDictionary* options = nullptr;
        // "mov" is the demuxer that reads MP4 files. Together with the file-only protocol list,
        // this limits what a segment can make FFmpeg open.
        av_dict_set(&options, "format_whitelist", "matroska,mov", 0);
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int result = avformat_open_input(&format, path, nullptr, &options);
        av_dict_free(&options);
        if (result >= 0) result = avformat_find_stream_info(format, nullptr);
        if (result < 0) return result;
        video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // A segment without pictures fails with the negative code from av_find_best_stream. Sound
        // is optional.
        if (video < 0) return video;
        // Whole frames per second only: the exporter writes nothing else,
        // and a container with millisecond times states them nearly.
        const double rate = av_q2d(av_guess_frame_rate(format, format->streams[video], nullptr));
        if (rate >= 1.0 && std::fabs(rate - std::round(rate)) < kRateTolerance) fps = static_cast<int>(std::lround(rate));
        if (const AVDictionaryEntry* tag = av_dict_get(format->metadata, "first_frame", nullptr, 0)) {
            char* end = nullptr;
            const long long value = strtoll(tag->value, &end, 10);
            // Only a whole, non-negative decimal is taken. "120" gives 120, while "12a", "-5" or
            // an empty value leave firstFrame at -1.
            if (end != tag->value && *end == 0 && value >= 0) firstFrame = value;
        }
        return 0;
    }

    const AVCodecParameters* Video() const { return format->streams[video]->codecpar; }
};

// Compares codec, size, pixel format and the stream-wide extradata bytes. Later segments' packets
// are written under the first segment's parameters, so these must match. The sizes are compared
// first, so memcmp reads only within both buffers.
bool SameVideo(const AVCodecParameters* a, const AVCodecParameters* b)
{
    if (a->codec_id != b->codec_id || a->width != b->width || a->height != b->height ||
        a->format != b->format || a->extradata_size != b->extradata_size)
        return false;
    return a->extradata_size == 0 || memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0;
}

} // namespace

void SegmentJoiner::Fail(const char* format, ...)
{
    // A non-empty error_ also tells Join's loops to stop.
    if (error_[0]) return;  // the first failure is the one that explains
    va_list args;
    va_start(args, format);
    vsnprintf(error_, sizeof error_, format, args);
    va_end(args);
}

bool SegmentJoiner::Join(const char* const* segments, int count, const char* output)
{
    frames_ = 0;
    samples_ = 0;
    // Each Join starts with fresh counts and no error.
    error_[0] = 0;
    if (!segments || count < 1 || count > kMaxSegments || !output) {
        Fail("joining needs from 1 to %d segments and an output name", kMaxSegments);
        return false;
    }
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    OutputFile file;
    if (!file.Create(output)) {
        Fail("%s", file.Error());
        return false;
    }
    Segment first;
    int result = first.Open(segments[0]);
    if (result < 0 || first.fps <= 0) {
        av_strerror(result, reason, sizeof reason);
        Fail("cannot read the segment %s: %s", segments[0], result < 0 ? reason : "its frame rate is not a whole number");
        return false;
    }
    const int fps = first.fps;
    // A time base of 1/fps makes video timestamps plain frame numbers.
    const int videoStream = file.AddStream(first.Video(), 1, fps);
    AudioEncoder audio;
    // Both failures are reported with the file's error text.
    if (videoStream < 0 || !audio.Open(&file)) {
        Fail("%s", file.Error());
        return false;
    }
    if (first.firstFrame >= 0) {
        char number[32];
        snprintf(number, sizeof number, "%" PRId64, first.firstFrame);
        // Set before Begin, because metadata goes into the header.
        file.SetTag("first_frame", number);
    }
    if (!file.Begin()) {
        Fail("%s", file.Error());
        return false;
    }
    // Decoding order is kept: frame n of the result is decoded n - delay
    // frames into the stream, the reorder depth the encoder declared.
    const int delay = first.Video()->video_delay;
    AVPacket* packet = av_packet_alloc();
    std::vector<float> sound;
    // nextFirst starts at the first segment's own number, so the continuity test passes for it,
    // and the test is skipped while the number is unknown.
    int64_t nextFirst = first.firstFrame;
    // The frame the result starts at, or 0 when unknown. The padding below measures sample counts
    // from it.
    const int64_t base = first.firstFrame >= 0 ? first.firstFrame : 0;
    for (int s = 0; s < count && !error_[0]; ++s) {
        Segment later;
        // later is made anew on each pass, so each later segment is closed before the next one
        // opens, while first stays open for the comparisons.
        Segment& segment = s == 0 ? first : later;
        if (s > 0) {
            result = later.Open(segments[s]);
            if (result < 0) {
                av_strerror(result, reason, sizeof reason);
                Fail("cannot read the segment %s: %s", segments[s], reason);
                break;
            }
            // A later segment whose rate was not whole has fps 0 and fails the rate test.
            if (!SameVideo(first.Video(), later.Video()) || later.fps != fps || later.Video()->video_delay != delay) {
                Fail("the segment %s was encoded differently from %s (size, frame rate or settings)", segments[s],
                     segments[0]);
                break;
            }
        }
        // For example, a first segment starting at 0 with 300 frames sets nextFirst to 300, so a
        // next segment tagged 301 or 290 is refused.
        if (segment.firstFrame >= 0 && nextFirst >= 0 && segment.firstFrame != nextFirst) {
            Fail("the segment %s starts at frame %" PRId64 ", but the one before it ends before frame %" PRId64
                 " (a segment is missing or overlaps)",
                 segments[s], segment.firstFrame, nextFirst);
            break;
        }
        AudioDecoder decoder;
        // A segment whose sound cannot be decoded is joined without sound rather than refused; the
        // padding below fills its time.
        const bool withSound = segment.audio >= 0 && decoder.Open(segment.format->streams[segment.audio]->codecpar) >= 0;
        const AVStream* stream = segment.format->streams[segment.video];
        // Containers that cannot store a negative time move every stream
        // later by the same amount; frame 0 is the video's first time.
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        int64_t local = 0;
        while ((result = av_read_frame(segment.format, packet)) >= 0) {
            if (packet->stream_index == segment.video) {
                if (packet->pts == AV_NOPTS_VALUE) {
                    Fail("the segment %s has a picture without a time", segments[s]);
                    av_packet_unref(packet);
                    break;
                }
                // For example, at 30 fps with a 1/1000 time base and start 0, pts 1033 is 30.99
                // frames and rounds to 31, which absorbs millisecond times.
                const int64_t index =
                    av_rescale_q_rnd(packet->pts - start, stream->time_base, AVRational{1, fps}, AV_ROUND_NEAR_INF);
                // pts continues from the frames already joined. dts follows the packets' read
                // order, moved back by delay: with delay 2, a segment's first packets get frames_
                // - 2, frames_ - 1 and so on.
                packet->pts = frames_ + index;
                packet->dts = frames_ + local - delay;
                packet->duration = 1;
                packet->pos = -1;
                ++local;
                // Checked before writing, because the renumbered dts holds only when the segment
                // reorders no deeper than delay.
                if (packet->dts > packet->pts) {
                    Fail("the segment %s shows a picture before it is decoded", segments[s]);
                    av_packet_unref(packet);
                    break;
                }
                if (!file.Write(packet, videoStream)) Fail("%s", file.Error());
            } else if (packet->stream_index == segment.audio && withSound) {
                sound.clear();
                // Each packet's sound goes straight to the encoder. Sound stays in step with the
                // pictures only through the padding after each segment.
                decoder.Decode(packet, &sound);
                av_packet_unref(packet);
                if (!audio.Write(sound.data(), static_cast<int>(sound.size() / AudioDecoder::kChannels)))
                    Fail("%s", file.Error());
            } else {
                av_packet_unref(packet);
            }
            if (error_[0]) break;
        }
        if (error_[0]) break;
        // The read loop also stops on errors, and only AVERROR_EOF is the normal end of a segment.
        if (result != AVERROR_EOF) {
            av_strerror(result, reason, sizeof reason);
            Fail("cannot read the segment %s: %s", segments[s], reason);
            break;
        }
        sound.clear();
        // The flush gives what the decoder still holds. Without sound the write gets no samples
        // and still runs.
        if (withSound) decoder.Decode(nullptr, &sound);
        if (!audio.Write(sound.data(), static_cast<int>(sound.size() / AudioDecoder::kChannels))) {
            Fail("%s", file.Error());
            break;
        }
        // nextFirst becomes -1 when this segment's number is unknown, which turns off the test for
        // the next one.
        nextFirst = segment.firstFrame >= 0 ? segment.firstFrame + local : -1;
        frames_ += local;
        // A segment whose sound is missing or ends early is made up with
        // silence, so that the next one still starts in step.
        const int64_t due = ExportSpan::SampleOfFrame(base + frames_, fps) - ExportSpan::SampleOfFrame(base, fps);
        if (audio.SamplesWritten() < due) {
            sound.assign(static_cast<size_t>(due - audio.SamplesWritten()) * AudioDecoder::kChannels, 0.0f);
            if (!audio.Write(sound.data(), static_cast<int>(sound.size() / AudioDecoder::kChannels))) {
                Fail("%s", file.Error());
                break;
            }
        }
    }
    av_packet_free(&packet);
    if (error_[0]) return false;  // the file removes itself
    // The encoder is finished before Commit so that its last packets are in the file before the
    // trailer.
    if (!audio.Finish() || !file.Commit()) {
        Fail("%s", file.Error());
        return false;
    }
    // samples_ is set only when the join succeeds.
    samples_ = audio.SamplesWritten();
    return true;
}

} // namespace varneth
