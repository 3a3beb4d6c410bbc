#pragma once
// The player's export: instead of showing the production it renders it
// off-screen into a frame of any size and encodes it, with its music, into
// a video file (varneth --export OUT), or says which frames an export would
// cover (--print-span). The demo clock steps exactly 1/fps seconds a frame
// from demo time 0, as capture mode steps it 25 ms, however long a frame
// takes; frames before --from are run through quickly (SceneManager's
// Advance, the last second of them drawn) so that a late start shows what a
// whole run shows there. Ctrl-C stops cleanly and keeps the part done.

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
struct ExportSpan;

constexpr int kExportPrerollSeconds = 1;  // drawn before the first frame, for effects that fade over frames
enum class ExportResult { Done, Stopped, Failed };

// Starts the manager and plays it from demo time 0, writing the frames of
// span (and their samples of music, or silence without it) to encoder.
// Frame k shows demo time k / fps exactly.
// Stops early once stopRequested (when given) answers non-zero. queueDepth
// frames wait for the encoder's worker thread while the next are drawn
// (EncodeQueue); 0 encodes each frame on this thread before the next is
// drawn. The file is the same either way. Given everything, owning nothing.
ExportResult ExportFrames(SceneManager* manager, OffscreenFrame* frame, VideoEncoder* encoder, MusicDecoder* music,
                          const ExportSpan& span, ExportProgress* progress, int (*stopRequested)(),
                          int queueDepth = EncodeQueue::kDefaultDepth);

// The whole --export or --print-span run after the command line was read:
// returns the process exit code (0 done, 1 failed, 128 + the signal when a
// stop signal ended it, as the shell reports a process the signal ended).
// The caller has installed ProcessSignals. With the setup menu on, its
// current choices are written into config first (nobody is there to click).
int RunExport(const CommandLine& commandLine, EngineConfig& config);

} // namespace varneth
