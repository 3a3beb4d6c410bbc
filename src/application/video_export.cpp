#include "application/video_export.h"

#include "application/command_line.h"
#include "application/main_loop.h"
#include "config/engine_config.h"
#include "export/encode_queue.h"
#include "export/export_progress.h"
#include "export/export_span.h"
#include "export/frame_accumulator.h"
#include "export/music_decoder.h"
#include "export/video_encoder.h"
#include "platform/app_window.h"
#include "platform/gl_device.h"
#include "platform/music.h"
#include "platform/process_signals.h"
#include "render/offscreen_frame.h"
#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace varneth {

namespace {

constexpr const char* kWindowName = "Varneth-Export";
// The context needs a window of its own; the pictures go to the frame.
constexpr int kContextWindowSize = 64;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frame k of an export with motion blur: before drawFrom its sub-frames
// only move the clock, up to the span they are drawn and not kept, and in
// the span their average goes to the queue. Sparks and the trail so see
// the same steps wherever the span starts.
template <typename HandOver>
bool ExportBlurredFrame(SceneManager* manager, OffscreenFrame* frame, FrameAccumulator* accumulator,
                        const MotionBlur& blur, int64_t k, const ExportSpan& span, int64_t drawFrom,
                        EncodeQueue& queue, const HandOver& handOver)
{
    const double time = Timeline::FrameTime(k, span.fps);
    if (k < span.firstFrame) {
        for (int i = 0; i < blur.subFrames; ++i) {
            const double subTime = blur.SubFrameTime(time, span.fps, i);
            manager->SetTrailKeeps(i == blur.subFrames - 1);
            if (k < drawFrom) {
                manager->AdvanceTo(subTime);
            } else {
                manager->FrameAt(subTime);
            }
        }
        return true;
    }
    EncodeQueue::Slot* slot = queue.Acquire();
    return slot && DrawBlurredFrame(manager, frame, accumulator, blur, time, span.fps, slot->pixels) &&
           handOver(k, slot);
}

MotionBlur BlurOf(const CommandLine& commandLine)
{
    MotionBlur blur;
    blur.subFrames = commandLine.blurSubFrames;
    blur.shutterDegrees = commandLine.blurShutter;
    return blur;
}

// The music of the production as the export hears it: the file of its
// AddMusic line, decoded through the archive like the player reads it.
struct ExportMusic {
    std::unique_ptr<FileReader> reader;
    MusicDecoder decoder;
    bool ok = false;
    char warning[256] = {};     // why the sound is silent, said once the export goes ahead
    double startSeconds = 0.0;  // music time at demo time 0
    double length = -1.0;       // seconds of demo time the music lasts; below 0 unknown
};

void OpenMusic(const SceneManager& manager, ExportMusic* music)
{
    const Music* source = manager.GetMusic();
    if (!source || !source->FileName()[0]) {
        snprintf(music->warning, sizeof music->warning, "the production has no music; the video's sound is silent");
        return;
    }
    music->startSeconds = static_cast<double>(source->StartOffset()) / 1000.0;
    music->reader = gArchive ? gArchive->OpenFile(source->FileName()) : nullptr;
    music->ok = music->reader && music->decoder.Open(music->reader.get(), source->Loops());
    if (!music->ok) {
        snprintf(music->warning, sizeof music->warning, "cannot decode the music %.128s; the video's sound is silent",
                 source->FileName());
        return;
    }
    if (music->decoder.Duration() >= 0.0 && !source->Loops())
        music->length = music->decoder.Duration() - music->startSeconds;
}

// --from..--to, else to the production's end, else to the end of its music.
bool ChooseSpan(const CommandLine& commandLine, const SceneManager& manager, const ExportMusic& music,
                ExportSpan* span)
{
    double to = commandLine.to;
    if (to < 0.0 && manager.HasEnd()) to = static_cast<double>(manager.EndTime()) / 1000.0;
    if (to < 0.0 && music.length > 0.0) to = music.length;
    if (to < 0.0) {
        fprintf(stderr, "varneth: the production has no end (SetEnd in scene.ini) and no music to take one from: "
                        "give --to SECONDS\n");
        return false;
    }
    if (!ExportSpan::FromSeconds(commandLine.from, to, commandLine.fps, span)) {
        fprintf(stderr, "varneth: nothing to export from %.3f s to %.3f s at %d frames per second\n",
                commandLine.from, to, commandLine.fps);
        return false;
    }
    return true;
}

int PrintSpan(const CommandLine& commandLine, EngineConfig& config)
{
    // The scripts only: objects and terrain are not loaded, no GL is needed.
    SceneManager manager(nullptr, nullptr, config.screenWidth, config.screenHeight, config.stencilBits,
                         false, &config);
    manager.SetLoading(false);
    ApplySceneScript(&manager, "data/scripts/scene.ini");
    ExportMusic music;
    OpenMusic(manager, &music);
    ExportSpan span;
    if (!ChooseSpan(commandLine, manager, music, &span)) return 1;
    printf("%" PRId64 " %" PRId64 " %d\n", span.firstFrame, span.endFrame, span.fps);
    return 0;
}

// The frame the export draws into: plain, or anti-aliased as --aa and
// --aa-mode ask (with a line saying how, and a warning where the driver
// made it otherwise).
bool CreateFrame(const CommandLine& commandLine, int width, int height, OffscreenFrame* frame)
{
    const bool made = commandLine.antialias <= 1
                          ? frame->Create(width, height)
                          : frame->CreateAntialiased(width, height, commandLine.antialias,
                                                     commandLine.supersample ? AntialiasMode::Supersample
                                                                             : AntialiasMode::Multisample);
    if (!made) {
        fprintf(stderr, "varneth: %s\n", frame->Error());
        return false;
    }
    if (commandLine.antialias <= 1) return true;
    if (frame->Warning()[0]) fprintf(stderr, "varneth: warning: %s\n", frame->Warning());
    if (frame->Multisampled()) {
        fprintf(stderr, "varneth: anti-aliasing: %d samples a pixel, multisampled\n", frame->Samples());
    } else {
        fprintf(stderr, "varneth: anti-aliasing: %d samples a pixel, drawn %dx%d and filtered down\n",
                frame->Samples(), frame->DrawWidth(), frame->DrawHeight());
    }
    return true;
}

// The export proper, with SDL started.
int Export(const CommandLine& commandLine, EngineConfig& config)
{
    // The context first: with the setup menu on, its current choices (what
    // the configuration preselects) are the export's settings, as in a
    // headless run; nobody is there to click.
    GLDevice::RequestPixelFormat(config.colorBits, config.depthBits, config.stencilBits);
    AppWindow window(kWindowName, 0, 0, kContextWindowSize, kContextWindowSize, false, false);
    std::unique_ptr<GLDevice> device;
    if (window.Handle()) {
        device.reset(new (std::nothrow) GLDevice(window.Handle(), kContextWindowSize, kContextWindowSize,
                                                 config.colorBits, config.depthBits, config.stencilBits, false,
                                                 false));
    }
    if (!device || !device->HasContext()) {
        fprintf(stderr, "varneth: cannot make an OpenGL context to render with: %s\n", SDL_GetError());
        return 1;
    }
    if (config.setupMenu != 0) {
        PlayerDisplay context;
        context.window = &window;
        context.device = device.get();
        bool scriptFound = false;
        RunSetupMenu(context, &config, &scriptFound, false);
        if (!scriptFound) return 1;  // logged by the reader
    }
    const int width = commandLine.exportWidth > 0 ? commandLine.exportWidth : config.screenWidth;
    const int height = commandLine.exportHeight > 0 ? commandLine.exportHeight : config.screenHeight;
    // The file is checked and created before anything is loaded, so that a
    // wrong name or a directory that cannot be written fails at once.
    VideoSettings settings;
    settings.width = width;
    settings.height = height;
    settings.fps = commandLine.fps;
    settings.crf = commandLine.crf;
    settings.firstFrame = std::llround(commandLine.from * commandLine.fps);
    VideoEncoder encoder;
    // The encoder's failures are logged as errors, which reach stderr.
    if (!encoder.Open(commandLine.exportPath, settings)) {
        return 1;
    }

    OffscreenFrame frame;
    if (!CreateFrame(commandLine, width, height, &frame)) return 1;
    // Supersampled, the scene draws the larger frame.
    SceneManager manager(device.get(), nullptr, frame.DrawWidth(), frame.DrawHeight(), config.stencilBits, true,
                         &config);
    if (!LoadScenes(&manager, "")) return 1;  // logged by the reader

    ExportMusic music;
    OpenMusic(manager, &music);
    ExportSpan span;
    if (!ChooseSpan(commandLine, manager, music, &span)) return 1;
    if (music.warning[0]) fprintf(stderr, "varneth: warning: %s\n", music.warning);
    if (music.ok)
        music.decoder.Start(std::llround(music.startSeconds * ExportSpan::kSampleRate) +
                            ExportSpan::SampleOfFrame(span.firstFrame, span.fps));

    if (span.firstFrame > 0)
        fprintf(stderr, "varneth: running the demo up to frame %" PRId64 " first\n", span.firstFrame);
    ExportProgress progress(stderr, isatty(STDERR_FILENO) != 0, span.FrameCount(), span.fps);
    // VARNETH_EXPORT_SERIAL (set, not "0") encodes each frame before the
    // next is drawn, as exports did before the queue; the tests compare both.
    const char* serial = getenv("VARNETH_EXPORT_SERIAL");
    const int queueDepth = serial && serial[0] && strcmp(serial, "0") != 0 ? 0 : EncodeQueue::kDefaultDepth;
    const ExportResult result = ExportFrames(&manager, &frame, &encoder, music.ok ? &music.decoder : nullptr, span,
                                             &progress, &ProcessSignals::StopRequested, queueDepth,
                                             BlurOf(commandLine));

    if (result == ExportResult::Failed) {
        return 1;
    }
    if (result == ExportResult::Stopped) {
        if (encoder.FramesWritten() == 0) {
            fprintf(stderr, "varneth: export stopped before its first frame; nothing was kept\n");
            return 128 + ProcessSignals::StopRequested();
        }
        if (!encoder.Stop()) {
                return 1;
        }
        fprintf(stderr, "varneth: export stopped after %" PRId64 " of %" PRId64 " frames; that part is in %s\n",
                encoder.FramesWritten(), span.FrameCount(), encoder.PartialPath());
        return 128 + ProcessSignals::StopRequested();
    }
    if (!encoder.Finish()) {
        return 1;
    }
    fprintf(stderr, "varneth: wrote %s: %" PRId64 " frames of %dx%d at %d per second (%.3f s)\n", encoder.Path(),
            encoder.FramesWritten(), width, height, span.fps, static_cast<double>(span.FrameCount()) / span.fps);
    return 0;
}

} // namespace

double MotionBlur::SubFrameTime(double frameTime, int fps, int i) const
{
    const double open = shutterDegrees / 360.0 * 1000.0 / fps;
    return frameTime + open * (static_cast<double>(i) + 0.5) / subFrames;
}

bool DrawBlurredFrame(SceneManager* manager, OffscreenFrame* frame, FrameAccumulator* accumulator,
                      const MotionBlur& blur, double frameTime, int fps, uint8_t* pixels)
{
    accumulator->Clear();
    for (int i = 0; i < blur.subFrames; ++i) {
        manager->SetTrailKeeps(i == blur.subFrames - 1);
        manager->FrameAt(blur.SubFrameTime(frameTime, fps, i));
        if (!frame->StartRead()) return false;
        if (i > 0 && !(frame->FinishRead(pixels) && accumulator->Add(pixels))) return false;
    }
    return frame->FinishRead(pixels) && accumulator->Add(pixels) && accumulator->Resolve(pixels);
}

ExportResult ExportFrames(SceneManager* manager, OffscreenFrame* frame, VideoEncoder* encoder, MusicDecoder* music,
                          const ExportSpan& span, ExportProgress* progress, int (*stopRequested)(), int queueDepth,
                          const MotionBlur& blur)
{
    if (!manager || !frame || !encoder) return ExportResult::Failed;
    // The longest frame's samples: rates that do not divide 48 kHz round up.
    const int maxSamples = ExportSpan::kSampleRate / span.fps + 1;
    // Conversion and encoding run on the queue's worker while the next
    // frames are drawn; depth 0 encodes each frame before drawing the next.
    EncodeQueue queue;
    if (!queue.Start(encoder, frame->Width(), frame->Height(), maxSamples, queueDepth)) return ExportResult::Failed;
    const bool serial = queueDepth == 0;
    FrameAccumulator accumulator;
    if (blur.On() && !accumulator.Start(frame->Width(), frame->Height())) return ExportResult::Failed;
    // Frame k's sound joins its picture in the queue, in frame order.
    auto handOver = [&](int64_t k, EncodeQueue::Slot* slot) {
        const int count =
            static_cast<int>(ExportSpan::SampleOfFrame(k + 1, span.fps) - ExportSpan::SampleOfFrame(k, span.fps));
        if (music) {
            music->Read(slot->sound, count);
        } else {
            std::fill(slot->sound, slot->sound + count * 2, 0.0f);
        }
        slot->samples = count;
        return queue.Submit(slot);
    };
    // Pipelined, a frame's picture is read back while the next one is
    // drawn: the frame whose read is started and not yet handed over.
    int64_t pending = -1;
    auto start = std::chrono::steady_clock::now();  // of the first frame written, for the speed
    manager->Start();
    // Frame 0 shows demo time 0, as the main loop's first frame does.
    const int64_t drawFrom = std::max<int64_t>(0, span.firstFrame - static_cast<int64_t>(span.fps) * kExportPrerollSeconds);
    ExportResult result = ExportResult::Done;
    for (int64_t k = 0; k < span.endFrame && result == ExportResult::Done; ++k) {
        if (stopRequested && stopRequested()) {
            result = ExportResult::Stopped;
            break;
        }
        // Frame k shows demo time k / fps exactly, computed from k alone: a
        // step added up frame by frame would drift off the switch times.
        const double time = Timeline::FrameTime(k, span.fps);
        if (blur.On()) {
            if (k == span.firstFrame) start = std::chrono::steady_clock::now();
            if (!ExportBlurredFrame(manager, frame, &accumulator, blur, k, span, drawFrom, queue, handOver))
                result = ExportResult::Failed;
            if (progress && k >= span.firstFrame) progress->Update(queue.FramesWritten(), SecondsSince(start));
            continue;
        }
        if (k < drawFrom) {
            manager->AdvanceTo(time);
            continue;
        }
        manager->FrameAt(time);
        if (k < span.firstFrame) continue;
        if (k == span.firstFrame) start = std::chrono::steady_clock::now();
        if (serial) {
            EncodeQueue::Slot* slot = queue.Acquire();
            if (slot) frame->ReadBGRA(slot->pixels);
            if (!slot || !handOver(k, slot)) result = ExportResult::Failed;
        } else {
            frame->StartRead();
            if (pending >= 0) {
                EncodeQueue::Slot* slot = queue.Acquire();
                if (!slot || !frame->FinishRead(slot->pixels) || !handOver(pending, slot))
                    result = ExportResult::Failed;
            }
            pending = k;
        }
        if (progress) progress->Update(queue.FramesWritten(), SecondsSince(start));
    }
    // The last frame drawn is written on a stop too, as it would have been
    // before the stop was seen.
    if (pending >= 0 && result != ExportResult::Failed) {
        EncodeQueue::Slot* slot = queue.Acquire();
        if (!slot || !frame->FinishRead(slot->pixels) || !handOver(pending, slot)) result = ExportResult::Failed;
    }
    if (!queue.Finish()) result = ExportResult::Failed;
    if (progress) progress->Finish(encoder->FramesWritten(), SecondsSince(start));
    return result;
}

int RunExport(const CommandLine& commandLine, EngineConfig& config)
{
    // No window, no display and no sound: the pictures go to a frame in
    // memory and the music is read from its file.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (commandLine.printSpan) return PrintSpan(commandLine, config);

    // Ctrl-C (or a polite kill) finishes the file so far, through the
    // signals the caller answers; a write past a file-size limit fails like
    // a full disk instead of killing the process.
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "varneth: cannot start the video system: %s\n", SDL_GetError());
        return 1;
    }
    const int code = Export(commandLine, config);
    SDL_Quit();
    return code;
}

} // namespace varneth
