/*
 * Decodes each frame of the best video stream in a file with FFmpeg and copies its Y, U and V
 * planes into one byte vector per frame, in decoding order. Packets of other streams are dropped.
 * If no decoder opens, the packets are still read through but no frames result, and a file that
 * cannot be opened gives an empty result.
 */
#include "support/video_planes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstddef>

namespace varneth::test {

std::vector<std::vector<uint8_t>> DecodeVideoPlanes(const std::string& path)
{
    std::vector<std::vector<uint8_t>> frames;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return frames;
    avformat_find_stream_info(format, nullptr);
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVCodecContext* codec = nullptr;
    if (video >= 0) {
        const AVCodec* decoder = avcodec_find_decoder(format->streams[video]->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[video]->codecpar);
        // If the decoder fails to open, its context is freed and codec becomes null, and every
        // later step checks for that.
        if (avcodec_open2(codec, decoder, nullptr) < 0) avcodec_free_context(&codec);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame the decoder has ready; it runs after each packet and once more after the
    // flush.
    auto receive = [&]() {
        while (codec && avcodec_receive_frame(codec, frame) == 0) {
            std::vector<uint8_t> planes;
            for (int plane = 0; plane < 3; ++plane) {
                // The two chroma planes are half the size, rounded up, so a width of 97 gives 49
                // bytes per chroma row.
                const int w = plane ? (frame->width + 1) / 2 : frame->width;
                const int h = plane ? (frame->height + 1) / 2 : frame->height;
                for (int y = 0; y < h; ++y) {
                    // Only w bytes are copied from each row because linesize can include padding;
                    // the ptrdiff_t cast keeps y times linesize from overflowing int.
                    const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
                    planes.insert(planes.end(), row, row + w);
                }
            }
            frames.push_back(std::move(planes));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video && codec) {
            avcodec_send_packet(codec, packet);
            receive();
        }
        av_packet_unref(packet);
    }
    if (codec) {
        // Sending a null packet flushes the decoder, so the frames it still holds are delivered by
        // the following receive.
        avcodec_send_packet(codec, nullptr);
        receive();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return frames;
}

} // namespace varneth::test
