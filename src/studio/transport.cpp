#include "studio/transport.h"

#include "platform/music.h"
#include "scene/scene_manager.h"

#include <algorithm>
#include <cmath>

namespace varneth {

void Transport::SetPaused(bool paused)
{
    paused_ = paused;
    if (scene_) scene_->GetTimeline().SetPaused(paused);
}

void Transport::Seek(double demoTime, bool quick)
{
    seekTo_ = demoTime > 0.0 ? demoTime : 0.0;
    quickSeek_ = quick;
    seekPending_ = true;
    stepFrames_ = 0;
}

void Transport::Step(int frames)
{
    SetPaused(true);
    // Back is a seek (the frames before are replayed); on is the next
    // capture frame drawn from where the clock stands.
    if (seekPending_ || frames < 0) {
        Seek(Time() + frames * kFrameMs);
        return;
    }
    stepFrames_ += frames;
}

double Transport::Time() const
{
    if (seekPending_) return seekTo_;
    const double now = scene_ ? scene_->GetTimeline().DemoTime() : 0.0;
    return std::max(0.0, now + stepFrames_ * kFrameMs);
}

void Transport::JumpToSwitch(int direction)
{
    if (!scene_) return;
    const Timeline& timeline = scene_->GetTimeline();
    const double now = Time();
    // Half a millisecond either way counts as standing on a switch.
    constexpr double kSame = 0.5;
    bool found = false;
    double best = 0.0;
    for (int i = 0; i < timeline.SwitchCount(); ++i) {
        const double at = timeline.Switch(i).time;
        const bool ahead = direction > 0 ? at > now + kSame : at < now - kSame;
        if (!ahead) continue;
        if (!found || (direction > 0 ? at < best : at > best)) best = at;
        found = true;
    }
    if (found) Seek(best);
}

void Transport::SetLoop(double start, double end)
{
    looping_ = end > start;
    loopStart_ = std::max(0.0, start);
    loopEnd_ = end;
}

void Transport::SetSpeed(float speed)
{
    speed_ = std::clamp(speed, kMinSpeed, kMaxSpeed);
}

void Transport::Frame(float frameTime)
{
    if (!scene_) return;
    Timeline& timeline = scene_->GetTimeline();
    timeline.SetPaused(paused_);
    // Playing into the loop's end goes back to its start instead.
    // (A loop past the production's end wraps at the end.)
    const double loopEnd = timeline.HasEnd() ? std::min(loopEnd_, timeline.EndTime()) : loopEnd_;
    if (!seekPending_ && !paused_ && looping_ && timeline.DemoTime() + frameTime * speed_ >= loopEnd) Seek(loopStart_);
    if (seekPending_) {
        seekPending_ = false;
        if (quickSeek_) {
            // As --start: the clock jumps, and the frame is drawn with no step.
            timeline.Seek(seekTo_);
            scene_->FrameAt(seekTo_);
        } else {
            Replay(seekTo_);
        }
        if (Music* music = scene_->GetMusic()) music->Seek(scene_->DemoTime());
    } else if (stepFrames_ != 0) {
        // As a capture's frames: the clock moves by whole frame steps.
        const double to = std::max(0.0, timeline.DemoTime() + stepFrames_ * kFrameMs);
        stepFrames_ = 0;
        scene_->FrameAt(to);
        if (Music* music = scene_->GetMusic()) music->Seek(scene_->DemoTime());
    } else {
        // Paused, the timeline records the step and stays where it is.
        scene_->Frame(frameTime * speed_);
    }
    // Played into the production's end, the studio holds there (the player
    // alone would end).
    if (!paused_ && timeline.ReachedEnd()) SetPaused(true);
    FollowMusic();
}

void Transport::Replay(double demoTime)
{
    Timeline& timeline = scene_->GetTimeline();
    // From one capture frame before the scene's start (or the settling time
    // before the moment), on the captures' grid of frames.
    timeline.Seek(demoTime);
    const double sceneStart = demoTime - timeline.SceneTime();
    double from = std::max({0.0, sceneStart - kFrameMs, demoTime - kSettleMs});
    from = std::floor(from / kFrameMs) * kFrameMs;
    timeline.Seek(from);
    for (double t = from; t < demoTime - kFrameMs * 0.5; t += kFrameMs) {
        if (t < demoTime - kDrawnMs) scene_->AdvanceTo(t);
        else scene_->FrameAt(t);
    }
    scene_->FrameAt(demoTime);
}

void Transport::FollowMusic()
{
    Music* music = scene_->GetMusic();
    if (!music) return;
    const bool hold = paused_ || speed_ != 1.0f;
    if (music->Paused() == hold) return;
    // Going on from where the clock is, which may have moved meanwhile.
    if (!hold) music->Seek(scene_->DemoTime());
    music->SetPaused(hold);
}

} // namespace varneth
