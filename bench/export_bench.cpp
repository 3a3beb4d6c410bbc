// Turning the sample production into a video: the export (frames drawn
// off-screen, read back and encoded as H.264 with the AAC sound into an
// .mp4, serially and through the encode queue) against capture mode writing the same frames as BMP files, and the
// drawing alone for scale. 800 x 600, the first kFrames frames at 40 per
// second (capture mode's 25 ms steps), from the built build/production.
// Reports frames per second, the processor time of all threads per frame
// and the bytes written per frame.
//
//   build/bench/export_bench
#include "application/video_export.h"
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "export/export_span.h"
#include "export/music_decoder.h"
#include "export/video_encoder.h"
#include "platform/gl_api.h"
#include "platform/music.h"
#include "render/offscreen_frame.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/file_reader.h"
#include "resources/services.h"
#include "resources/text_table.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "support/gl_test_context.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace varneth {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kFps = 40;
constexpr float kStepMs = 1000.0f / kFps;
constexpr int kFrames = 160;  // 4 s: the fade-in and the hall

// The production's services for the whole run, and a scratch directory for
// what the runs write.
struct Production {
    ErrorLog log{"", false, false};
    Archive archive;
    TextTable texts;
    std::string scratch;
    bool ok = false;

    Production()
    {
        if (chdir(VARNETH_BINARY_DIR "/production") != 0) return;
        gErrorLog = &log;
        gArchive = &archive;
        archive.OpenArchive("invitation.far", "bramwick!");
        texts.Load("data/languages/language_eng.txt");
        gTextTable = &texts;
        SetConfigDefaults(&gConfig);
        ApplyEngineScript(&gConfig, "data/scripts/engine.ini");
        gConfig.screenWidth = kWidth;
        gConfig.screenHeight = kHeight;
        scratch = fs::temp_directory_path() / ("varneth_export_bench_" + std::to_string(getpid()));
        fs::create_directories(scratch);
        ok = test::EnsureGLContext({kWidth, kHeight, 24, 8});
    }
    ~Production()
    {
        std::error_code ec;
        fs::remove_all(scratch, ec);
        gTextTable = nullptr;
        gArchive = nullptr;
        gErrorLog = nullptr;
    }
};

Production& TheProduction()
{
    static Production production;
    return production;
}

std::unique_ptr<SceneManager> LoadProduction()
{
    auto manager = std::make_unique<SceneManager>(nullptr, nullptr, kWidth, kHeight, 8);
    LoadScenes(manager.get(), nullptr);
    return manager;
}

uintmax_t BytesUnder(const std::string& folder)
{
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

// Processor time of every thread of the process (the renderer's and the
// encoder's threads too), seconds: on a shared machine a steadier measure
// than the wall clock.
double ProcessorSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Report(benchmark::State& state, double seconds, double processorSeconds, uintmax_t bytes)
{
    const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
    state.counters["frames_per_second"] = frames / seconds;
    state.counters["cpu_ms_per_frame"] = processorSeconds * 1000.0 / frames;
    state.counters["kib_per_frame"] = static_cast<double>(bytes) / 1024.0 / frames;
}

// Drawing only, on the window's back buffer: what both ways share.
void BM_DrawOnly(benchmark::State& state)
{
    Production& production = TheProduction();
    if (!production.ok) {
        state.SkipWithError("no GL context or no build/production (build the production target first)");
        return;
    }
    double seconds = 0.0, processor = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = LoadProduction();
        manager->Start();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = ProcessorSeconds();
        for (int k = 0; k < kFrames; ++k) {
            manager->Frame(k == 0 ? 0.0f : kStepMs);
            test::SwapTestBuffers();
        }
        qgl.Finish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processor += ProcessorSeconds() - startCpu;
    }
    Report(state, seconds, processor, 0);
}

// Capture mode: each frame drawn on the window's back buffer, read back and
// written as the next screenshots/shotN.bmp.
void BM_CaptureBmp(benchmark::State& state)
{
    Production& production = TheProduction();
    if (!production.ok) {
        state.SkipWithError("no GL context or no build/production (build the production target first)");
        return;
    }
    double seconds = 0.0, processor = 0.0;
    uintmax_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = LoadProduction();
        const std::string folder = production.scratch + "/capture";
        fs::remove_all(folder);
        fs::create_directories(folder);
        // Screenshots go to "screenshots/" under the working directory.
        const fs::path data = fs::current_path();
        fs::current_path(folder);
        manager->Start();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = ProcessorSeconds();
        for (int k = 0; k < kFrames; ++k) {
            manager->Frame(k == 0 ? 0.0f : kStepMs);
            manager->Screenshot();
            test::SwapTestBuffers();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processor += ProcessorSeconds() - startCpu;
        state.PauseTiming();
        fs::current_path(data);
        bytes += BytesUnder(folder);
        fs::remove_all(folder);
        state.ResumeTiming();
    }
    Report(state, seconds, processor, bytes);
}

// The export: the same frames drawn into an off-screen frame, read back and
// encoded with the music into an .mp4, as varneth --export does it; the
// argument is the encode queue's depth (0: each frame encoded before the
// next is drawn).
void BM_ExportMp4(benchmark::State& state)
{
    Production& production = TheProduction();
    if (!production.ok) {
        state.SkipWithError("no GL context or no build/production (build the production target first)");
        return;
    }
    ExportSpan span;
    ExportSpan::FromSeconds(0.0, static_cast<double>(kFrames) / kFps, kFps, &span);
    double seconds = 0.0, processor = 0.0;
    uintmax_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = production.scratch + "/production.mp4";
        OffscreenFrame frame;
        if (!frame.Create(kWidth, kHeight)) {
            state.SkipWithError(frame.Error());
            return;
        }
        auto manager = LoadProduction();
        std::unique_ptr<FileReader> reader(gArchive->OpenFile(manager->GetMusic()->FileName()));
        MusicDecoder music;
        if (!music.Open(reader.get(), false)) {
            state.SkipWithError(music.Error());
            return;
        }
        music.Start(std::llround(manager->GetMusic()->StartOffset() * ExportSpan::kSampleRate / 1000.0));
        VideoSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.fps = kFps;
        VideoEncoder encoder;
        if (!encoder.Open(path.c_str(), settings)) {
            state.SkipWithError(encoder.Error());
            return;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double startCpu = ProcessorSeconds();
        const ExportResult result = ExportFrames(manager.get(), &frame, &encoder, &music, span, nullptr, nullptr,
                                                 static_cast<int>(state.range(0)));
        const bool finished = result == ExportResult::Done && encoder.Finish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        processor += ProcessorSeconds() - startCpu;
        state.PauseTiming();
        if (!finished) {
            state.SkipWithError(encoder.Error());
            return;
        }
        bytes += fs::file_size(path);
        fs::remove(path);
        manager.reset();
        state.ResumeTiming();
    }
    Report(state, seconds, processor, bytes);
}

BENCHMARK(BM_DrawOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CaptureBmp)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExportMp4)
    ->Arg(0)
    ->Arg(EncodeQueue::kDefaultDepth)
    ->ArgName("queue")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace
} // namespace varneth
