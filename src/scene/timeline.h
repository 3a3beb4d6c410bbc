#pragma once
// Timeline: the demo clock and what hangs on it: the table of scene
// switches, the current and next scene with the scene time, the veil's fade
// and the production's end. The scene and its time are read from the switch
// table at the clock's time (SceneAtTime), never carried from frame to
// frame, so every way of reaching a moment (playing at any frame rate, an
// export's frame k at k x 1000 / N ms, a jump, a rewind) shows the same
// thing there. Given the animation speed; knows nothing of objects, input or
// drawing. Capacity: kMaxSwitches switches; an over-full table logs and
// refuses.

#include "scene/scene_switch.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace varneth {

class Timeline {
public:
    static constexpr int kMaxSwitches = 64;
    static constexpr int kMaxScenes = 32;
    static constexpr double kNoEnd = -1.0;

    // Frame k of a sequence at fps frames per second shows this demo time
    // (milliseconds), computed from k alone so that no rounding accumulates.
    static double FrameTime(int64_t k, int fps);

    // The script's side. Times in seconds, as scene.ini gives them.
    bool AddSwitch(int scene, float seconds, float fadeOutSeconds, float fadeInSeconds);
    void ClearSwitches();
    int SwitchCount() const { return switchCount_; }
    const SceneSwitch& Switch(int i) const { return switches_[static_cast<size_t>(i)]; }
    const SceneSwitch* Switches() const { return switches_.data(); }
    // A negative time means no end: the demo plays until it is stopped.
    void SetEnd(float seconds);
    bool HasEnd() const { return endTime_ >= 0.0; }
    double EndTime() const { return endTime_; }  // milliseconds, or kNoEnd
    // The highest scene index the scenes use: the next scene after it is itself.
    void SetHighestScene(int scene) { highestScene_ = scene; }
    int HighestScene() const { return highestScene_; }
    // The clock's scale against the switch times (animation frames per second).
    void SetAnimSpeed(float animspeed) { animspeed_ = animspeed; }

    // The clock. Every move re-reads the scene from the switch table and
    // keeps the clock at 0 or later.
    // Moves by a signed step (the player's measured frame time, sped up or
    // reversed); a paused timeline records the step but stays where it is.
    void Step(double step);
    // Moves to a time (an export's frame time), the step being the distance.
    void AdvanceTo(double time);
    // Jumps to a time with no step (start, reload, a tool's seek).
    void Seek(double time);
    // Time, scene and step back to 0 (the restart key).
    void Restart() { Seek(0.0); }
    void SetPaused(bool paused) { paused_ = paused; }
    bool Paused() const { return paused_; }

    double DemoTime() const { return demoTime_; }    // milliseconds
    double SceneTime() const { return sceneTime_; }  // milliseconds since the current scene began
    double FrameStep() const { return frameStep_; }  // signed milliseconds of the last move
    int CurrentScene() const { return currentScene_; }
    int NextScene() const { return currentScene_ < highestScene_ ? currentScene_ + 1 : currentScene_; }
    // The veil's fade value at the clock's time: 0 at a switch, 1 away from them.
    float Fade() const;
    bool ReachedEnd() const { return HasEnd() && demoTime_ >= endTime_; }

private:
    void MoveTo(double time, double step);

    std::array<SceneSwitch, kMaxSwitches> switches_ = {};
    int32_t switchCount_ = 0;
    int32_t highestScene_ = 0;
    float animspeed_ = 25.0f;
    double endTime_ = kNoEnd;
    double demoTime_ = 0.0;
    double sceneTime_ = 0.0;
    double frameStep_ = 0.0;
    int32_t currentScene_ = 0;
    bool paused_ = false;
};

} // namespace varneth
