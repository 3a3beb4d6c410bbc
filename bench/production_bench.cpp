// The whole sample production, frame by frame, as the headless player draws
// it: 800 x 600 on the off-screen context, 25 ms of demo time a frame, from
// the built build/production archive. Reports the average frame time, first
// with glibc's heap defaults, then with the trim and mmap thresholds the
// player sets at start-up (the order matters: once raised they stay raised).
//
//   build/bench/production_bench
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "scene/scene_script.h"
#include "platform/gl_api.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/services.h"
#include "resources/text_table.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

namespace varneth {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr float kStepMs = 25.0f;
constexpr int kFrames = 2720;  // 68 s: every scene and the closing fade

bool EnterProduction()
{
    static bool entered = chdir(VARNETH_BINARY_DIR "/production") == 0;
    return entered;
}

void PlayProduction(benchmark::State& state, bool keepHeap)
{
    if (!EnterProduction()) {
        state.SkipWithError("build/production is missing: build the production target first");
        return;
    }
    if (!test::EnsureGLContext({kWidth, kHeight, 24, 8})) {
        state.SkipWithError("no GL context");
        return;
    }
    if (keepHeap) {
        mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    }
    ErrorLog log("", false, false);
    gErrorLog = &log;
    Archive archive;
    gArchive = &archive;
    archive.OpenArchive("invitation.far", "bramwick!");
    TextTable texts;
    texts.Load("data/languages/language_eng.txt");
    gTextTable = &texts;
    SetConfigDefaults(&gConfig);
    ApplyEngineScript(&gConfig, "data/scripts/engine.ini");
    gConfig.screenWidth = kWidth;
    gConfig.screenHeight = kHeight;

    double seconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = std::make_unique<SceneManager>(nullptr, nullptr, kWidth, kHeight, 8);
        LoadScenes(manager.get(), nullptr);
        manager->Start();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            manager->Frame(kStepMs);
            test::SwapTestBuffers();
        }
        qgl.Finish();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
    const double frames = static_cast<double>(kFrames) * static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = seconds * 1000.0 / frames;
    state.counters["frames_per_second"] = frames / seconds;
    gTextTable = nullptr;
    gArchive = nullptr;
    gErrorLog = nullptr;
}

void BM_WholeProductionDefaultHeap(benchmark::State& state) { PlayProduction(state, false); }
void BM_WholeProductionKeptHeap(benchmark::State& state) { PlayProduction(state, true); }

// Registered in this order on purpose: the default-heap run must come first.
BENCHMARK(BM_WholeProductionDefaultHeap)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_WholeProductionKeptHeap)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace varneth
