/*
 * Encodes the export's stereo float sound with the codec chosen for the container and writes its
 * packets to a stream of an OutputFile. Open finds and opens the encoder, adds the stream, and
 * builds a converter from packed floats to the codec's sample format plus a FIFO in that format.
 * Write converts each batch into scratch planes, pushes them into the FIFO and encodes every full
 * frame. Finish encodes the short remainder and then sends null to drain the codec. Failures are
 * reported through file_->Fail, and Write and Finish return false once the file reports Failed.
 */
#include "export/audio_encoder.h"

#include "export/export_span.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace varneth {

namespace {

// The switch covers each Container value; the last return only serves values outside them.
const char* CodecOf(Container container)
{
    switch (container) {
    case Container::Mp4: return "aac";
    case Container::Matroska: return "flac";
    case Container::WebM: return "libopus";
    }
    return "aac";
}

} // namespace

AudioEncoder::~AudioEncoder()
{
    av_freep(&scratch_[0]);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    if (fifo_) av_audio_fifo_free(fifo_);
    swr_free(&convert_);
    avcodec_free_context(&codec_);
}

bool AudioEncoder::Open(OutputFile* file)
{
    file_ = file;
    if (!file_) return false;
    const char* name = CodecOf(file_->Kind());
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        char text[OutputFile::kErrorSize];
        snprintf(text, sizeof text, "this FFmpeg has no %s encoder for the sound of %s", name, file_->Path());
        file_->FailText(text);
        return false;
    }
    codec_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !frame_ || !packet_) {
        file_->Fail("cannot prepare", AVERROR(ENOMEM));
        return false;
    }
    // The first sample format the codec lists is its native one.
    codec_->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    codec_->sample_rate = ExportSpan::kSampleRate;
    av_channel_layout_default(&codec_->ch_layout, kChannels);
    codec_->time_base = AVRational{1, ExportSpan::kSampleRate};
    // FLAC gets no bit rate; it is lossless.
    if (codec->id != AV_CODEC_ID_FLAC) codec_->bit_rate = kBitRate;
    if (file_->WantsGlobalHeader()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(codec_, codec, nullptr);
    if (result < 0) {
        file_->Fail("cannot start the sound encoder for", result);
        return false;
    }
    // A codec that takes any frame size, or reports none, gets chunks of kDefaultFrameSize.
    // Padding is needed only for a fixed size the codec cannot shorten at the end.
    const bool anySize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || codec_->frame_size <= 0;
    frameSize_ = anySize ? kDefaultFrameSize : codec_->frame_size;
    padLastFrame_ = !anySize && !(codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);

    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters || avcodec_parameters_from_context(parameters, codec_) < 0) {
        avcodec_parameters_free(&parameters);
        file_->Fail("cannot prepare", AVERROR(ENOMEM));
        return false;
    }
    stream_ = file_->AddStream(parameters, 1, ExportSpan::kSampleRate);
    avcodec_parameters_free(&parameters);
    if (stream_ < 0) return false;

    AVChannelLayout stereo = {};
    av_channel_layout_default(&stereo, kChannels);
    // Rate and layout are the same on both sides, so only the sample format is converted.
    result = swr_alloc_set_opts2(&convert_, &codec_->ch_layout, codec_->sample_fmt, ExportSpan::kSampleRate, &stereo,
                                 AV_SAMPLE_FMT_FLT, ExportSpan::kSampleRate, 0, nullptr);
    if (result >= 0) result = swr_init(convert_);
    // The FIFO starts with room for one frame; av_audio_fifo_write grows it as needed.
    fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, kChannels, frameSize_);
    if (result < 0 || !fifo_) {
        file_->Fail("cannot prepare the sound of", result < 0 ? result : AVERROR(ENOMEM));
        return false;
    }
    return true;
}

bool AudioEncoder::Write(const float* interleaved, int frames)
{
    if (!codec_ || file_->Failed()) return false;
    if (frames <= 0) return true;
    // Scratch only grows, to the largest Write so far.
    if (frames > scratchFrames_) {
        av_freep(&scratch_[0]);
        scratchFrames_ = 0;
        if (av_samples_alloc(scratch_, nullptr, kChannels, frames, codec_->sample_fmt, 0) < 0) {
            file_->Fail("cannot prepare the sound of", AVERROR(ENOMEM));
            return false;
        }
        scratchFrames_ = frames;
    }
    // Only the sample format changes: as many samples come out as go in.
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
    const int done = swr_convert(convert_, scratch_, frames, in, frames);
    // A short FIFO write is reported as running out of memory.
    if (done < 0 || av_audio_fifo_write(fifo_, reinterpret_cast<void**>(scratch_), done) != done) {
        file_->Fail("cannot prepare the sound of", AVERROR(ENOMEM));
        return false;
    }
    samplesIn_ += frames;
    return EncodeFrames(false);
}

bool AudioEncoder::EncodeFrames(bool last)
{
    // Full frames are always sent; with last, the partial remainder too. For example, with a frame
    // size of 1024 and 2500 samples queued, Write sends two frames and leaves 452, which Finish
    // sends later.
    while (av_audio_fifo_size(fifo_) >= frameSize_ || (last && av_audio_fifo_size(fifo_) > 0)) {
        const int count = std::min(av_audio_fifo_size(fifo_), frameSize_);
        // Each frame gets a fresh buffer, since av_frame_get_buffer needs a frame that holds none.
        av_frame_unref(frame_);
        frame_->nb_samples = padLastFrame_ ? frameSize_ : count;
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = codec_->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(frame_, 0) < 0) {
            file_->Fail("cannot prepare the sound of", AVERROR(ENOMEM));
            return false;
        }
        // The whole padded frame is silenced first, so only the samples past count stay silent
        // after the read.
        if (count < frame_->nb_samples)
            av_samples_set_silence(frame_->data, 0, frame_->nb_samples, kChannels, codec_->sample_fmt);
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), count) != count) {
            file_->Fail("cannot prepare the sound of", AVERROR(EIO));
            return false;
        }
        // pts counts samples at a 1/48000 time base; padded samples advance it too.
        frame_->pts = samplesOut_;
        samplesOut_ += frame_->nb_samples;
        if (!Send(frame_)) return false;
    }
    return true;
}

bool AudioEncoder::Send(AVFrame* frame)
{
    // A null frame puts the codec into draining.
    int result = avcodec_send_frame(codec_, frame);
    if (result < 0) {
        file_->Fail("cannot encode the sound of", result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(codec_, packet_);
        // EAGAIN means the codec wants more input, and EOF means the drain is done; neither is an
        // error.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            file_->Fail("cannot encode the sound of", result);
            return false;
        }
        if (!file_->Write(packet_, stream_)) return false;
    }
}

bool AudioEncoder::Finish()
{
    if (!codec_ || file_->Failed()) return false;
    // The remainder goes first, then the drain that releases the codec's last packets.
    if (!EncodeFrames(true)) return false;
    return Send(nullptr);
}

} // namespace varneth
