#pragma once
// Transport: the studio's hold on the demo clock. Plays (at 0.25x to 2x),
// pauses, steps one capture frame back or forth, seeks, jumps to the
// previous or next scene switch and loops between two marks; each frame it
// moves the scene manager's timeline as asked and has the scene drawn. A
// seek replays the capture frames before its time as an export runs the
// frames before its first one: from the scene's start (where the sparks
// start afresh) or kSettleMs before, animated only, then the last kDrawnMs
// drawn (the flares fade in over drawn frames, the trail blends them); a step
// forward is a capture's next frame; so the picture after either is the one
// a capture shows at that time. A quick seek (a drag of the play head, which
// asks for one every frame) only jumps and draws. The
// music follows: it is moved with every seek and held while paused or
// played at another speed than 1x (it cannot play faster or slower).
// Playing into the production's end pauses there.
// Given the scene manager (not owned).

namespace varneth {

class SceneManager;

class Transport {
public:
    static constexpr double kFrameMs = 25.0;  // one step: a capture's frame (40 frames a second)
    static constexpr float kMinSpeed = 0.25f;
    static constexpr float kMaxSpeed = 2.0f;
    // The longest a seek replays: the effects that carry over from frame
    // to frame (sparks, the trail, a camera's lens) are settled by then.
    static constexpr double kSettleMs = 2000.0;
    static constexpr double kDrawnMs = 1000.0;  // as an export draws before its first frame

    explicit Transport(SceneManager* scene) : scene_(scene) {}

    // One frame of wall time frameTime (milliseconds): the clock moves as
    // the transport says and the scene is drawn. Playing, the player's own
    // keys (rewind, restart, cameras, console) work as without the studio.
    void Frame(float frameTime);

    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    void TogglePause() { SetPaused(!paused_); }
    // Shown at the next frame; the clock stays at 0 or later. quick: no
    // replay (the picture may differ from a capture's where effects carry
    // over from earlier frames).
    void Seek(double demoTime, bool quick = false);
    // Pauses and moves by frames capture frames (negative: back).
    void Step(int frames);
    // The switch before (direction < 0) or after the clock; at the first or
    // last one, stays.
    void JumpToSwitch(int direction);
    // Playing past end goes back to start (milliseconds); end <= start: off.
    void SetLoop(double start, double end);
    void ClearLoop() { looping_ = false; }
    bool Looping() const { return looping_; }
    double LoopStart() const { return loopStart_; }
    double LoopEnd() const { return loopEnd_; }
    void SetSpeed(float speed);
    float Speed() const { return speed_; }

    // The clock's time after the last frame, or the time a pending seek goes to.
    double Time() const;
    bool SeekPending() const { return seekPending_; }

private:
    void FollowMusic();
    void Replay(double demoTime);

    SceneManager* scene_;
    bool paused_ = false;
    bool seekPending_ = false;
    bool quickSeek_ = false;
    double seekTo_ = 0.0;
    int stepFrames_ = 0;
    bool looping_ = false;
    double loopStart_ = 0.0;
    double loopEnd_ = 0.0;
    float speed_ = 1.0f;
};

} // namespace varneth
