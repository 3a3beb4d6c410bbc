/*
 * Decodes one compressed audio stream with libavcodec and resamples it with libswresample into
 * interleaved stereo floats at ExportSpan::kSampleRate, appended to the caller's vector. Open sets
 * up the codec context and one reusable frame. Decode sends a packet and passes every frame it
 * yields to Convert. Convert builds the resampler from the first frame's rate, layout and format
 * and converts every later frame with that setup. Reset flushes the codec, drops the resampler so
 * the next frame builds a fresh one, and zeroes the sample count.
 */
#include "export/audio_decoder.h"

#include "export/export_span.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace varneth {

// Each call takes the member's address and leaves it null.
AudioDecoder::~AudioDecoder()
{
    swr_free(&resample_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
}

int AudioDecoder::Open(const AVCodecParameters* parameters)
{
    // A null parameters pointer gives the same error as an unknown codec id.
    const AVCodec* decoder = parameters ? avcodec_find_decoder(parameters->codec_id) : nullptr;
    if (!decoder) return AVERROR_DECODER_NOT_FOUND;
    codec_ = avcodec_alloc_context3(decoder);
    frame_ = av_frame_alloc();
    // What was allocated before a failure stays in the members for the destructor to free.
    if (!codec_ || !frame_) return AVERROR(ENOMEM);
    int result = avcodec_parameters_to_context(codec_, parameters);
    // The codec is opened only if copying the parameters worked; any non-negative result is
    // reported as 0.
    if (result >= 0) result = avcodec_open2(codec_, decoder, nullptr);
    return result < 0 ? result : 0;
}

bool AudioDecoder::Decode(const AVPacket* packet, std::vector<float>* out)
{
    if (!codec_) return false;
    // A failed send counts only for a real packet; with null the receive loop still runs, so a
    // decoder already draining still reaches EOF and the resampler tail gets flushed.
    if (avcodec_send_packet(codec_, packet) < 0 && packet) return false;
    for (;;) {
        const int result = avcodec_receive_frame(codec_, frame_);
        // The decoder wants more input: this packet has given all its frames.
        if (result == AVERROR(EAGAIN)) return true;
        // EOF after a null packet ends the drain, and a null frame makes Convert empty what the
        // resampler still holds.
        if (result == AVERROR_EOF) return packet ? true : Convert(nullptr, out);
        if (result < 0) return false;
        const bool ok = Convert(frame_, out);
        // Unref lets frame_ be filled again by the next receive.
        av_frame_unref(frame_);
        if (!ok) return false;
    }
}

bool AudioDecoder::Convert(const AVFrame* frame, std::vector<float>* out)
{
    if (frame && !resample_) {
        // Rates or channel counts outside the header's limits are refused before any resampler is
        // built.
        if (frame->sample_rate < kMinSampleRate || frame->sample_rate > kMaxSampleRate ||
            frame->ch_layout.nb_channels > kMaxStreamChannels)
            return false;
        AVChannelLayout stereo = {};
        av_channel_layout_default(&stereo, kChannels);
        // Zeroed: copying into a layout first releases what it holds.
        AVChannelLayout layout = {};
        // A stream that does not say how its channels sit gets the usual
        // layout of its channel count.
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0) {
            av_channel_layout_copy(&layout, &frame->ch_layout);
        } else {
            // A channel count of 0 falls back to the default layout of one channel.
            av_channel_layout_default(&layout, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
        }
        const int result = swr_alloc_set_opts2(&resample_, &stereo, AV_SAMPLE_FMT_FLT, ExportSpan::kSampleRate,
                                               &layout, static_cast<AVSampleFormat>(frame->format),
                                               frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        // On failure resample_ is left null, so the next frame tries to build it again.
        if (result < 0 || swr_init(resample_) < 0) {
            swr_free(&resample_);
            return false;
        }
    }
    // A drain before any frame arrived has nothing to flush.
    if (!resample_) return true;
    const int in = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resample_, in);
    if (room <= 0) return true;
    const size_t old = out->size();
    // The buffer grows by the most the resampler may give and is cut back to what it made; for
    // example 1024 input samples at 44100 Hz come to about 1115 at 48000 Hz.
    out->resize(old + static_cast<size_t>(room) * kChannels);
    uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out->data() + old)};
    const uint8_t** source = frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr;
    const int made = swr_convert(resample_, target, room, source, in);
    out->resize(old + static_cast<size_t>(made > 0 ? made : 0) * kChannels);
    // made_ counts samples per channel, not floats.
    if (made > 0) made_ += made;
    return made >= 0;
}

void AudioDecoder::Reset()
{
    if (codec_) avcodec_flush_buffers(codec_);
    swr_free(&resample_);
    made_ = 0;
}

} // namespace varneth
