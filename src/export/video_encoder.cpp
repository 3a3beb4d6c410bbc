/*
 * Turns rendered pictures and their sound into one encoded video file, all written through a
 * single OutputFile that the sound encoder also uses. Open checks the size and quality against the
 * container chosen by the path, then sets up the picture codec (OpenCodec). It then opens the
 * sound side on the same file and records the first frame as a tag, all before Begin writes the
 * header. WriteFrame converts each picture, stamps it with a running frame count and hands it to
 * Send, which writes whatever packets the codec gives back. Finish or Stop drains both codecs
 * once, then either names the file or keeps it partial; a failed drain discards it.
 */
#include "export/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cinttypes>
#include <cstdio>

namespace varneth {

namespace {

// Pictures leave the encoder tagged as BT.709 in the video range, the
// convention players assume for computer-made pictures of any size.
constexpr AVColorSpace kColourSpace = AVCOL_SPC_BT709;

} // namespace

VideoEncoder::~VideoEncoder()
{
    // The FFmpeg free functions accept null pointers, so an encoder whose Open stopped partway is
    // torn down the same way as a full one.
    sws_freeContext(convert_);
    av_frame_free(&picture_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
}

bool VideoEncoder::Open(const char* path, const VideoSettings& settings)
{
    // The file is created first so that its container kind is known for the quality range below,
    // and so that every later failure is reported through file_.
    if (!file_.Create(path)) return false;
    char text[OutputFile::kErrorSize];
    // Both sides must be even, from 2 to kMaxSize: 1920x1080 passes, while 1919x1080 is refused
    // because yuv420p halves each side for colour.
    if (settings.width < 2 || settings.height < 2 || settings.width > VideoSettings::kMaxSize ||
        settings.height > VideoSettings::kMaxSize || settings.width % 2 != 0 || settings.height % 2 != 0) {
        snprintf(text, sizeof text, "the video size %dx%d is not possible: both sides must be even, from 2 to %d",
                 settings.width, settings.height, VideoSettings::kMaxSize);
        file_.FailText(text);
        return false;
    }
    // The accepted range depends on the container: --crf 60 is accepted for .webm (VP9, up to 63)
    // but refused for .mp4 or .mkv (H.264, up to 51).
    const int maxCrf = file_.Kind() == Container::WebM ? VideoSettings::kMaxCrfVp9 : VideoSettings::kMaxCrfH264;
    if (settings.crf < 0 || settings.crf > maxCrf) {
        snprintf(text, sizeof text, "the quality --crf %d is out of range for %s (0 to %d)", settings.crf, path, maxCrf);
        file_.FailText(text);
        return false;
    }
    width_ = settings.width;
    height_ = settings.height;
    if (!OpenCodec(settings)) return false;
    // Every stream and tag has to be in place before Begin writes the header, so the sound side is
    // opened on the same file here.
    if (!audio_.Open(&file_)) return false;
    snprintf(text, sizeof text, "%" PRId64, settings.firstFrame);
    file_.SetTag("first_frame", text);
    if (!file_.Begin()) return false;
    open_ = true;
    return true;
}

bool VideoEncoder::OpenCodec(const VideoSettings& settings)
{
    const bool vp9 = file_.Kind() == Container::WebM;
    const char* name = vp9 ? "libvpx-vp9" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        char text[OutputFile::kErrorSize];
        snprintf(text, sizeof text, "this FFmpeg has no %s encoder for %s", name, file_.Path());
        file_.FailText(text);
        return false;
    }
    codec_ = avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!codec_ || !picture_ || !packet_) {
        file_.Fail("cannot prepare", AVERROR(ENOMEM));
        return false;
    }
    codec_->width = width_;
    codec_->height = height_;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    // With a time base of 1/fps, a picture's pts is simply its frame number: at 60 fps, frame 90
    // falls at 1.5 s.
    codec_->time_base = AVRational{1, settings.fps};
    codec_->framerate = AVRational{settings.fps, 1};
    codec_->colorspace = kColourSpace;
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->color_range = AVCOL_RANGE_MPEG;
    // Some containers want the codec's setup data in the header rather than repeated in the
    // stream.
    if (file_.WantsGlobalHeader()) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    char crf[16];
    snprintf(crf, sizeof crf, "%d", settings.crf);
    // Private options are read when avcodec_open2 runs, so they have to be set before that call.
    av_opt_set(codec_->priv_data, "crf", crf, 0);
    if (vp9) {
        // Constant quality needs the bit rate left open; "good" at speed 4
        // with row threads is the usual trade for files made offline.
        codec_->bit_rate = 0;
        av_opt_set(codec_->priv_data, "deadline", "good", 0);
        av_opt_set_int(codec_->priv_data, "cpu-used", 4, 0);
        av_opt_set_int(codec_->priv_data, "row-mt", 1, 0);
    } else {
        // The renderer is software on most machines that export without a
        // screen, and shares the processor with the encoder: the fastest
        // preset that keeps B-frames and CABAC costs a fraction of the
        // default's time for a file a little larger at the same quality.
        av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
    }
    int result = avcodec_open2(codec_, codec, nullptr);
    if (result < 0) {
        file_.Fail("cannot start the video encoder for", result);
        return false;
    }
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters || avcodec_parameters_from_context(parameters, codec_) < 0) {
        avcodec_parameters_free(&parameters);
        file_.Fail("cannot prepare", AVERROR(ENOMEM));
        return false;
    }
    // The stream is added from a copy of the opened codec's parameters; the copy is freed right
    // after, whether or not adding it worked.
    stream_ = file_.AddStream(parameters, 1, settings.fps);
    avcodec_parameters_free(&parameters);
    if (stream_ < 0) return false;

    picture_->format = codec_->pix_fmt;
    picture_->width = width_;
    picture_->height = height_;
    // The frame's buffer and the converter are checked together, and the frame's error code is
    // reported first if both failed.
    result = av_frame_get_buffer(picture_, 0);
    convert_ = sws_getContext(width_, height_, AV_PIX_FMT_BGRA, width_, height_, AV_PIX_FMT_YUV420P,
                              SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (result < 0 || !convert_) {
        file_.Fail("cannot prepare the pictures of", result < 0 ? result : AVERROR(ENOMEM));
        return false;
    }
    // Full-range RGB in, video-range BT.709 YUV out.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // The source is marked full range (1) and the destination video range (0); brightness is 0,
    // and contrast and saturation are 1 << 16, which is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(convert_, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
    return true;
}

bool VideoEncoder::WriteFrame(const uint8_t* pixels, int rowBytes)
{
    // Frames are refused once Finish or Stop has run, or after any earlier write failed.
    if (!open_ || file_.Failed() || !pixels) return false;
    // The encoder may still hold the buffer of the previous picture; making the frame writable
    // gives it a buffer of its own before it is overwritten.
    if (av_frame_make_writable(picture_) < 0) {
        file_.Fail("cannot prepare the pictures of", AVERROR(ENOMEM));
        return false;
    }
    // GL's bottom row comes first: start at the top row and step backwards.
    const uint8_t* top = pixels + static_cast<ptrdiff_t>(height_ - 1) * rowBytes;
    const uint8_t* const source[1] = {top};
    // A negative stride walks upward through the rows: for a height of 1080, conversion starts at
    // source row 1079.
    const int strides[1] = {-rowBytes};
    sws_scale(convert_, source, strides, 0, height_, picture_->data, picture_->linesize);
    // The running count is the pts, so frames are stamped 0, 1, 2… in the order they are written.
    picture_->pts = frames_++;
    return Send(picture_);
}

bool VideoEncoder::WriteAudio(const float* interleaved, int frames)
{
    if (!open_) return false;
    return audio_.Write(interleaved, frames);
}

bool VideoEncoder::Send(AVFrame* frame)
{
    int result = avcodec_send_frame(codec_, frame);
    if (result < 0) {
        file_.Fail("cannot encode the pictures of", result);
        return false;
    }
    for (;;) {
        result = avcodec_receive_packet(codec_, packet_);
        // EAGAIN means the codec wants more input. EOF comes only after the null frame that
        // flushes it. In both cases every packet ready so far has been written.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
        if (result < 0) {
            file_.Fail("cannot encode the pictures of", result);
            return false;
        }
        // Each packet lasts one frame in the 1/fps time base.
        packet_->duration = 1;
        if (!file_.Write(packet_, stream_)) return false;
    }
}

bool VideoEncoder::Drain()
{
    if (!open_) return false;
    // Clearing open_ first means a second Finish or Stop returns false at once instead of draining
    // again.
    open_ = false;
    // A null frame puts the codec into flush mode, and Send then collects the packets it still
    // holds. The sound side is finished only if the pictures drained.
    const bool pictures = !file_.Failed() && Send(nullptr);
    return pictures && audio_.Finish();
}

bool VideoEncoder::Finish()
{
    if (!Drain()) {
        // A file that could not be drained is removed rather than named.
        file_.Discard();
        return false;
    }
    return file_.Commit();
}

bool VideoEncoder::Stop()
{
    if (!Drain()) {
        file_.Discard();
        return false;
    }
    // The drained file keeps its partial name.
    return file_.KeepPartial();
}

} // namespace varneth
