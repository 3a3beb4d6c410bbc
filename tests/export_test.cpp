// Video export: the encoder and its files (read back with libavformat), the
// music decoder, the segment join, the span arithmetic and the progress line.
#include "export/audio_decoder.h"
#include "export/encode_queue.h"
#include "export/export_progress.h"
#include "export/export_span.h"
#include "export/music_decoder.h"
#include "export/output_file.h"
#include "export/segment_joiner.h"
#include "export/video_encoder.h"
#include "resources/archive.h"
#include "resources/archive_packer.h"
#include "resources/file_reader.h"
#include "resources/services.h"
#include "object/camera.h"
#include "object/object.h"
#include "object/object_writer.h"
#include "support/player_process.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

// Every sample count in this file is per channel at this rate. Tones, clicks and frame boundaries
// are all built against it, so they line up with what ExportSpan computes for the exported files.
constexpr int kRate = ExportSpan::kSampleRate;

// ---------------------------------------------------------------------------
// Reading a video file back

struct Picture {
    int width = 0;
    int height = 0;
    // Y rows first, then the two chroma planes, each row cut to its visible width. Line padding is
    // dropped, so two decodes compare byte for byte whatever linesize the decoder chose.
    std::vector<uint8_t> yuv;  // the three planes as decoded, packed
    std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel

    // Packs the pixel at (x, y) as 0xRRGGBB, the same form TwoBandPicture and the colour constants
    // use, so results compare straight against them. There is no bounds check: x must be below
    // width and y below height.
    uint32_t Rgb(int x, int y) const
    {
        // Each pixel is 3 bytes and each row is width pixels with no padding, so pixel (x, y)
        // starts at (y * width + x) * 3.
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
};

// What ReadVideo finds in a file. ok stays false only when the container cannot be opened or
// probed. A file without a video or audio stream still gives ok true, with that codec name empty
// and its pictures or sound empty.
struct VideoFile {
    bool ok = false;
    std::string videoCodec;
    std::string audioCodec;
    int width = 0;
    int height = 0;
    double fps = 0.0;
    double duration = 0.0;  // seconds, as the container states
    // The value of the container's "first_frame" metadata entry, or empty when there is none. The
    // segment join is expected to write "0" here.
    std::string firstFrameTag;
    std::vector<Picture> pictures;
    // Two floats a sample, left then right, so the per-channel sample count is size() / 2.
    std::vector<float> sound;  // 48 kHz interleaved stereo
};

// Copies the decoded planes into Picture::yuv and converts the frame to top-first RGB24 with
// swscale. It assumes 4:2:0 chroma, with planes half the size rounded up. Point sampling and
// BT.709 coefficients keep the colours close to what the encoder was given.
Picture ToPicture(const AVFrame* frame)
{
    Picture picture;
    picture.width = frame->width;
    picture.height = frame->height;
    // Rounds up for odd sizes: a 65-pixel-wide frame has 33-pixel chroma rows.
    const int chromaWidth = (frame->width + 1) / 2, chromaHeight = (frame->height + 1) / 2;
    const int widths[3] = {frame->width, chromaWidth, chromaWidth};
    const int heights[3] = {frame->height, chromaHeight, chromaHeight};
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < heights[plane]; ++y) {
            // The row offset is computed in ptrdiff_t so that y * linesize cannot overflow int on
            // large frames.
            const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
            picture.yuv.insert(picture.yuv.end(), row, row + widths[plane]);
        }
    }
    picture.rgb.resize(static_cast<size_t>(frame->width) * frame->height * 3);
    SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                     frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                     nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Source range 0 (limited) to destination range 1 (full). Brightness is 0, and contrast and
    // saturation are 1 << 16, which is 1.0 in swscale's 16.16 fixed point.
    sws_setColorspaceDetails(sws, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
    uint8_t* out[1] = {picture.rgb.data()};
    const int strides[1] = {frame->width * 3};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out, strides);
    sws_freeContext(sws);
    return picture;
}

// Opens the file, probes it and picks the best video and audio streams. It then reads every
// packet, sends each to its stream's decoder and flushes both at the end. With decodePictures
// false, each frame only adds an empty Picture, so pictures.size() still counts frames without the
// cost of conversion.
VideoFile ReadVideo(const std::string& path, bool decodePictures = true)
{
    VideoFile file;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return file;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return file;
    }
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // The container gives duration in AV_TIME_BASE units. Zero or a negative value (unknown)
    // becomes 0 seconds.
    file.duration = format->duration > 0 ? static_cast<double>(format->duration) / AV_TIME_BASE : 0.0;
    if (const AVDictionaryEntry* tag = av_dict_get(format->metadata, "first_frame", nullptr, 0))
        file.firstFrameTag = tag->value;
    AVCodecContext* pictures = nullptr;
    if (video >= 0) {
        const AVStream* stream = format->streams[video];
        file.videoCodec = avcodec_get_name(stream->codecpar->codec_id);
        file.width = stream->codecpar->width;
        file.height = stream->codecpar->height;
        // Taken from the stream's timing as libavformat guesses it, not from the encoder settings,
        // so it checks what a player would see.
        file.fps = av_q2d(av_guess_frame_rate(format, format->streams[video], nullptr));
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        pictures = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(pictures, stream->codecpar);
        // If the decoder cannot open, the context is freed and pictures becomes null. Reading goes
        // on for the sound, and the picture list stays empty.
        if (avcodec_open2(pictures, codec, nullptr) < 0) avcodec_free_context(&pictures);
    }
    AudioDecoder sound;
    if (audio >= 0) {
        file.audioCodec = avcodec_get_name(format->streams[audio]->codecpar->codec_id);
        sound.Open(format->streams[audio]->codecpar);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Drains every frame the decoder has ready. A single packet can yield none or several, so this
    // runs after each send and again after the flush.
    auto receive = [&]() {
        while (pictures && avcodec_receive_frame(pictures, frame) == 0) {
            if (decodePictures) {
                file.pictures.push_back(ToPicture(frame));
            } else {
                file.pictures.emplace_back();
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        // Packets of other streams, such as subtitles or data, fall through both branches and are
        // only unreferenced.
        if (packet->stream_index == video && pictures) {
            avcodec_send_packet(pictures, packet);
            receive();
        } else if (packet->stream_index == audio) {
            sound.Decode(packet, &file.sound);
        }
        av_packet_unref(packet);
    }
    if (pictures) {
        // A null packet puts the decoder into draining, so frames it held back for reordering come
        // out in the receive that follows.
        avcodec_send_packet(pictures, nullptr);
        receive();
    }
    // Passes null after the last audio packet, in the same way as the picture flush above.
    if (audio >= 0) sound.Decode(nullptr, &file.sound);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&pictures);
    avformat_close_input(&format);
    // ok only records that the container opened and was probed; the caller checks the streams and
    // counts itself.
    file.ok = true;
    return file;
}

// ---------------------------------------------------------------------------
// Test material

// A BGRA picture, bottom row first as GL reads it: the lower half in one
// colour and the upper half in another (0xRRGGBB each).
std::vector<uint8_t> TwoBandPicture(int width, int height, uint32_t lower, uint32_t upper)
{
    // Four bytes a pixel, B, G, R, A, with alpha always 255.
    std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        // Row 0 is the bottom row. With height 64, rows 0 to 31 get lower and rows 32 to 63 get
        // upper. With odd height 5, rows 0 and 1 get lower and rows 2 to 4 get upper.
        const uint32_t colour = row < height / 2 ? lower : upper;
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bgra[(static_cast<size_t>(row) * width + x) * 4];
            p[0] = static_cast<uint8_t>(colour);
            p[1] = static_cast<uint8_t>(colour >> 8);
            p[2] = static_cast<uint8_t>(colour >> 16);
            p[3] = 255;
        }
    }
    return bgra;
}

// Stereo floats: a quiet tone whose phase follows the absolute sample
// number, so that pieces cut anywhere fit together.
std::vector<float> Tone(int64_t first, int64_t count)
{
    // 440 Hz on the left and 660 Hz on the right, at a quarter of full scale.
    std::vector<float> out(static_cast<size_t>(count) * 2);
    for (int64_t i = 0; i < count; ++i) {
        // Time comes from first + i, so Tone(a, n) followed by Tone(a + n, m) is exactly Tone(a, n
        // + m). This is why separately written segments join without a step in the wave.
        const double t = static_cast<double>(first + i) / kRate;
        out[static_cast<size_t>(2 * i)] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 440.0 * t));
        out[static_cast<size_t>(2 * i + 1)] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 660.0 * t));
    }
    return out;
}

// Writes frames [first, end) of a test video: frame k is grey level
// 8 * (k % 30) over a band whose colour also changes with k, with the tone
// in step. queueDepth 0 and above hands them over through an EncodeQueue
// of that depth; below 0 they go to the encoder directly. Returns the
// encoder's error text, empty on success.
std::string WriteTestVideo(const std::string& path, int width, int height, int fps, int64_t first, int64_t end,
                           int crf = VideoSettings::kDefaultCrf, int queueDepth = -1)
{
    // firstFrame tells the encoder where in the whole export this file starts. Segments made with
    // first > 0 are what SegmentJoiner later puts in order.
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = fps;
    settings.crf = crf;
    settings.firstFrame = first;
    VideoEncoder encoder;
    if (!encoder.Open(path.c_str(), settings)) return encoder.Error();
    EncodeQueue queue;
    // Each slot must hold the longest frame's sound. kRate / fps rounds down, so one more sample
    // covers frames that get the rounded-up count: at 7 fps, 48000 / 7 = 6857, and slots take
    // 6858.
    if (queueDepth >= 0 && !queue.Start(&encoder, width, height, kRate / fps + 1, queueDepth)) return "no queue";
    for (int64_t k = first; k < end; ++k) {
        // The lower half is a grey of 8 * (k % 30) in all three channels. Frame 31 gives 0x080808,
        // and the brightest is 232 at k = 29.
        const uint32_t grey = static_cast<uint32_t>(8 * (k % 30)) * 0x010101u;
        // The upper band has red (k * 37) % 256 and blue (k * 11) % 256, with no green. Frame 2
        // gives 0x4a0016. Consecutive frames therefore differ in both halves.
        const uint32_t band = static_cast<uint32_t>((k * 37) % 256) << 16 | static_cast<uint32_t>((k * 11) % 256);
        const std::vector<uint8_t> picture = TwoBandPicture(width, height, grey, band);
        // The frame's sound runs from its own start sample to the next frame's start sample.
        // Adjacent frames, and segments cut between them, share every boundary, and no sample is
        // counted twice or dropped.
        const int64_t s0 = ExportSpan::SampleOfFrame(k, fps), s1 = ExportSpan::SampleOfFrame(k + 1, fps);
        const std::vector<float> sound = Tone(s0, s1 - s0);
        if (queueDepth >= 0) {
            EncodeQueue::Slot* slot = queue.Acquire();
            // A null slot or a refused Submit ends the loop early. The error, if any, is then
            // taken from Finish below.
            if (!slot) break;
            std::copy(picture.begin(), picture.end(), slot->pixels);
            std::copy(sound.begin(), sound.end(), slot->sound);
            slot->samples = static_cast<int>(s1 - s0);
            if (!queue.Submit(slot)) break;
            continue;
        }
        if (!encoder.WriteFrame(picture.data(), width * 4)) return encoder.Error();
        if (!encoder.WriteAudio(sound.data(), static_cast<int>(s1 - s0))) return encoder.Error();
    }
    // The queue is finished before the encoder so that every submitted slot has been handed over
    // before the file is completed.
    if (queueDepth >= 0 && !queue.Finish()) return encoder.Error();
    if (!encoder.Finish()) return encoder.Error();
    return "";
}

// A 16-bit PCM wave file.
std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int channels, int rate)
{
    // Builds the canonical 44-byte header and then the samples, all little-endian. For stereo,
    // samples must already be interleaved left, right.
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    text("RIFF");
    // The RIFF size counts everything after this field: the 36 bytes of header that follow plus
    // the data. One second of mono 48 kHz gives 96000 data bytes and 96036 here.
    u32(36 + bytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    // Format tag 1 is plain integer PCM.
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    // Byte rate and then block align: mono 48 kHz 16-bit gives 96000 and 2, and stereo 44.1 kHz
    // gives 176400 and 4.
    u32(static_cast<uint32_t>(rate * channels * 2));
    u16(static_cast<uint32_t>(channels * 2));
    u16(16);
    text("data");
    u32(bytes);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return out;
}

// Mono 48 kHz silence of the given length with one full-scale click.
std::vector<uint8_t> ClickWav(int lengthSamples, int clickAt)
{
    // clickAt must be below lengthSamples; the index is not checked.
    std::vector<int16_t> samples(static_cast<size_t>(lengthSamples), 0);
    // 30000 of 32767 is far above FirstLoud's quarter-scale threshold, so the click is
    // unambiguous. Every other sample is exact zero.
    samples[static_cast<size_t>(clickAt)] = 30000;
    return MakeWav(samples, 1, kRate);
}

// The first sample (per channel) louder than a quarter of full scale, or -1.
int64_t FirstLoud(const std::vector<float>& stereo)
{
    // Either channel counts. The interleaved index i / 2 gives the sample number, so a click at
    // index 60001 is sample 30000.
    for (size_t i = 0; i < stereo.size(); ++i)
        if (std::fabs(stereo[i]) > 0.25f) return static_cast<int64_t>(i / 2);
    return -1;
}

// ---------------------------------------------------------------------------
// Span arithmetic

TEST(ExportSpan, SecondsBecomeTheNearestFrames)
{
    // first and end are the expected frame range, end exclusive, and apply only when ok is true.
    struct Case {
        double from, to;
        int fps;
        bool ok;
        int64_t first, end;
    } cases[] = {
        {0.0, 65.0, 60, true, 0, 3900},
        {1.0, 2.0, 25, true, 25, 50},
        {0.01, 0.05, 60, true, 1, 3},     // 0.6 and 3.0 frames
        {2.0, 1.0, 60, false, 0, 0},      // backwards
        {1.0, 1.001, 60, false, 0, 0},    // shorter than a frame
        {-1.0, 1.0, 60, false, 0, 0},     // before the start
        {0.0, 1.0, 0, false, 0, 0},       // no frame rate
        {0.0, 1.0, 1001, false, 0, 0},    // above the limit
        {0.0, NAN, 60, false, 0, 0},
    };
    for (const Case& c : cases) {
        ExportSpan span;
        // On a refused span the fields of span are not looked at, since FromSeconds gives no
        // promise about them then.
        EXPECT_EQ(ExportSpan::FromSeconds(c.from, c.to, c.fps, &span), c.ok) << c.from << ".." << c.to << " @" << c.fps;
        if (!c.ok) continue;
        EXPECT_EQ(span.firstFrame, c.first);
        EXPECT_EQ(span.endFrame, c.end);
    }
}

// 3.3 s at 7 fps is 23.1 frames, so a covers frames 0 to 23 and b covers 23 to 70. The sample
// counts must sum to the 10 s whole, 480000 samples, at every rate.
TEST(ExportSpan, SegmentsShareEverySampleBoundary)
{
    // At 7 frames per second a frame is 6857.14 samples: frames alternate in
    // length, and segments cut anywhere still add up to the whole.
    for (int fps : {7, 24, 60}) {
        ExportSpan whole, a, b;
        ASSERT_TRUE(ExportSpan::FromSeconds(0.0, 10.0, fps, &whole));
        ASSERT_TRUE(ExportSpan::FromSeconds(0.0, 3.3, fps, &a));
        ASSERT_TRUE(ExportSpan::FromSeconds(3.3, 10.0, fps, &b));
        EXPECT_EQ(a.endFrame, b.firstFrame);
        EXPECT_EQ(a.SampleCount() + b.SampleCount(), whole.SampleCount()) << fps;
        EXPECT_EQ(whole.SampleCount(), 10 * kRate) << fps;
    }
    // Frame k starts at k * 48000 / fps rounded to a whole sample: 6857.14 becomes 6857 and
    // 20571.43 becomes 20571.
    EXPECT_EQ(ExportSpan::SampleOfFrame(60, 60), kRate);
    EXPECT_EQ(ExportSpan::SampleOfFrame(1, 7), 6857);
    EXPECT_EQ(ExportSpan::SampleOfFrame(3, 7), 20571);
}

// ---------------------------------------------------------------------------
// Output names

TEST(OutputFile, ContainerAndPartialNameFollowTheExtension)
{
    // known is what ContainerOf returns. container is checked only for known extensions, and
    // partial is expected for every path.
    struct Case {
        const char* path;
        bool known;
        Container container;
        const char* partial;
    } cases[] = {
        {"demo.mp4", true, Container::Mp4, "demo.partial.mp4"},
        {"out/Demo.MKV", true, Container::Matroska, "out/Demo.partial.MKV"},
        {"a.b/demo.webm", true, Container::WebM, "a.b/demo.partial.webm"},
        {"demo.avi", false, Container::Mp4, "demo.partial.avi"},
        {"a.mp4/demo", false, Container::Mp4, "a.mp4/demo.partial"},
        {".mp4", false, Container::Mp4, ".mp4.partial"},
    };
    // The extension is taken from the last path component only, and case is ignored ("MKV"). A
    // name that is only ".mp4" has no extension, so ".partial" is appended instead of inserted.
    for (const Case& c : cases) {
        Container container = Container::Mp4;
        EXPECT_EQ(OutputFile::ContainerOf(c.path, &container), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(container, c.container) << c.path;
        }
        // Unknown extensions still get a partial name. Naming and container choice are separate,
        // so the encoder can refuse the container on its own.
        char partial[OutputFile::kPathSize];
        ASSERT_TRUE(OutputFile::PartialName(c.path, partial, sizeof partial));
        EXPECT_STREQ(partial, c.partial);
    }
    // "demo.partial.mp4" needs 17 bytes with its terminator, so an 8-byte buffer must be refused
    // rather than cut short.
    char tiny[8];
    EXPECT_FALSE(OutputFile::PartialName("demo.mp4", tiny, sizeof tiny));
}

// ---------------------------------------------------------------------------
// The encoder

TEST(VideoEncoder, EachContainerHoldsItsCodecsFramesAndSound)
{
    struct Case {
        const char* name;
        const char* video;
        const char* audio;
    } cases[] = {
        {"clip.mp4", "h264", "aac"},
        {"clip.mkv", "h264", "flac"},
        {"clip.webm", "vp9", "opus"},
    };
    test::ScratchDir dir;
    // 20 frames at 25 fps is 0.8 s, so the sound should be 48000 * 20 / 25 = 38400 samples a
    // channel.
    constexpr int kFps = 25, kFrames = 20;
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        ASSERT_EQ(WriteTestVideo(path, 64, 48, kFps, 0, kFrames), "") << c.name;
        char partial[OutputFile::kPathSize];
        // The result is not checked: these short scratch paths fit kPathSize.
        OutputFile::PartialName(path.c_str(), partial, sizeof partial);
        EXPECT_FALSE(fs::exists(partial)) << "the partial name is gone once the file is complete";

        const VideoFile file = ReadVideo(path);
        ASSERT_TRUE(file.ok) << c.name;
        EXPECT_EQ(file.videoCodec, c.video);
        EXPECT_EQ(file.audioCodec, c.audio);
        EXPECT_EQ(file.width, 64);
        EXPECT_EQ(file.height, 48);
        EXPECT_NEAR(file.fps, kFps, 0.01) << c.name;
        EXPECT_EQ(file.pictures.size(), static_cast<size_t>(kFrames)) << c.name;
        EXPECT_NEAR(file.duration, 0.8, 1.0 / kFps) << c.name;
        // FLAC gives back every sample exactly; the lossy codecs may keep
        // part of their last frame of padding.
        const int64_t samples = static_cast<int64_t>(file.sound.size() / 2);
        if (std::string(c.audio) == "flac") {
            EXPECT_EQ(samples, kRate * kFrames / kFps);
        } else {
            EXPECT_NEAR(static_cast<double>(samples), kRate * kFrames / kFps, 1024.0) << c.name;
        }
    }
}

TEST(VideoEncoder, PicturesArriveUprightInTheirColours)
{
    // GL's rows come bottom first: the lower half red, the upper half blue.
    test::ScratchDir dir;
    const std::string path = dir.File("colours.mkv");
    VideoSettings settings;
    settings.width = 64;
    settings.height = 64;
    settings.fps = 30;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.Open(path.c_str(), settings)) << encoder.Error();
    // Red lower half and blue upper half. After encoding and the top-first conversion in
    // ToPicture, the blue must be at the top.
    const std::vector<uint8_t> picture = TwoBandPicture(64, 64, 0xd02020, 0x2040c0);
    ASSERT_TRUE(encoder.WriteFrame(picture.data(), 64 * 4));
    ASSERT_TRUE(encoder.Finish()) << encoder.Error();

    const VideoFile file = ReadVideo(path);
    ASSERT_EQ(file.pictures.size(), 1u);
    // Allows 6 levels a channel for the lossy round trip through YUV.
    auto near = [](uint32_t got, uint32_t want) {
        for (int shift : {16, 8, 0})
            if (std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)) > 6)
                return false;
        return true;
    };
    // In a 64-row picture, row 8 counts from the top, so it lies in the upper band; row 56 lies in
    // the lower band.
    EXPECT_PRED2(near, file.pictures[0].Rgb(32, 8), 0x2040c0u) << "top";
    EXPECT_PRED2(near, file.pictures[0].Rgb(32, 56), 0xd02020u) << "bottom";
}

TEST(VideoEncoder, RefusesWhatItCannotWrite)
{
    test::ScratchDir dir;
    // says is a piece of the error text each refusal must contain, so the message tells the user
    // which rule failed.
    struct Case {
        std::string path;
        int width, height, crf;
        const char* says;
    } cases[] = {
        {dir.File("demo.avi"), 64, 48, 18, ".mp4, .mkv or .webm"},
        {dir.File("demo"), 64, 48, 18, ".mp4, .mkv or .webm"},
        {dir.File("odd.mp4"), 65, 48, 18, "even"},
        {dir.File("huge.mp4"), 20000, 48, 18, "even, from 2 to 16384"},
        {dir.File("bad.mp4"), 64, 48, 52, "--crf 52"},
        {dir.File("bad.webm"), 64, 48, -1, "--crf -1"},
        {dir.File("missing/demo.mp4"), 64, 48, 18, "No such file or directory"},
    };
    for (const Case& c : cases) {
        VideoSettings settings;
        settings.width = c.width;
        settings.height = c.height;
        settings.crf = c.crf;
        VideoEncoder encoder;
        EXPECT_FALSE(encoder.Open(c.path.c_str(), settings)) << c.path;
        EXPECT_NE(std::string(encoder.Error()).find(c.says), std::string::npos) << encoder.Error();
    }
    // Refusals happen before any file or partial file is created, so nothing of the seven cases
    // remains in the scratch folder.
    EXPECT_TRUE(fs::is_empty(dir.Path())) << "a refused export leaves nothing behind";

    // A directory the user may not write to (root may write anywhere).
    if (geteuid() != 0) {
        const std::string locked = dir.File("locked");
        fs::create_directory(locked);
        // Read and search only: the folder can be listed but no file can be created in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        VideoSettings settings;
        settings.width = 64;
        settings.height = 48;
        VideoEncoder encoder;
        EXPECT_FALSE(encoder.Open((locked + "/demo.mp4").c_str(), settings));
        EXPECT_NE(std::string(encoder.Error()).find("Permission denied"), std::string::npos) << encoder.Error();
        // Gives write permission back so the scratch folder can remove this folder when it is
        // cleaned up.
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// Stop is the path for an interrupted export. The encoder closes the file as playable under its
// partial name and does not rename it.
TEST(VideoEncoder, StoppedExportKeepsAPlayablePartialFile)
{
    test::ScratchDir dir;
    const std::string path = dir.File("demo.mp4");
    VideoSettings settings;
    settings.width = 32;
    settings.height = 32;
    settings.fps = 10;
    {
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.Open(path.c_str(), settings));
        const std::vector<uint8_t> picture = TwoBandPicture(32, 32, 0x808080, 0x404040);
        // 0.1 s of sound, 4800 samples, matches one frame at 10 fps.
        const std::vector<float> sound = Tone(0, kRate / 10);
        for (int k = 0; k < 7; ++k) {
            ASSERT_TRUE(encoder.WriteFrame(picture.data(), 32 * 4));
            ASSERT_TRUE(encoder.WriteAudio(sound.data(), kRate / 10));
        }
        ASSERT_TRUE(encoder.Stop()) << encoder.Error();
    }
    EXPECT_FALSE(fs::exists(path));
    const VideoFile file = ReadVideo(dir.File("demo.partial.mp4"));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.pictures.size(), 7u);

    // An encoder dropped before it finished removes its file.
    {
        // This encoder goes out of scope without Finish or Stop; its destructor must take the
        // partial file with it.
        VideoEncoder encoder;
        ASSERT_TRUE(encoder.Open(dir.File("dropped.mkv").c_str(), settings));
        EXPECT_TRUE(fs::exists(dir.File("dropped.partial.mkv")));
    }
    EXPECT_FALSE(fs::exists(dir.File("dropped.partial.mkv")));
    EXPECT_FALSE(fs::exists(dir.File("dropped.mkv")));
}

// ---------------------------------------------------------------------------
// The encode queue

TEST(EncodeQueue, FramesAndSoundArriveAsTheEncoderCalledDirectlyWritesThem)
{
    // Lossless, so that equal pictures decode to equal bytes; 7 fps does
    // not divide 48 kHz, so frames carry uneven counts of samples.
    test::ScratchDir dir;
    // crf 0 is the lossless setting. The fifth and sixth arguments make frames 0 to 40, so 40
    // frames of uneven sample counts.
    ASSERT_EQ(WriteTestVideo(dir.File("direct.mkv"), 64, 48, 7, 0, 40, 0), "");
    const VideoFile direct = ReadVideo(dir.File("direct.mkv"));
    ASSERT_EQ(direct.pictures.size(), 40u);
    // Depth 0 and 1 are the tightest hand-overs, and kMaxDepth is the largest depth allowed. Each
    // must give the same bytes as the direct write.
    for (int depth : {0, 1, EncodeQueue::kDefaultDepth, EncodeQueue::kMaxDepth}) {
        const std::string path = dir.File("queued" + std::to_string(depth) + ".mkv");
        ASSERT_EQ(WriteTestVideo(path, 64, 48, 7, 0, 40, 0, depth), "") << "depth " << depth;
        const VideoFile queued = ReadVideo(path);
        ASSERT_EQ(queued.pictures.size(), direct.pictures.size()) << "depth " << depth;
        for (size_t k = 0; k < direct.pictures.size(); ++k)
            EXPECT_TRUE(queued.pictures[k].yuv == direct.pictures[k].yuv) << "depth " << depth << ", frame " << k;
        EXPECT_TRUE(queued.sound == direct.sound) << "depth " << depth;
    }
}

TEST(EncodeQueue, AFailedWriteOnTheWorkerReachesTheCaller)
{
    test::ScratchDir dir;
    test::LogCapture log;
    for (int depth : {0, EncodeQueue::kDefaultDepth}) {
        const std::string path = dir.File("full" + std::to_string(depth) + ".mkv");
        std::string error;
        {
            // The limit stands in for a full disk, as in the export tests.
            test::FileSizeLimit limit(4096);
            // 200 lossless frames exceed 4096 bytes well before the end, so the failing write
            // happens on the queue's worker for depth kDefaultDepth and on the calling thread for
            // depth 0.
            error = WriteTestVideo(path, 64, 48, 25, 0, 200, 0, depth);
        }
        EXPECT_NE(error.find("File too large"), std::string::npos) << "depth " << depth << ": " << error;
        // A failed write removes the file: neither the final name nor a finished-looking file may
        // remain.
        EXPECT_FALSE(fs::exists(path)) << "depth " << depth;
    }
    // Refused settings.
    VideoEncoder encoder;
    EncodeQueue queue;
    // A depth above kMaxDepth is refused, and so is a null encoder below. After both refusals the
    // queue is not started, so Acquire must give null instead of a slot.
    EXPECT_FALSE(queue.Start(&encoder, 64, 48, 100, EncodeQueue::kMaxDepth + 1));
    EXPECT_FALSE(queue.Start(nullptr, 64, 48, 100, 1));
    EXPECT_EQ(queue.Acquire(), nullptr);
}

// ---------------------------------------------------------------------------
// The music

class MusicDecoderTest : public ::testing::Test {
protected:
    // Decodes count samples of bytes (named name) from firstSample on.
    std::vector<float> Decode(const std::string& name, const std::vector<uint8_t>& bytes, int64_t firstSample,
                              int count, bool loop = false, bool* ended = nullptr)
    {
        // The reader serves the bytes from memory. Its name is what error messages show, as the
        // refusal case below checks with "song.ogg".
        FileReader reader(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size()));
        MusicDecoder decoder;
        EXPECT_TRUE(decoder.Open(&reader, loop)) << decoder.Error();
        // firstSample is a sample of the music at kRate. A negative start yields that many samples
        // of silence before the music's first sample.
        decoder.Start(firstSample);
        // Filled with 1.0, so any sample Read leaves untouched stands out as loud and not as
        // silence.
        std::vector<float> out(static_cast<size_t>(count) * 2, 1.0f);
        // In uneven pieces, as frames of a rate that does not divide 48 kHz ask.
        for (int done = 0; done < count;) {
            // Pieces of 733, 734 and 735 samples in turn: done = 0 gives 733, done = 733 gives
            // 734, and done = 1467 gives 733 again.
            const int piece = std::min(count - done, 733 + done % 3);
            decoder.Read(out.data() + static_cast<ptrdiff_t>(done) * 2, piece);
            done += piece;
        }
        // ended is written only when the caller passes somewhere to put it.
        if (ended) *ended = decoder.Ended();
        return out;
    }
    test::LogCapture log;
};

TEST_F(MusicDecoderTest, ClickLandsOnItsSampleFromAnyStart)
{
    // One second of silence with the click 30000 samples in.
    const std::vector<uint8_t> wav = ClickWav(kRate, 30000);
    struct Case {
        int64_t first;
        int64_t clickAt;  // in the samples read
    } cases[] = {{0, 30000}, {12345, 30000 - 12345}, {-500, 30500}};
    for (const Case& c : cases) {
        const std::vector<float> sound = Decode("click.wav", wav, c.first, 40000);
        EXPECT_EQ(FirstLoud(sound), c.clickAt) << "from " << c.first;
    }
}

TEST_F(MusicDecoderTest, ResampledMusicGivesTheSameSamplesWhereverItStarts)
{
    // 44.1 kHz stereo noise: the resampler's history matters, so a late
    // start must come from decoding the whole music before it.
    std::vector<int16_t> noise(44100 * 2);
    uint32_t seed = 7;
    for (int16_t& s : noise) {
        // A 32-bit linear congruential step with a fixed seed, so every run decodes the same
        // noise.
        seed = seed * 1664525u + 1013904223u;
        // The top 15 bits of the state, so every value is between 0 and 32767.
        s = static_cast<int16_t>(seed >> 17);
    }
    // 44.1 kHz forces resampling to 48 kHz, where the output at a sample depends on input samples
    // before it.
    const std::vector<uint8_t> wav = MakeWav(noise, 2, 44100);
    const std::vector<float> whole = Decode("noise.wav", wav, 0, 40000);
    const std::vector<float> late = Decode("noise.wav", wav, 17777, 40000 - 17777);
    ASSERT_EQ(late.size() + 17777 * 2, whole.size());
    // A late start must equal the matching tail of the full decode exactly, with no tolerance.
    EXPECT_TRUE(std::equal(late.begin(), late.end(), whole.begin() + 17777 * 2));
}

TEST_F(MusicDecoderTest, AfterTheEndComesSilenceOrTheMusicAgain)
{
    // Music of 10000 samples with the click at 100. Reading 30000 samples runs 20000 past the end.
    const std::vector<uint8_t> wav = ClickWav(10000, 100);
    bool ended = false;
    std::vector<float> sound = Decode("click.wav", wav, 0, 30000, false, &ended);
    EXPECT_TRUE(ended);
    // Without looping, everything after sample 10000 must be exact zero and not just quiet.
    EXPECT_EQ(FirstLoud(std::vector<float>(sound.begin() + 2 * 10000, sound.end())), -1);
    EXPECT_TRUE(std::all_of(sound.begin() + 2 * 10000, sound.end(), [](float v) { return v == 0.0f; }));

    sound = Decode("click.wav", wav, 0, 30000, true, &ended);
    EXPECT_FALSE(ended);
    // With looping, the music starts again at 10000 and at 20000, so the click appears 100 samples
    // after each restart.
    EXPECT_EQ(FirstLoud(std::vector<float>(sound.begin() + 2 * 10000, sound.end())), 100);
    EXPECT_EQ(FirstLoud(std::vector<float>(sound.begin() + 2 * 20000, sound.end())), 100);
}

TEST_F(MusicDecoderTest, ReadsMusicFromAPackedArchiveEntry)
{
    test::ScratchDir dir;
    const std::vector<uint8_t> wav = ClickWav(kRate / 2, 4321);
    ArchivePacker packer;
    // Half a second of mono silence with the click at sample 4321, stored under a data path as a
    // production would.
    ASSERT_TRUE(packer.AddFile("data/music/click.wav", wav.data(), wav.size()));
    ASSERT_TRUE(packer.Write(dir.File("music.far").c_str()));
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(dir.File("music.far").c_str(), nullptr));
    // Mostly silence: the packer stores it packed, not as it is.
    ASSERT_EQ(archive.ListFiles(0).size(), 1u);
    EXPECT_TRUE(archive.ListFiles(0)[0].packed);
    Archive::EntryStatus status = Archive::EntryStatus::NotFound;
    // The decoder reads through the archive's reader and never sees a plain file on disk.
    std::unique_ptr<FileReader> reader = archive.OpenArchivedFile("data/music/click.wav", &status);
    ASSERT_NE(reader, nullptr);
    MusicDecoder decoder;
    ASSERT_TRUE(decoder.Open(reader.get(), false)) << decoder.Error();
    // 24000 samples at 48 kHz is 0.5 s; the duration comes from the unpacked entry.
    EXPECT_NEAR(decoder.Duration(), 0.5, 0.001);
    std::vector<float> sound(2 * 8000);
    // 8000 samples is enough to reach the click at 4321.
    decoder.Read(sound.data(), 8000);
    EXPECT_EQ(FirstLoud(sound), 4321);
}

TEST_F(MusicDecoderTest, DataThatIsNotMusicIsRefused)
{
    // Nine bytes of text that no audio format will accept.
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c'};
    FileReader reader("data/music/song.ogg", text.data(), static_cast<int32_t>(text.size()));
    MusicDecoder decoder;
    EXPECT_FALSE(decoder.Open(&reader, false));
    EXPECT_NE(std::string(decoder.Error()).find("song.ogg"), std::string::npos) << decoder.Error();
    std::vector<float> sound(64, 1.0f);
    // Read after a failed Open still fills the requested 32 stereo samples, all 64 floats, with
    // zeros over the 1.0 filler.
    decoder.Read(sound.data(), 32);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](float v) { return v == 0.0f; }));
}

// ---------------------------------------------------------------------------
// Joining segments

TEST(SegmentJoiner, SegmentsJoinToTheWholeFrameForFrameAndSampleForSample)
{
    // Lossless pictures (crf 0), so that the whole and the joined file can
    // be compared exactly; 7 frames per second gives frames of uneven
    // sample counts.
    test::ScratchDir dir;
    // Three pieces, [0, 11), [11, 12) and [12, 30). The middle piece is a single frame, and the
    // cuts fall where frames carry uneven sample counts.
    constexpr int kFps = 7;
    ASSERT_EQ(WriteTestVideo(dir.File("whole.mkv"), 48, 32, kFps, 0, 30, 0), "");
    ASSERT_EQ(WriteTestVideo(dir.File("a.mkv"), 48, 32, kFps, 0, 11, 0), "");
    ASSERT_EQ(WriteTestVideo(dir.File("b.mkv"), 48, 32, kFps, 11, 12, 0), "");
    ASSERT_EQ(WriteTestVideo(dir.File("c.mkv"), 48, 32, kFps, 12, 30, 0), "");
    // names points into parts, so parts must outlive every use of names in the loop below.
    const std::string parts[] = {dir.File("a.mkv"), dir.File("b.mkv"), dir.File("c.mkv")};
    const char* names[] = {parts[0].c_str(), parts[1].c_str(), parts[2].c_str()};
    const VideoFile whole = ReadVideo(dir.File("whole.mkv"));

    // The .mkv output keeps FLAC sound. The .mp4 output needs AAC, so the joiner must encode the
    // joined sound again.
    for (const char* output : {"joined.mkv", "joined.mp4"}) {
        SegmentJoiner joiner;
        ASSERT_TRUE(joiner.Join(names, 3, dir.File(output).c_str())) << joiner.Error();
        // 11 + 1 + 18 frames.
        EXPECT_EQ(joiner.FramesWritten(), 30);
        const VideoFile joined = ReadVideo(dir.File(output));
        ASSERT_EQ(joined.pictures.size(), whole.pictures.size()) << output;
        for (size_t k = 0; k < whole.pictures.size(); ++k)
            EXPECT_TRUE(joined.pictures[k].yuv == whole.pictures[k].yuv) << output << " frame " << k;
        EXPECT_EQ(joined.firstFrameTag, "0");
        EXPECT_NEAR(joined.fps, kFps, 0.01);
        if (std::string(output) == "joined.mkv") {
            // FLAC all the way: the very samples of the whole.
            EXPECT_TRUE(joined.sound == whole.sound) << "sound differs";
        } else {
            // One AAC encode of the joined sound: the tone goes on without a
            // break where the segments meet.
            const size_t boundary = static_cast<size_t>(ExportSpan::SampleOfFrame(11, kFps)) * 2;
            ASSERT_GT(joined.sound.size(), boundary + 4000);
            double error = 0.0;
            // 2000 floats either side, which is 1000 samples a channel around the join.
            for (size_t i = boundary - 2000; i < boundary + 2000; ++i)
                error = std::max(error, static_cast<double>(std::fabs(joined.sound[i] - whole.sound[i])));
            // 0.05 against a tone of amplitude 0.25 allows coding error but not a gap or a jump in
            // phase at the seam.
            EXPECT_LT(error, 0.05) << "largest difference around the join";
        }
    }
}

TEST(SegmentJoiner, RefusesGapsOverlapsAndMismatchedSegments)
{
    test::ScratchDir dir;
    // a covers frames 0 to 5. The second segment in each case is picked to start after 5 (a gap),
    // before 5 (an overlap), or to differ in width or frame rate.
    ASSERT_EQ(WriteTestVideo(dir.File("a.mkv"), 32, 32, 10, 0, 5), "");
    ASSERT_EQ(WriteTestVideo(dir.File("c.mkv"), 32, 32, 10, 6, 9), "");
    ASSERT_EQ(WriteTestVideo(dir.File("early.mkv"), 32, 32, 10, 4, 9), "");
    ASSERT_EQ(WriteTestVideo(dir.File("wide.mkv"), 64, 32, 10, 5, 9), "");
    ASSERT_EQ(WriteTestVideo(dir.File("fast.mkv"), 32, 32, 20, 10, 18), "");
    struct Case {
        const char* second;
        const char* says;
    } cases[] = {
        {"c.mkv", "starts at frame 6"},
        {"early.mkv", "starts at frame 4"},
        {"wide.mkv", "encoded differently"},
        {"fast.mkv", "encoded differently"},
        {"absent.mkv", "cannot read the segment"},
    };
    for (const Case& c : cases) {
        const std::string a = dir.File("a.mkv"), b = dir.File(c.second);
        const char* names[] = {a.c_str(), b.c_str()};
        SegmentJoiner joiner;
        EXPECT_FALSE(joiner.Join(names, 2, dir.File("out.mp4").c_str())) << c.second;
        EXPECT_NE(std::string(joiner.Error()).find(c.says), std::string::npos) << joiner.Error();
        // A refused join leaves neither the output nor its partial file.
        EXPECT_FALSE(fs::exists(dir.File("out.mp4")));
        EXPECT_FALSE(fs::exists(dir.File("out.partial.mp4")));
    }
}

// ---------------------------------------------------------------------------
// Progress

TEST(ExportProgress, LineShowsFramesSpeedAndTimeLeft)
{
    char line[ExportProgress::kLineSize];
    // The arguments are frames done, frames in all, the export's frame rate and seconds elapsed.
    // With no time elapsed there is no speed to show, so the line stops at the percentage.
    ExportProgress::Format(0, 3900, 60, 0.0, line, sizeof line);
    EXPECT_STREQ(line, "0 of 3900 frames (0%)");
    // 600 frames in 20 s is 30 frames/s, half of 60, so 0.50x. The 3300 frames left at 30 a second
    // take 110 s, shown as 1:50.
    ExportProgress::Format(600, 3900, 60, 20.0, line, sizeof line);
    EXPECT_STREQ(line, "600 of 3900 frames (15%), 30.0 frames/s (0.50x real time), 1:50 left");
    // 100 of 400000 rounds down to 0%. 10 frames/s against 25 is 0.40x. The 399900 frames left
    // take 39990 s, which is 11 h 6 min 30 s.
    ExportProgress::Format(100, 400000, 25, 10.0, line, sizeof line);
    EXPECT_STREQ(line, "100 of 400000 frames (0%), 10.0 frames/s (0.40x real time), 11:06:30 left");
}

TEST(ExportProgress, TerminalLineIsRewrittenOtherwiseEveryFewSeconds)
{
    // Updates every eighth of a second for 12 seconds.
    struct Case {
        bool inPlace;
        int returns;      // carriage returns written
        int newlines;     // line ends written
        const char* end;  // how the output ends
    } cases[] = {
        {true, 49, 1, " left\033[K\n"},  // every quarter second, then once more at the end
        {false, 0, 4, " left\n"},         // at 0.125, 5.125 and 10.125 s, then the end
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        size_t size = 0;
        // An in-memory FILE, so the bytes the progress would send to a terminal or log can be
        // counted.
        FILE* out = open_memstream(&text, &size);
        // 960 frames at 10 frames per second. The updates below reach 960 at 12 s, which is real
        // time.
        ExportProgress progress(out, c.inPlace, 960, 10);
        for (int i = 1; i <= 96; ++i) progress.Update(i * 10, i * 0.125);
        progress.Finish(960, 12.0);
        // The stream is closed before text and size are read, so the buffer holds every byte
        // written.
        fclose(out);
        const std::string s(text, size);
        // open_memstream's buffer belongs to the caller and is released with free.
        free(text);
        EXPECT_EQ(std::count(s.begin(), s.end(), '\r'), c.returns) << s;
        EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), c.newlines) << s;
        EXPECT_EQ(s.substr(s.size() - strlen(c.end)), c.end);
        EXPECT_NE(s.find("960 of 960 frames (100%)"), std::string::npos);
    }
}


// ---------------------------------------------------------------------------
// The player's export, end to end

// A short production made for the export: 160 x 120 without bars, a dark
// blue camera background, and for one frame at 25 frames per second (the
// frame that crosses 1.005 s of demo time) a red one; its music is a wave
// file with one click at that same moment, half a second into the file
// because the music starts there. It ends at 2 s.
struct ProductionParts {
    // With both off, the production has no music and no SetEnd, so nothing tells the export where
    // to stop.
    bool music = true;
    bool end = true;
};

// Writes the production into the work folder of its PlayerEnv on construction and runs the player
// there. Each instance has its own folder, so cases cannot see each other's output.
class ClickProduction {
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr int kFps = 25;
    // Frame k shows k / 25 s. Frame 25 shows 1.000, before the switch, and frame 27 shows 1.080,
    // after the switch back at 1.045. So frame 26 alone is red.
    static constexpr int kFlashFrame = 26;          // shows 1.040 s, the first frame past 1.005 s
    static constexpr double kClickSeconds = 1.005;  // demo time
    static constexpr uint32_t kDark = 0x202060;
    static constexpr uint32_t kFlash = 0xe02020;

    explicit ClickProduction(ProductionParts parts = {}) : parts_(parts) { Write(); }

    const std::string& Dir() const { return env.work; }
    // A path inside the production's folder.
    std::string File(const std::string& name) const { return env.work + "/" + name; }
    // Runs the player here; its exit code.
    int Run(const std::vector<std::string>& args, const test::PlayerOptions& options = {}, int timeoutMs = 120000)
    {
        return test::RunPlayer(env, env.work, args, options, timeoutMs);
    }
    // Reads the stderr.txt left in the work folder.
    std::string Stderr() const { return test::ReadFileText(File("stderr.txt")); }

    test::PlayerEnv env;

private:
    // An object holding only a camera whose background fills the picture. Both scenes use this, so
    // the picture colour tells which scene is showing.
    static void WriteCameraObject(const std::string& path, uint32_t background)
    {
        Object object("", nullptr);
        object.SetCapacity(Object::kCameras, 1);
        auto camera = std::make_unique<Camera>(1.0f, 100.0f, true);
        camera->hasBackground = 1;
        camera->background = background;
        // ASSERT in a void function returns from it on failure, and the test records the failure.
        ASSERT_EQ(object.AddCamera(std::move(camera)), 0);
        ObjectWriter writer;
        writer.WriteObject(object);
        ASSERT_TRUE(writer.Save(path.c_str()));
    }

    void Write()
    {
        fs::create_directories(File("data/scripts"));
        fs::create_directories(File("data/objects"));
        fs::create_directories(File("data/music"));
        test::WriteFile(File("data/scripts/engine.ini"),
                        "SetScreenMode(false, 160, 120, 32, 24, 8, false, false)\r\n"
                        "SetFogging(true, false, $000000, $000000, 1.0)\r\n");
        WriteCameraObject(File("data/objects/dark.fob"), kDark);
        WriteCameraObject(File("data/objects/flash.fob"), kFlash);
        // Scene 0 is dark from the start, scene 1 is red from 1.005 s, and scene 2 is dark again
        // from 1.045 s.
        std::string scene = "SetObjectPath(\"data/objects/\")\r\n"
                            "AddObject(0, \"dark.fob\", 0.0)\r\n"
                            "AddObject(1, \"flash.fob\", 0.0)\r\n"
                            "AddObject(2, \"dark.fob\", 0.0)\r\n"
                            "AddSceneSwitch(1, 1.005, 0.0, 0.0)\r\n"
                            "AddSceneSwitch(2, 1.045, 0.0, 0.0)\r\n";
        if (parts_.music) {
            // Three seconds at 48 kHz; demo time 0 plays the file from 0.5 s.
            const int click = static_cast<int>(std::lround((kClickSeconds + 0.5) * kRate));
            // Three seconds of music is 144000 samples, longer than the 2 s the production runs.
            const std::vector<uint8_t> wav = ClickWav(3 * kRate, click);
            test::WriteFile(File("data/music/click.wav"), wav);
            scene += "AddMusic(\"data/music/click.wav\", 500.0, false)\r\n";
        }
        // SetEnd(2.0) gives 50 frames at 25 fps. Without it, the end comes from the music, as the
        // print-span case shows.
        if (parts_.end) scene += "SetEnd(2.0)\r\n";
        test::WriteFile(File("data/scripts/scene.ini"), scene);
    }

    ProductionParts parts_;
};

// Colours after a lossy encode and back.
bool Near(uint32_t got, uint32_t want)
{
    // Allows 12 levels a channel, enough for a rendered frame that has been through lossy encoding
    // and back.
    constexpr int tolerance = 12;
    for (int shift : {16, 8, 0})
        if (std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)) > tolerance)
            return false;
    return true;
}

// The frames whose middle shows the flash colour.
std::vector<int> FlashFrames(const VideoFile& file)
{
    // Only the centre pixel is looked at, which is enough for the single flat-coloured background.
    std::vector<int> frames;
    for (size_t k = 0; k < file.pictures.size(); ++k) {
        const Picture& p = file.pictures[k];
        if (Near(p.Rgb(p.width / 2, p.height / 2), ClickProduction::kFlash)) frames.push_back(static_cast<int>(k));
    }
    return frames;
}

// The sample (per channel) of the loudest sound.
int64_t LoudestSample(const std::vector<float>& stereo)
{
    // The first loudest value wins ties. Empty sound gives 0.
    size_t best = 0;
    for (size_t i = 0; i < stereo.size(); ++i)
        if (std::fabs(stereo[i]) > std::fabs(stereo[best])) best = i;
    return static_cast<int64_t>(best / 2);
}

int LineCount(const std::string& text)
{
    // Counts line ends only, so a message without a final newline counts as zero lines.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Export, VideoHasItsStreamsSizeRateFramesAndDuration)
{
    ClickProduction production;
    // No --size is given, so the picture takes its size from the production's screen mode, 160 x
    // 120.
    ASSERT_EQ(production.Run({"--export", "demo.mp4", "--fps", "25"}), 0) << production.Stderr();
    EXPECT_FALSE(fs::exists(production.File("demo.partial.mp4")));
    const VideoFile file = ReadVideo(production.File("demo.mp4"));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.videoCodec, "h264");
    EXPECT_EQ(file.audioCodec, "aac");
    EXPECT_EQ(file.width, ClickProduction::kWidth);
    EXPECT_EQ(file.height, ClickProduction::kHeight);
    EXPECT_NEAR(file.fps, 25.0, 0.01);
    EXPECT_EQ(file.pictures.size(), 50u) << "SetEnd(2.0) at 25 frames per second";
    EXPECT_NEAR(file.duration, 2.0, 1.0 / 25);
    // Lossy AAC may keep up to 1024 samples of padding beyond the 96000 of two seconds.
    EXPECT_NEAR(static_cast<double>(file.sound.size() / 2), 2.0 * kRate, 1024.0);
    // The picture all over is the camera's background: nothing is cut to a window.
    const Picture& first = file.pictures[0];
    // The opposite corners must both show the background: the render fills the whole picture.
    for (const auto& [x, y] : {std::pair{0, 0}, {ClickProduction::kWidth - 1, ClickProduction::kHeight - 1}})
        EXPECT_PRED2(Near, first.Rgb(x, y), ClickProduction::kDark);
    const std::string err = production.Stderr();
    // The progress line ends at the full count, then a line names the written file.
    EXPECT_NE(err.find("export: 50 of 50 frames (100%)"), std::string::npos) << err;
    EXPECT_NE(err.find("wrote demo.mp4"), std::string::npos) << err;
}

TEST(Export, FlashFrameAndClickSoundWithinOneFrame)
{
    // From the start, and from half a second in: the music's own start
    // offset and --from both move the sound with the pictures.
    ClickProduction production;
    struct Case {
        std::vector<std::string> args;
        int flashFrame;
    } cases[] = {
        {{"--export", "whole.mp4", "--fps", "25"}, ClickProduction::kFlashFrame},
        {{"--export", "late.mkv", "--fps", "25", "--from", "0.5"}, ClickProduction::kFlashFrame - 13},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(production.Run(c.args), 0) << production.Stderr();
        const VideoFile file = ReadVideo(production.File(c.args[1]));
        EXPECT_EQ(FlashFrames(file), std::vector<int>{c.flashFrame}) << c.args[1];
        // Both times are measured from the file's own start. From the start, the flash is at 26 /
        // 25 = 1.040 s and the click at 1.005 s, 0.035 s apart, within one 0.04 s frame.
        const double flash = static_cast<double>(c.flashFrame) / ClickProduction::kFps;
        const double click = static_cast<double>(LoudestSample(file.sound)) / kRate;
        EXPECT_LT(std::fabs(flash - click), 1.0 / ClickProduction::kFps) << c.args[1] << ": flash at " << flash
                                                                         << " s, click at " << click << " s";
    }
}

// Cuts at 2, 3 and 16 s between scenes of four colours, exported at 60
// frames per second (where a step added up frame by frame drifted a frame
// late): each new scene is first seen at frame T x 60, and no frame
// repeats the one before it across a cut.
TEST(Export, CutsAtSixtyFramesASecondLandOnTheirFrames)
{
    test::PlayerEnv env;
    const std::string dir = env.work;
    fs::create_directories(dir + "/data/scripts");
    fs::create_directories(dir + "/data/objects");
    test::WriteFile(dir + "/data/scripts/engine.ini",
                    "SetScreenMode(false, 64, 48, 32, 24, 8, false, false)\r\n"
                    "SetFogging(true, false, $000000, $000000, 1.0)\r\n");
    // One background colour a scene, in the order of the scene switches, so the colour at the
    // centre tells which scene a frame shows.
    const uint32_t colours[4] = {0x2020a0, 0xa02020, 0x20a020, 0xa0a020};
    std::string scene = "SetObjectPath(\"data/objects/\")\r\n";
    for (int i = 0; i < 4; ++i) {
        const std::string name = "scene" + std::to_string(i) + ".fob";
        Object object("", nullptr);
        object.SetCapacity(Object::kCameras, 1);
        auto camera = std::make_unique<Camera>(1.0f, 100.0f, true);
        camera->hasBackground = 1;
        camera->background = colours[i];
        ASSERT_EQ(object.AddCamera(std::move(camera)), 0);
        ObjectWriter writer;
        writer.WriteObject(object);
        ASSERT_TRUE(writer.Save((dir + "/data/objects/" + name).c_str()));
        scene += "AddObject(" + std::to_string(i) + ", \"" + name + "\", 0.0)\r\n";
    }
    // At 60 fps the cuts at 2, 3 and 16 s fall on frames 120, 180 and 960.
    scene += "AddSceneSwitch(1, 2.0, 0.0, 0.0)\r\nAddSceneSwitch(2, 3.0, 0.0, 0.0)\r\n"
             "AddSceneSwitch(3, 16.0, 0.0, 0.0)\r\nSetEnd(16.1)\r\n";
    test::WriteFile(dir + "/data/scripts/scene.ini", scene);
    struct Span {
        const char* file;
        std::vector<std::string> range;
        int firstFrame;            // of the file
        std::vector<int> cuts;     // frames of the file where a new scene begins
        std::vector<int> scenes;   // the scene before and after each cut
    } spans[] = {
        {"early.mp4", {"--to", "3.1"}, 0, {120, 180}, {0, 1, 1, 2}},
        {"late.mp4", {"--from", "15.9", "--to", "16.1"}, 954, {960}, {2, 3}},
    };
    for (const Span& span : spans) {
        std::vector<std::string> args = {"--export", span.file, "--fps", "60"};
        args.insert(args.end(), span.range.begin(), span.range.end());
        ASSERT_EQ(test::RunPlayer(env, dir, args), 0) << test::ReadFileText(dir + "/stderr.txt");
        const VideoFile file = ReadVideo(dir + "/" + span.file);
        ASSERT_TRUE(file.ok) << span.file;
        for (size_t c = 0; c < span.cuts.size(); ++c) {
            // Turns an export frame number into an index in this file. Every cut lies past the
            // file's first frame, so k - 1 is a valid index.
            const size_t k = static_cast<size_t>(span.cuts[c] - span.firstFrame);
            ASSERT_LT(k, file.pictures.size()) << span.file;
            const Picture& before = file.pictures[k - 1];
            const Picture& after = file.pictures[k];
            EXPECT_PRED2(Near, before.Rgb(32, 24), colours[span.scenes[2 * c]]) << span.file << " frame " << k - 1;
            EXPECT_PRED2(Near, after.Rgb(32, 24), colours[span.scenes[2 * c + 1]]) << span.file << " frame " << k;
        }
    }
}

TEST(Export, SegmentsJoinToTheWholeSpanFrameForFrame)
{
    ClickProduction production;
    // Lossless pictures, so that equal frames decode to equal bytes.
    ASSERT_EQ(production.Run({"--export", "whole.mkv", "--fps", "25", "--crf", "0"}), 0) << production.Stderr();
    // The segment script, with its two pieces on this machine.
    const std::string script = std::string(VARNETH_SOURCE_DIR) + "/scripts/render-segments.sh";
    // The script runs with the same scratch runtime and configuration folders as the player runs.
    // VARNETH and VARNETH_JOIN name the built player and join tool. Its stdout and stderr both go
    // to segments.txt.
    const std::string command = "cd '" + production.Dir() + "' && XDG_RUNTIME_DIR='" + production.env.runtime +
                                "' XDG_CONFIG_HOME='" + production.env.config + "' SDL_AUDIODRIVER=dummy " +
                                "VARNETH='" VARNETH_BINARY_DIR "/varneth' VARNETH_JOIN='" VARNETH_BINARY_DIR
                                "/varneth-join' VARNETH_EXPORT_OPTIONS='--fps 25 --crf 0' sh '" + script +
                                "' joined.mkv 2 > segments.txt 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << test::ReadFileText(production.File("segments.txt"));
    const std::string log = test::ReadFileText(production.File("segments.txt"));
    // 50 frames split into 2 pieces, which the script reports before it starts.
    EXPECT_NE(log.find("frames 0 to 50 at 25 per second in 2 pieces"), std::string::npos) << log;

    const VideoFile whole = ReadVideo(production.File("whole.mkv"));
    const VideoFile joined = ReadVideo(production.File("joined.mkv"));
    ASSERT_EQ(whole.pictures.size(), 50u);
    ASSERT_EQ(joined.pictures.size(), whole.pictures.size());
    for (size_t k = 0; k < whole.pictures.size(); ++k)
        EXPECT_TRUE(joined.pictures[k].yuv == whole.pictures[k].yuv) << "frame " << k;
    // Both files keep FLAC sound, so the joined sound must equal the whole export's sound sample
    // for sample.
    EXPECT_TRUE(joined.sound == whole.sound) << "the sound differs";
    EXPECT_EQ(FlashFrames(joined), std::vector<int>{ClickProduction::kFlashFrame});
    // The pieces are gone once joined.
    for (const auto& entry : fs::directory_iterator(production.Dir()))
        EXPECT_EQ(entry.path().filename().string().rfind(".segments-", 0), std::string::npos) << entry.path();
}

TEST(Export, PipelinedExportWritesTheSerialExportsFramesAndSound)
{
    // The serial export encodes each frame before drawing the next; the
    // default reads back and encodes while the next frames are drawn.
    ClickProduction production;
    ASSERT_EQ(production.Run({"--export", "pipelined.mkv", "--fps", "25", "--crf", "0"}), 0) << production.Stderr();
    setenv("VARNETH_EXPORT_SERIAL", "1", 1);
    // The exit code is kept and the variable unset before any ASSERT, so a failure cannot leave
    // VARNETH_EXPORT_SERIAL set for later tests.
    const int serialCode = production.Run({"--export", "serial.mkv", "--fps", "25", "--crf", "0"});
    unsetenv("VARNETH_EXPORT_SERIAL");
    ASSERT_EQ(serialCode, 0) << production.Stderr();
    const VideoFile pipelined = ReadVideo(production.File("pipelined.mkv"));
    const VideoFile serial = ReadVideo(production.File("serial.mkv"));
    ASSERT_EQ(serial.pictures.size(), 50u);
    ASSERT_EQ(pipelined.pictures.size(), serial.pictures.size());
    for (size_t k = 0; k < serial.pictures.size(); ++k)
        EXPECT_TRUE(pipelined.pictures[k].yuv == serial.pictures[k].yuv) << "frame " << k;
    EXPECT_TRUE(pipelined.sound == serial.sound) << "the sound differs";
    EXPECT_EQ(FlashFrames(pipelined), std::vector<int>{ClickProduction::kFlashFrame});
}

// The Slurm farm script end to end on a one-node cluster of this machine
// that the test starts from its own configuration: the pieces as a job
// array, a piece that fails once and runs again, and the join, against one
// export of the same span on one machine.
class SlurmCluster {
public:
    // Runs the cluster script's start command at construction and keeps its exit code and output.
    // The caller decides from Code() whether to skip or go on.
    explicit SlurmCluster(const std::string& dir) : dir_(dir)
    {
        fs::create_directories(dir_);
        const std::string command = "sh '" + Script() + "' start '" + dir_ + "' > '" + dir_ + "/start.out' 2>&1";
        const int status = system(command.c_str());
        // A script killed by a signal gives -1, which counts as a fault and not as a skip.
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        output_ = test::ReadFileText(dir_ + "/start.out");
    }
    // Stops the cluster in any case, even when the test has already failed or skipped after
    // construction.
    ~SlurmCluster()
    {
        const std::string command = "sh '" + Script() + "' stop '" + dir_ + "' > /dev/null 2>&1";
        EXPECT_EQ(system(command.c_str()), 0);
    }
    // 0 started, 77 the daemons cannot run here, anything else a fault.
    int Code() const { return code_; }
    const std::string& Output() const { return output_; }
    // The configuration the started daemons use; every Slurm command here must get it through
    // SLURM_CONF.
    std::string Conf() const { return dir_ + "/slurm.conf"; }

private:
    static std::string Script() { return std::string(VARNETH_SOURCE_DIR) + "/tests/support/slurm_cluster.sh"; }
    std::string dir_;
    int code_ = -1;
    std::string output_;
};

// The number after label in text, or -1.
long NumberAfter(const std::string& text, const std::string& label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    // strtol stops at the first non-digit, so "job array 17 ..." gives 17. A label followed by no
    // number gives 0, which the caller treats like a missing label.
    return std::strtol(text.c_str() + at + label.size(), nullptr, 10);
}

// Submits the sample production's first 3 s at 160 x 120 as 3 pieces with
// render-slurm.sh, through player (a stand-in for varneth that may fail),
// waits until both jobs have left the queue and returns what the script
// printed and the logs of the run.
struct FarmRun {
    std::string submitted;
    std::string logs;
    bool ended = false;
};

// out is the output file name. player is the program the script runs for each piece. settings are
// extra VAR=value words placed before the script's other variables.
FarmRun RunFarm(const test::PlayerEnv& env, const SlurmCluster& cluster, const std::string& out,
                const std::string& player, const std::string& settings = "")
{
    FarmRun run;
    const std::string script = std::string(VARNETH_SOURCE_DIR) + "/scripts/render-slurm.sh";
    // 3 pieces of the first 3 s at 160 x 120, 25 fps and lossless, with --time=10 passed on to the
    // script. Everything it prints goes to submit.txt in the work folder.
    const std::string command = "cd '" + env.work + "' && SLURM_CONF='" + cluster.Conf() + "' XDG_RUNTIME_DIR='" +
                                env.runtime + "' XDG_CONFIG_HOME='" + env.config + "' SDL_AUDIODRIVER=dummy " +
                                settings + " VARNETH='" + player + "' VARNETH_JOIN='" VARNETH_BINARY_DIR
                                "/varneth-join' VARNETH_EXPORT_OPTIONS='--size 160x120 --fps 25 --to 3 --crf 0' "
                                "sh '" + script + "' " + out + " 3 --time=10 > submit.txt 2>&1";
    const int code = system(command.c_str());
    run.submitted = test::ReadFileText(env.work + "/submit.txt");
    EXPECT_EQ(code, 0) << run.submitted;
    const long array = NumberAfter(run.submitted, "job array ");
    const long join = NumberAfter(run.submitted, "join: job ");
    // Without both job numbers there is nothing to wait for. ended stays false, so the caller's
    // ASSERT on it fails with the script's output.
    if (array <= 0 || join <= 0) return run;
    const std::string jobs = std::to_string(array) + "," + std::to_string(join);
    EXPECT_NE(run.submitted.find("squeue -j " + jobs), std::string::npos) << run.submitted;

    // squeue -h prints one line for each of the two jobs still queued or running, and nothing once
    // both have left.
    const std::string queue = "SLURM_CONF='" + cluster.Conf() + "' squeue -h -j " + jobs + " > '" +
                              env.dir.File("queue.txt") + "' 2>&1";
    // The queue is polled every half second for up to three minutes. A failing squeue ends the
    // wait early, and ended then depends on the last output read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    std::string waiting;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (system(queue.c_str()) != 0) break;
        waiting = test::ReadFileText(env.dir.File("queue.txt"));
    } while (!waiting.empty() && std::chrono::steady_clock::now() < deadline);
    run.ended = waiting.empty();
    EXPECT_TRUE(run.ended) << "still queued:\n" << waiting;
    // The submit output names the logs as a folder followed by "/piece-N.log". The folder is the
    // word before that, cut back to the last space.
    const std::string logFolder = run.submitted.substr(0, run.submitted.find("/piece-N.log"));
    const std::string folder = logFolder.substr(logFolder.rfind(' ') + 1);
    for (const char* name : {"piece-0.log", "piece-1.log", "piece-2.log", "join.log"})
        run.logs += std::string(name) + ":\n" + test::ReadFileText(folder + "/" + name);
    return run;
}

// A stand-in for the player that fails the piece given on its runs up to
// the count in failures (a file it counts in), else runs the player.
std::string FailingPlayer(const test::PlayerEnv& env, const std::string& name, const char* piece, int failures)
{
    // The count file persists between tries: each try is a new process, and only a file remembers
    // how many times the piece has run.
    const std::string path = env.dir.File(name);
    const std::string count = env.dir.File(name + ".count");
    // Only a command line naming this piece's .mkv is counted and can fail. It fails while the
    // count file holds no more lines than failures; every other run hands its arguments to the
    // real player.
    test::WriteFile(path, "#!/bin/sh\n"
                          "case \"$*\" in *" + std::string(piece) + ".mkv*)\n"
                          "    echo x >> '" + count + "'\n"
                          "    if [ $(wc -l < '" + count + "') -le " + std::to_string(failures) + " ]; then\n"
                          "        echo 'varneth: this run fails on purpose' >&2; exit 1\n"
                          "    fi ;;\n"
                          "esac\n"
                          "exec '" VARNETH_BINARY_DIR "/varneth' \"$@\"\n");
    // Replaces the permissions with owner read, write and execute, so the script can be run
    // directly.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

TEST(RenderSlurm, PiecesRetryAFailedOneAndJoinToTheSingleMachineExport)
{
    const std::string sample = VARNETH_BINARY_DIR "/production";
    if (!fs::exists(sample + "/invitation.far")) GTEST_SKIP() << "no sample production in " << sample;
    test::PlayerEnv env;
    SlurmCluster cluster(env.dir.File("cluster"));
    if (cluster.Code() == 77) GTEST_SKIP() << "no Slurm cluster on this machine: " << cluster.Output();
    ASSERT_EQ(cluster.Code(), 0) << cluster.Output();

    // The sample production by links, so that the runs' own files land here.
    fs::create_directories(env.work);
    // Links to the sample's archive and data folder. The runs then read the sample, while the
    // files they write land in the work folder.
    for (const char* name : {"invitation.far", "data"})
        fs::create_directory_symlink(sample + "/" + name, env.work + "/" + name);
    // The single-machine reference over the same span and settings as the farm run, with a longer
    // timeout than the default.
    ASSERT_EQ(test::RunPlayer(env, env.work,
                              {"--export", "whole.mkv", "--size", "160x120", "--fps", "25", "--to", "3", "--crf", "0"},
                              {}, 180000),
              0)
        << test::ReadFileText(env.work + "/stderr.txt");

    // Piece 1 fails on its first run only.
    const FarmRun run = RunFarm(env, cluster, "farm.mkv", FailingPlayer(env, "fails-once", "piece0001", 1));
    ASSERT_TRUE(run.ended);
    // 3 s at 25 fps is 75 frames in 3 pieces of 25.
    EXPECT_NE(run.submitted.find("frames 0 to 75 at 25 per second in 3 pieces"), std::string::npos)
        << run.submitted;
    EXPECT_NE(run.logs.find("this run fails on purpose\nrender-slurm: piece 0001 failed; trying again\n"
                            "render-slurm: piece 0001 from 1.000000000 s to 2.000000000 s, try 2 of 3"),
              std::string::npos)
        << run.logs;
    const VideoFile whole = ReadVideo(env.work + "/whole.mkv");
    const VideoFile farm = ReadVideo(env.work + "/farm.mkv");
    ASSERT_TRUE(farm.ok) << run.logs;
    ASSERT_EQ(whole.pictures.size(), 75u);
    ASSERT_EQ(farm.pictures.size(), whole.pictures.size()) << run.logs;
    for (size_t k = 0; k < whole.pictures.size(); ++k)
        EXPECT_TRUE(farm.pictures[k].yuv == whole.pictures[k].yuv) << "frame " << k;
    // Lossless pictures and FLAC sound, so the farm's output must equal the single export byte for
    // byte.
    EXPECT_TRUE(farm.sound == whole.sound) << "the sound differs";
    // The pieces are gone once joined; the logs stay.
    for (const auto& entry : fs::recursive_directory_iterator(env.work))
        EXPECT_FALSE(entry.path().filename().string().rfind("piece", 0) == 0 && entry.path().extension() == ".mkv")
            << entry.path() << " is left";

    // Piece 2 fails on every try: no join, and the pieces done are kept.
    const FarmRun broken = RunFarm(env, cluster, "broken.mkv", FailingPlayer(env, "fails-always", "piece0002", 99),
                                   "VARNETH_SLURM_TRIES=2");
    ASSERT_TRUE(broken.ended);
    EXPECT_NE(broken.logs.find("render-slurm: piece 0002 failed 2 times"), std::string::npos) << broken.logs;
    EXPECT_FALSE(fs::exists(env.work + "/broken.mkv"));
    EXPECT_EQ(broken.logs.find("varneth-join"), std::string::npos) << broken.logs;
    int kept = 0;
    for (const auto& entry : fs::recursive_directory_iterator(env.work))
        kept += entry.path().filename() == "piece0000.mkv" || entry.path().filename() == "piece0001.mkv";
    // Pieces 0000 and 0001 succeeded and stay, so that they need not be rendered again.
    EXPECT_EQ(kept, 2);
}

TEST(Export, SizeLargerThanAnyWindow)
{
    ClickProduction production;
    // 0.12 s at 25 fps is exactly 3 frames.
    ASSERT_EQ(production.Run({"--export", "big.mkv", "--fps", "25", "--size", "4096x2560", "--to", "0.12"}), 0)
        << production.Stderr();
    const VideoFile file = ReadVideo(production.File("big.mkv"));
    ASSERT_EQ(file.pictures.size(), 3u);
    EXPECT_EQ(file.width, 4096);
    EXPECT_EQ(file.height, 2560);
    const Picture& p = file.pictures[2];
    // The four corners and the centre must all show the background, so the whole 4096 x 2560
    // picture is rendered and not just a corner.
    for (const auto& [x, y] : {std::pair{0, 0}, {4095, 0}, {0, 2559}, {4095, 2559}, {2048, 1280}})
        EXPECT_PRED2(Near, p.Rgb(x, y), ClickProduction::kDark) << x << "," << y;
}

TEST(Export, ErrorsAreOneLineAndAFailingExitCode)
{
    // code is the exit code expected: 1 for an export that fails, 2 for a wrong use of the
    // options. says is a piece of the message.
    struct Case {
        ProductionParts parts;
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{}, {"--export", "demo.avi"}, 1, ".mp4, .mkv or .webm"},
        {{}, {"--export", "missing/demo.mp4"}, 1, "cannot write missing/demo.mp4: No such file or directory"},
        {{}, {"--export", "demo.mp4", "--size", "161x120"}, 1, "both sides must be even"},
        {{}, {"--export", "demo.mp4", "--crf", "60"}, 1, "--crf 60 is out of range"},
        {{false, false}, {"--export", "demo.mp4"}, 1, "no end (SetEnd in scene.ini) and no music"},
        {{}, {"--export", "demo.mp4", "--capture"}, 2, "leave out --capture"},
        {{}, {"--fps", "30"}, 2, "--fps is an export option"},
        {{}, {"--export", "demo.mp4", "--from", "2", "--to", "1"}, 2, "--to must come after --from"},
    };
    for (const Case& c : cases) {
        ClickProduction production(c.parts);
        EXPECT_EQ(production.Run(c.args), c.code) << c.args[1];
        const std::string err = production.Stderr();
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        // Only failures with code 1 are held to exactly one line of stderr.
        if (c.code == 1) {
            EXPECT_EQ(LineCount(err), 1) << err;
        }
        // No case may leave the output or any partial file in the production folder.
        for (const auto& entry : fs::directory_iterator(production.Dir())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name != "demo.mp4" && name.find(".partial.") == std::string::npos) << name;
        }
    }
}

TEST(Export, FullDiskLeavesNoFileThatLooksFinished)
{
    // A file-size limit stands in for the full disk: the write that passes
    // it fails as a full disk's write would.
    // Serially and through the encoder's worker thread alike.
    for (const char* serial : {"1", "0"}) {
        ClickProduction production;
        setenv("VARNETH_EXPORT_SERIAL", serial, 1);
        // 2048 bytes is passed before the first frames are written, so the write that fails comes
        // early in the export.
        const int code = production.Run({"--export", "demo.mp4", "--fps", "25"}, {.fileSizeLimit = 2048});
        // The variable is unset before any EXPECT or the next iteration, so the other mode and
        // later tests run without it.
        unsetenv("VARNETH_EXPORT_SERIAL");
        EXPECT_EQ(code, 1) << "serial " << serial;
        const std::string err = production.Stderr();
        EXPECT_NE(err.find("cannot write demo.mp4: File too large"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(production.File("demo.mp4")));
        EXPECT_FALSE(fs::exists(production.File("demo.partial.mp4")));
    }
}

TEST(Export, WithoutMusicTheSoundIsSilentAndSaidSo)
{
    ClickProduction production({.music = false});
    ASSERT_EQ(production.Run({"--export", "demo.mkv", "--fps", "25"}), 0) << production.Stderr();
    EXPECT_NE(production.Stderr().find("warning: the production has no music"), std::string::npos);
    const VideoFile file = ReadVideo(production.File("demo.mkv"));
    // The .mkv container keeps FLAC sound, so the silence can be checked as exact zeros.
    EXPECT_EQ(file.audioCodec, "flac");
    // Two seconds to SetEnd(2.0), times two channels, times kRate samples: every frame has its
    // sound even with no music.
    EXPECT_EQ(file.sound.size(), static_cast<size_t>(2 * 2 * kRate));
    EXPECT_TRUE(std::all_of(file.sound.begin(), file.sound.end(), [](float v) { return v == 0.0f; }));

    // Music named but not there: the same, with its name.
    ClickProduction missing;
    // scene.ini still names the music, but the file is gone. The export must warn with the name
    // and go on with silence.
    fs::remove(missing.File("data/music/click.wav"));
    ASSERT_EQ(missing.Run({"--export", "demo.mp4", "--fps", "25"}), 0) << missing.Stderr();
    EXPECT_NE(missing.Stderr().find("warning: cannot decode the music data/music/click.wav"), std::string::npos)
        << missing.Stderr();
}

TEST(Export, InterruptKeepsAPlayableFileNamedAsPartial)
{
    ClickProduction production;
    // 3600 s at 25 fps is 90000 frames, long enough that the export is still running when it is
    // interrupted.
    test::Child child = test::StartPlayer(production.env, production.Dir(),
                                          {"--export", "demo.mp4", "--fps", "25", "--to", "3600"});
    // Once it has made some progress, as Ctrl-C would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits up to 60 s for the first progress line. The 1.5 s that follow give it time to write
    // some frames before the signal.
    while (production.Stderr().find("export: ") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(child.pid, SIGINT);
    // 130 is 128 plus SIGINT's number 2, the exit status the player's help lists for an interrupt.
    EXPECT_EQ(test::WaitPlayer(child, 60000), 130);
    const std::string err = production.Stderr();
    EXPECT_NE(err.find("that part is in demo.partial.mp4"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(production.File("demo.mp4")));
    const VideoFile file = ReadVideo(production.File("demo.partial.mp4"));
    ASSERT_TRUE(file.ok);
    EXPECT_GT(file.pictures.size(), 0u);
    // The count in the message must match the frames actually decoded from the partial file.
    EXPECT_NE(err.find("stopped after " + std::to_string(file.pictures.size()) + " of 90000 frames"),
              std::string::npos)
        << err;
}

TEST(Export, PrintSpanSaysWhichFramesAnExportCovers)
{
    struct Case {
        ProductionParts parts;
        std::vector<std::string> args;
        const char* prints;
    } cases[] = {
        {{}, {"--print-span"}, "0 120 60\n"},                                   // SetEnd(2.0)
        {{}, {"--print-span", "--fps", "25", "--from", "0.5", "--to", "1.5"}, "13 38 25\n"},  // 12.5 and 37.5 round up
        {{true, false}, {"--print-span", "--fps", "10"}, "0 25 10\n"},  // the music's 3 s less its 0.5 s start
    };
    for (const Case& c : cases) {
        ClickProduction production(c.parts);
        EXPECT_EQ(production.Run(c.args), 0) << production.Stderr();
        // The span is the whole of stdout, printed with one line end.
        EXPECT_EQ(test::ReadFileText(production.File("stdout.txt")), c.prints);
    }
}

} // namespace
} // namespace varneth
