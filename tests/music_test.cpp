// Music playback and the sound file callbacks. The music runs on SDL's disk
// audio driver, which writes the mixed output (44100 Hz, 16-bit stereo) to a
// file; the tests hold the output device while they call the music object,
// so each call's effect starts a run of sound after a stretch of silence and
// the runs can be compared with the decoded source.
#include "platform/music.h"
#include "platform/sound_system.h"
#include "resources/archive.h"
#include "resources/archive_packer.h"
#include "resources/services.h"
#include "resources/sound_file_callbacks.h"
#include "support/test_util.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varneth {
namespace {

constexpr int kRate = 44100;
constexpr int kSourceSeconds = 9;
constexpr int kCompareFrames = 4096;
constexpr int kBufferBytes = SoundSystem::kOutputFrames * 4;

// Interleaved 16-bit stereo.
using Pcm = std::vector<int16_t>;

// The test signal: a chirp on a DC offset, so that every stretch of it is
// unlike every other and it is never silent.
Pcm MakeSource()
{
    Pcm pcm(static_cast<size_t>(kRate) * kSourceSeconds * 2);
    for (int i = 0; i < kRate * kSourceSeconds; ++i) {
        double t = static_cast<double>(i) / kRate;
        double phase = 2.0 * M_PI * (200.0 * t + 15.0 * t * t);
        pcm[2 * i] = static_cast<int16_t>(std::lround(6000.0 + 4000.0 * std::sin(phase)));
        pcm[2 * i + 1] = static_cast<int16_t>(std::lround(-6000.0 + 3000.0 * std::cos(1.5 * phase)));
    }
    return pcm;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
void PutText(std::vector<uint8_t>& out, const char* text) { out.insert(out.end(), text, text + strlen(text)); }

std::vector<uint8_t> MakeWav(const Pcm& pcm)
{
    std::vector<uint8_t> out;
    uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    PutText(out, "RIFF");
    PutU32(out, 36 + dataBytes);
    PutText(out, "WAVEfmt ");
    PutU32(out, 16);
    PutU16(out, 1);  // PCM
    PutU16(out, 2);
    PutU32(out, kRate);
    PutU32(out, kRate * 4);
    PutU16(out, 4);
    PutU16(out, 16);
    PutText(out, "data");
    PutU32(out, dataBytes);
    for (int16_t s : pcm) PutU16(out, static_cast<uint16_t>(s));
    return out;
}

void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

std::vector<uint8_t> MakeOgg(const Pcm& pcm)
{
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, 2, kRate, 0.6f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::vector<uint8_t> out;
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    while (ogg_stream_flush(&stream, &page)) AppendPage(out, page);

    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) AppendPage(out, page);
            }
        }
    };
    size_t frames = pcm.size() / 2;
    for (size_t at = 0; at < frames; at += 1024) {
        int n = static_cast<int>(std::min<size_t>(1024, frames - at));
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        for (int i = 0; i < n; ++i) {
            buffer[0][i] = pcm[2 * (at + i)] / 32768.0f;
            buffer[1][i] = pcm[2 * (at + i) + 1] / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp, n);
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page)) AppendPage(out, page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

// A four-channel ProTracker module with one looped square-wave sample.
// Order 0 plays it high (C-3) for eight rows, then order 1 plays it two
// octaves lower (C-1) for a whole pattern; one row lasts one 20 ms tick.
std::vector<uint8_t> MakeMod()
{
    constexpr int kSampleBytes = 32;
    std::vector<uint8_t> out(1084 + 2 * 1024 + kSampleBytes, 0);
    memcpy(out.data(), "varneth test song", 17);
    uint8_t* sample = &out[20];       // sample 1 header
    sample[22] = 0;                   // length in words, big-endian
    sample[23] = kSampleBytes / 2;
    sample[25] = 64;                  // volume
    sample[29] = kSampleBytes / 2;    // loop the whole sample
    out[950] = 2;                     // song length
    out[951] = 127;
    out[952] = 0;
    out[953] = 1;
    memcpy(&out[1080], "M.K.", 4);
    auto cell = [&](int pattern, int row, int channel, int period, int effect, int param) {
        uint8_t* c = &out[1084 + pattern * 1024 + (row * 4 + channel) * 4];
        int sampleNumber = period ? 1 : 0;
        c[0] = static_cast<uint8_t>((sampleNumber & 0xf0) | (period >> 8));
        c[1] = static_cast<uint8_t>(period & 0xff);
        c[2] = static_cast<uint8_t>(((sampleNumber & 0x0f) << 4) | effect);
        c[3] = static_cast<uint8_t>(param);
    };
    cell(0, 0, 0, 214, 0xf, 1);  // C-3, speed 1
    cell(0, 7, 0, 0, 0xd, 0);    // pattern break
    cell(1, 0, 0, 856, 0xf, 1);  // C-1
    for (int i = 0; i < kSampleBytes; ++i) out[1084 + 2048 + i] = static_cast<uint8_t>(i < kSampleBytes / 2 ? 100 : -100);
    return out;
}

void PutFixed(std::vector<uint8_t>& out, const char* text, size_t size)
{
    size_t length = std::min(strlen(text), size);
    out.insert(out.end(), text, text + length);
    out.insert(out.end(), size - length, 0);
}

// The same song as a two-channel XM module: one instrument holding the
// looped square sample, pattern 0 plays C-5 for eight rows, pattern 1 plays
// C-3 for 64 rows; speed 1 at 125 BPM, so one row lasts 20 ms.
std::vector<uint8_t> MakeXm()
{
    constexpr int kSampleBytes = 32;
    constexpr int kChannels = 2;
    std::vector<uint8_t> out;
    PutFixed(out, "Extended Module: ", 17);
    PutFixed(out, "varneth test song", 20);
    out.push_back(0x1a);
    PutFixed(out, "varneth", 20);
    PutU16(out, 0x0104);
    PutU32(out, 276);  // header size from here: fields and order table
    PutU16(out, 2);    // song length
    PutU16(out, 0);    // restart position
    PutU16(out, kChannels);
    PutU16(out, 2);    // patterns
    PutU16(out, 1);    // instruments
    PutU16(out, 1);    // linear frequency table
    PutU16(out, 1);    // speed
    PutU16(out, 125);  // BPM
    std::vector<uint8_t> order(256, 0);
    order[1] = 1;
    out.insert(out.end(), order.begin(), order.end());
    auto pattern = [&](int rows, uint8_t note) {
        std::vector<uint8_t> cells;
        for (int row = 0; row < rows; ++row) {
            for (int channel = 0; channel < kChannels; ++channel) {
                bool hit = row == 0 && channel == 0;
                cells.insert(cells.end(), {static_cast<uint8_t>(hit ? note : 0), static_cast<uint8_t>(hit ? 1 : 0), 0, 0, 0});
            }
        }
        PutU32(out, 9);  // pattern header size
        out.push_back(0);
        PutU16(out, static_cast<uint32_t>(rows));
        PutU16(out, static_cast<uint32_t>(cells.size()));
        out.insert(out.end(), cells.begin(), cells.end());
    };
    pattern(8, 61);   // C-5
    pattern(64, 37);  // C-3
    // Instrument header (263 bytes, envelopes off), then one sample header.
    size_t instrument = out.size();
    out.resize(instrument + 263, 0);
    out[instrument] = 263 & 0xff;
    out[instrument + 1] = 263 >> 8;
    out[instrument + 27] = 1;   // samples
    out[instrument + 29] = 40;  // sample header size
    PutU32(out, kSampleBytes);  // length
    PutU32(out, 0);             // loop start
    PutU32(out, kSampleBytes);  // loop length
    out.insert(out.end(), {64, 0, 1, 128, 0, 0});  // volume, finetune, forward loop, pan, relative note, reserved
    PutFixed(out, "square", 22);
    // 8-bit sample data, stored as differences.
    int previous = 0;
    for (int i = 0; i < kSampleBytes; ++i) {
        int value = i < kSampleBytes / 2 ? 100 : -100;
        out.push_back(static_cast<uint8_t>(value - previous));
        previous = value;
    }
    return out;
}

// A run of output sound: its first frame and length in frames.
struct SoundRun {
    size_t start;
    size_t length;
};

// Runs of sound separated by at least kGap silent frames.
std::vector<SoundRun> FindRuns(const Pcm& out)
{
    constexpr size_t kGap = 256;
    std::vector<SoundRun> runs;
    size_t frames = out.size() / 2;
    size_t silent = kGap;
    for (size_t i = 0; i < frames; ++i) {
        bool quiet = out[2 * i] == 0 && out[2 * i + 1] == 0;
        if (quiet) {
            ++silent;
            continue;
        }
        if (silent >= kGap) runs.push_back({i, 0});
        silent = 0;
        runs.back().length = i + 1 - runs.back().start;
    }
    return runs;
}

// The offset within [-range, range] frames at which source (from frame
// sourceFrame) best matches out (from frame outFrame), and the mean
// absolute difference per sample there.
void BestMatch(const Pcm& out, size_t outFrame, const Pcm& source, size_t sourceFrame, int range, int* bestLag,
               double* bestDiff)
{
    *bestLag = 0;
    *bestDiff = 1e30;
    for (int lag = -range; lag <= range; ++lag) {
        double sum = 0.0;
        for (int i = 0; i < kCompareFrames * 2; ++i) {
            sum += std::abs(out[outFrame * 2 + i] - source[(sourceFrame + lag) * 2 + i]);
        }
        double diff = sum / (kCompareFrames * 2);
        if (diff < *bestDiff) {
            *bestDiff = diff;
            *bestLag = lag;
        }
    }
}

// Zero crossings of L + R around their mean over a window: a pitch measure.
int Crossings(const Pcm& out, size_t frame, size_t frames)
{
    double mean = 0.0;
    for (size_t i = 0; i < frames; ++i) mean += out[2 * (frame + i)] + out[2 * (frame + i) + 1];
    mean /= static_cast<double>(frames);
    int count = 0;
    bool above = false;
    for (size_t i = 0; i < frames; ++i) {
        bool now = out[2 * (frame + i)] + out[2 * (frame + i) + 1] > mean;
        if (i > 0 && now != above) ++count;
        above = now;
    }
    return count;
}

void SetEnv(const char* name, const char* value, std::string* previous)
{
    const char* old = getenv(name);
    *previous = old ? old : "";
    setenv(name, value, 1);
}

// Services and the disk audio driver for one test. The music object under
// test is made by the test; Hold/Release pause the output device around
// calls so that each call starts a new run of sound.
class MusicOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        outputFile_ = dir_.File("output.raw");
        SetEnv("SDL_AUDIODRIVER", "disk", &previousDriver_);
        SetEnv("SDL_DISKAUDIOFILE", outputFile_.c_str(), &previousFile_);
        previousArchive_ = gArchive;
        gArchive = &archive_;
    }
    void TearDown() override
    {
        gArchive = previousArchive_;
        setenv("SDL_AUDIODRIVER", previousDriver_.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", previousFile_.c_str(), 1);
    }

    std::string Write(const char* name, const std::vector<uint8_t>& bytes)
    {
        std::string path = dir_.File(name);
        test::WriteFile(path, bytes);
        return path;
    }

    // Packs one file into a new archive scrambled with the production's
    // password (Huffman, then run-length) and opens it, so that the file
    // exists nowhere but in the archive.
    void OpenArchiveHolding(const char* archiveName, const char* name, const std::vector<uint8_t>& bytes)
    {
        ArchivePacker packer;
        ASSERT_TRUE(packer.SetPassword("bramwick!"));
        const uint8_t stages[] = {PackedStream::kHuffman, PackedStream::kRunLength};
        ASSERT_TRUE(packer.SetStages(stages, 2));
        ASSERT_TRUE(packer.AddFile(name, bytes.data(), bytes.size()));
        std::string path = dir_.File(archiveName);
        ASSERT_TRUE(packer.Write(path.c_str()));
        ASSERT_TRUE(archive_.OpenArchive(path.c_str(), "bramwick!"));
        std::error_code ec;
        ASSERT_FALSE(std::filesystem::exists(name, ec)) << name << " must not be on disk";
    }

    // SDL_mixer keeps its device id to itself; the tests open no other
    // output, so the one open device is the mixer's.
    SDL_AudioDeviceID Device() const
    {
        for (SDL_AudioDeviceID id = 1; id < 64; ++id) {
            if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return id;
        }
        return 0;
    }

    size_t OutputBytes() const
    {
        std::error_code ec;
        size_t size = std::filesystem::file_size(outputFile_, ec);
        return ec ? 0 : size;
    }

    // Waits until the driver has written `bytes` more (it writes in real time).
    void WaitForOutput(size_t bytes) const
    {
        size_t target = OutputBytes() + bytes;
        for (int i = 0; i < 2000 && OutputBytes() < target; ++i) SDL_Delay(5);
        ASSERT_GE(OutputBytes(), target) << "the disk audio driver stopped writing";
    }

    // Pauses the device, waits for a stretch of silence in the output, runs
    // the call, resumes and lets `ms` milliseconds of sound through.
    void Between(const std::function<void()>& call, int ms)
    {
        SDL_AudioDeviceID device = Device();
        ASSERT_NE(device, 0u);
        SDL_PauseAudioDevice(device, 1);
        WaitForOutput(3 * kBufferBytes);
        call();
        SDL_PauseAudioDevice(device, 0);
        WaitForOutput(static_cast<size_t>(ms) * kRate / 1000 * 4 + 2 * kBufferBytes);
    }

    Pcm ReadOutput() const
    {
        std::vector<uint8_t> bytes = test::ReadFileBytes(outputFile_);
        Pcm pcm(bytes.size() / 2);
        memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
        return pcm;
    }

    test::ScratchDir dir_;
    test::TextTableScope text_;
    test::LogCapture log_;
    Archive archive_;
    Archive* previousArchive_ = nullptr;
    std::string outputFile_;
    std::string previousDriver_;
    std::string previousFile_;
};

// Decodes a file whole with SDL_mixer into the output format (the mixer
// must be open).
Pcm Decode(const std::string& path)
{
    Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromFile(path.c_str(), "rb"), 1);
    if (!chunk) return {};
    Pcm pcm(chunk->alen / 2);
    memcpy(pcm.data(), chunk->abuf, pcm.size() * 2);
    Mix_FreeChunk(chunk);
    return pcm;
}

struct StreamCase {
    const char* name;   // as the music object is given it
    bool ogg;
    bool archived;      // only in a packed, scrambled archive, not on disk
    int maxLag;         // frames
    double maxDiff;     // mean absolute difference per sample
};

const StreamCase kStreams[] = {
    {"track.wav", false, false, 0, 0.0},
    {"track.ogg", true, false, 0, 1.0},
    {"data/music/track.ogg", true, true, 0, 1.0},
};

TEST_F(MusicOutput, StartOffsetPlaysFromFiveSecondsAndSeekFollowsDemoTime)
{
    Pcm source = MakeSource();
    for (const StreamCase& c : kStreams) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.ogg ? MakeOgg(source) : MakeWav(source);
        // The loose copy is the reference the output is compared with.
        std::string loose = Write(c.archived ? "reference.ogg" : c.name, bytes);
        std::string path = loose;
        if (c.archived) {
            OpenArchiveHolding("stream.far", c.name, bytes);
            path = c.name;
        }
        Pcm decoded;
        {
            Music music(path.c_str(), 5000.0f, false);
            ASSERT_TRUE(music.IsInitialised());
            ASSERT_TRUE(music.HasStream());
            decoded = c.ogg ? Decode(loose) : source;
            ASSERT_GE(decoded.size(), source.size() - 4096);
            Between([&] { music.Play(); }, 300);
            EXPECT_NEAR(music.StreamTime(), 5300, 300);
            Between([&] { music.Seek(2000.0f); }, 300);
            EXPECT_NEAR(music.StreamTime(), 7300, 300);
        }
        Pcm out = ReadOutput();
        std::vector<SoundRun> runs = FindRuns(out);
        ASSERT_EQ(runs.size(), 2u);
        const size_t expected[] = {5 * kRate, 7 * kRate};
        for (int r = 0; r < 2; ++r) {
            ASSERT_GE(runs[r].length, static_cast<size_t>(kCompareFrames));
            int lag;
            double diff;
            BestMatch(out, runs[r].start, decoded, expected[r], 441, &lag, &diff);
            EXPECT_LE(std::abs(lag), c.maxLag) << "run " << r;
            EXPECT_LE(diff, c.maxDiff) << "run " << r;
        }
        EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
        std::remove(outputFile_.c_str());
    }
}

TEST_F(MusicOutput, PastItsEndALoopingStreamWrapsAndAnotherFallsSilent)
{
    Pcm source = MakeSource();
    std::string wav = Write("track.wav", MakeWav(source));
    {
        Music music(wav.c_str(), 5000.0f, true);
        ASSERT_TRUE(music.HasStream());
        Between([&] { music.Play(); }, 200);
        Between([&] { music.Seek(6000.0f); }, 200);  // 11 s into a 9 s stream
    }
    Pcm out = ReadOutput();
    std::vector<SoundRun> runs = FindRuns(out);
    ASSERT_EQ(runs.size(), 2u);
    int lag;
    double diff;
    BestMatch(out, runs[1].start, source, 2 * kRate, 441, &lag, &diff);
    EXPECT_EQ(lag, 0);
    EXPECT_EQ(diff, 0.0);

    std::remove(outputFile_.c_str());
    {
        Music music(wav.c_str(), 5000.0f, false);
        ASSERT_TRUE(music.HasStream());
        Between([&] { music.Play(); }, 200);
        Between([&] { music.Seek(6000.0f); }, 200);
    }
    out = ReadOutput();
    EXPECT_EQ(FindRuns(out).size(), 1u) << "a stream that does not loop stays silent past its end";
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
}

TEST_F(MusicOutput, RestartTakesStreamToItsOffsetAndSongToItsStart)
{
    Pcm source = MakeSource();
    std::string wav = Write("track.wav", MakeWav(source));
    {
        Music music(wav.c_str(), 5000.0f, false);
        ASSERT_TRUE(music.HasStream());
        Between([&] { music.Play(); }, 200);
        Between([&] { music.Seek(1000.0f); }, 200);
        Between([&] { music.Restart(); }, 200);
    }
    Pcm out = ReadOutput();
    std::vector<SoundRun> runs = FindRuns(out);
    ASSERT_EQ(runs.size(), 3u);
    int lag;
    double diff;
    BestMatch(out, runs[2].start, source, 5 * kRate, 441, &lag, &diff);
    EXPECT_EQ(lag, 0);
    EXPECT_EQ(diff, 0.0);

    struct SongCase {
        const char* name;
        std::vector<uint8_t> bytes;
        bool archived;  // only in a packed, scrambled archive
    };
    const SongCase songs[] = {
        {"song.mod", MakeMod(), false},
        {"data/music/song.xm", MakeXm(), true},
    };
    for (const SongCase& song : songs) {
        SCOPED_TRACE(song.name);
        std::remove(outputFile_.c_str());
        std::string path = song.name;
        if (song.archived) OpenArchiveHolding("song.far", song.name, song.bytes);
        else path = Write(song.name, song.bytes);
        {
            Music music(path.c_str(), 5000.0f, false);
            ASSERT_TRUE(music.HasModule()) << log_.Dump();
            Between([&] { music.Play(); }, 600);
            Between([&] { music.Seek(1000.0f); }, 100);  // songs do not follow
            Between([&] { music.Restart(); }, 300);
        }
        out = ReadOutput();
        runs = FindRuns(out);
        ASSERT_EQ(runs.size(), 3u);
        const size_t window = 1024;
        int start = Crossings(out, runs[0].start, window);
        int later = Crossings(out, runs[0].start + kRate * 4 / 10, window);
        int afterSeek = Crossings(out, runs[1].start, window);
        int restarted = Crossings(out, runs[2].start, window);
        EXPECT_GT(start, 2 * later) << "the song should drop two octaves after eight rows";
        EXPECT_LT(afterSeek, start / 2) << "a seek must not move the song";
        EXPECT_NEAR(restarted, start, start / 5) << "restart should begin the song again";
    }
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
}

TEST_F(MusicOutput, UnknownExtensionLoadsNothingAndLogsNoError)
{
    Write("track.flac", MakeWav(MakeSource()));
    Music music(dir_.File("track.flac").c_str(), 0.0f, true);
    EXPECT_TRUE(music.IsInitialised());
    EXPECT_FALSE(music.HasStream());
    EXPECT_FALSE(music.HasModule());
    music.Play();
    music.Seek(1000.0f);
    music.Restart();
    EXPECT_EQ(music.StreamTime(), -1);
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
}

TEST_F(MusicOutput, MissingOrDamagedFileIsLoggedAndStaysSilent)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool write;
        const char* logged;
    };
    std::vector<uint8_t> truncatedWav = MakeWav(Pcm(64));
    truncatedWav.resize(30);
    std::vector<uint8_t> brokenOgg = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const Case cases[] = {
        {"missing.ogg", {}, false, "File not found"},
        {"missing.xm", {}, false, "File not found"},
        {"short.wav", truncatedWav, true, "Unknown file format"},
        {"broken.ogg", brokenOgg, true, "Unknown file format"},
        {"empty.mod", {}, true, "Unknown file format"},
        {"empty.mp3", {}, true, "Unknown file format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.Clear();
        std::string path = c.write ? Write(c.name, c.bytes) : dir_.File(c.name);
        Music music(path.c_str(), 5000.0f, true);
        EXPECT_TRUE(music.IsInitialised());
        EXPECT_FALSE(music.HasStream());
        EXPECT_FALSE(music.HasModule());
        music.Play();
        music.Seek(2000.0f);
        music.Restart();
        EXPECT_GE(log_.ErrorCount(), 1);
        EXPECT_TRUE(log_.Contains(c.logged)) << log_.Dump();
        EXPECT_TRUE(log_.Contains(std::string("Loading music ") + path)) << log_.Dump();
    }
}

TEST_F(MusicOutput, WithoutAnAudioDeviceMusicPlaysOnTheDummyDriver)
{
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    std::string wav = Write("track.wav", MakeWav(MakeSource()));
    Music music(wav.c_str(), 1000.0f, false);
    ASSERT_TRUE(music.IsInitialised()) << log_.Dump();
    ASSERT_TRUE(music.HasStream());
    EXPECT_STREQ(SDL_GetCurrentAudioDriver(), "dummy");
    music.Play();
    SDL_Delay(300);
    EXPECT_GT(music.StreamTime(), 1100) << "the stream moves on without being heard";
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
}

TEST(SoundSystem, ErrorCodesReadTheirTexts)
{
    EXPECT_STREQ(SoundSystem::ErrorText(0), "No errors");
    EXPECT_STREQ(SoundSystem::ErrorText(9), "File not found");
    EXPECT_STREQ(SoundSystem::ErrorText(12), "Not enough memory ");
    EXPECT_STREQ(SoundSystem::ErrorText(16), "Unknown error");
    EXPECT_STREQ(SoundSystem::ErrorText(17), "Failed to allocate a new channel");
    EXPECT_STREQ(SoundSystem::ErrorText(-1), "Unknown error");
}

TEST(SoundSystem, OnlyOneSystemHoldsTheMixer)
{
    SoundSystem first;
    SoundSystem second;
    ASSERT_TRUE(first.Init(44100, 32, 0));
    EXPECT_FALSE(first.Init(44100, 32, 0));
    EXPECT_EQ(first.GetError(), SoundSystem::kErrBusy);
    EXPECT_FALSE(second.Init(44100, 32, 0));
    EXPECT_EQ(second.GetError(), SoundSystem::kErrAllocated);
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    ASSERT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(channels, 2);
    first.Close();
    EXPECT_TRUE(second.Init(44100, 32, 0));
}

TEST(SoundFileCallbacks, ServeOneFileThroughTheArchive)
{
    test::ScratchDir dir;
    test::LogCapture log;
    test::TextTableScope text;
    Archive archive;
    Archive* previous = gArchive;
    gArchive = &archive;
    test::WriteFile(dir.File("a.bin"), std::string("0123456789"));
    test::WriteFile(dir.File("b.bin"), std::string("abc"));
    SoundFileCallbacks files = ArchiveSoundFileCallbacks();

    char buffer[16] = {};
    EXPECT_EQ(files.read(buffer, 4, 1), 0);
    EXPECT_EQ(files.seek(1, 0, 0), -1);
    EXPECT_EQ(files.tell(1), -1);

    EXPECT_EQ(files.open(dir.File("missing.bin").c_str()), kNoSoundFile);
    EXPECT_TRUE(log.Contains("File not found"));

    SoundFileHandle handle = files.open(dir.File("a.bin").c_str());
    ASSERT_NE(handle, kNoSoundFile);
    EXPECT_EQ(files.open(dir.File("b.bin").c_str()), kNoSoundFile) << "one file at a time";
    EXPECT_EQ(files.read(buffer, 4, handle), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(files.seek(handle, -3, 2), 0);
    EXPECT_EQ(files.tell(handle), 7);
    EXPECT_EQ(files.read(buffer, 16, handle), 3);
    EXPECT_EQ(files.read(buffer, 16, handle), 0);
    EXPECT_EQ(files.seek(handle, 0, 3), -1) << "unknown seek mode";
    files.close(handle);
    EXPECT_EQ(files.tell(handle), -1);

    handle = files.open(dir.File("b.bin").c_str());
    EXPECT_NE(handle, kNoSoundFile) << "free again after close";
    files.close(handle);
    gArchive = previous;
}

} // namespace
} // namespace varneth
