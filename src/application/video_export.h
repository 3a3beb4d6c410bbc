#pragma once
// The player's export: instead of showing the production it renders it
// off-screen into a frame of any size and encodes it, with its music, into
// a video file (varneth --export OUT), or says which frames an export would
// cover (--print-span). The demo clock steps exactly 1/fps seconds a frame
// from demo time 0, as capture mode steps it 25 ms, however long a frame
// takes; frames before --from are run through quickly (SceneManager's
// Advance, the last second of them drawn) so that a late start shows what a
// whole run shows there. Ctrl-C stops cleanly and keeps the part done.
// With motion blur (--motion-blur S[:SHUTTER]) each frame is the average in
// linear light of S pictures drawn while a camera's shutter would be open.

#include "export/encode_queue.h"

#include <csignal>
#include <cstdint>

namespace varneth {

class CommandLine;
class MusicDecoder;
class OffscreenFrame;
class SceneManager;
struct EngineConfig;
class VideoEncoder;
class ExportProgress;
class FrameAccumulator;
struct ExportSpan;

constexpr int kExportPrerollSeconds = 1;  // drawn before the first frame, for effects that fade over frames
enum class ExportResult { Done, Stopped, Failed };

// Motion blur: the shutter opens at the frame's demo time T and stays open
// shutterDegrees / 360 of the frame time; the subFrames pictures are drawn
// at the middles of equal parts of that, each at its exact demo time, so a
// cut inside the shutter blends the two scenes in proportion to the time
// each was seen. Fewer than 2 sub-frames is no blur.
struct MotionBlur {
    static constexpr int kMinSubFrames = 2;
    static constexpr int kMaxSubFrames = 64;  // FrameAccumulator::kMaxPictures
    static constexpr double kDefaultShutter = 180.0;

    int subFrames = 0;
    double shutterDegrees = kDefaultShutter;  // above 0, at most 360

    bool On() const { return subFrames >= kMinSubFrames; }
    // Demo time (milliseconds) of sub-frame i of the frame at frameTime.
    double SubFrameTime(double frameTime, int fps, int i) const;
};

// Draws the frame that shows demo time frameTime at fps as blur asks and
// leaves the average of its sub-frames in pixels (BGRA, as the frame's
// ReadBGRA gives it; also the buffer each sub-frame is read through). Each
// sub-frame is read back while the next is drawn, and only the last is kept
// for the trail (SceneManager::SetTrailKeeps). False when a read fails.
bool DrawBlurredFrame(SceneManager* manager, OffscreenFrame* frame, FrameAccumulator* accumulator,
                      const MotionBlur& blur, double frameTime, int fps, uint8_t* pixels);

// Starts the manager and plays it from demo time 0, writing the frames of
// span (and their samples of music, or silence without it) to encoder.
// Frame k shows demo time k / fps exactly.
// Stops early once stopRequested (when given) answers non-zero. queueDepth
// frames wait for the encoder's worker thread while the next are drawn
// (EncodeQueue); 0 encodes each frame on this thread before the next is
// drawn. The file is the same either way. With blur on, every frame (those
// run through before the span too) is drawn as its sub-frames. Given
// everything, owning nothing.
ExportResult ExportFrames(SceneManager* manager, OffscreenFrame* frame, VideoEncoder* encoder, MusicDecoder* music,
                          const ExportSpan& span, ExportProgress* progress, int (*stopRequested)(),
                          int queueDepth = EncodeQueue::kDefaultDepth, const MotionBlur& blur = {});

// The whole --export or --print-span run after the command line was read:
// returns the process exit code (0 done, 1 failed, 128 + the signal when a
// stop signal ended it, as the shell reports a process the signal ended).
// The caller has installed ProcessSignals. With the setup menu on, its
// current choices are written into config first (nobody is there to click).
int RunExport(const CommandLine& commandLine, EngineConfig& config);

} // namespace varneth
