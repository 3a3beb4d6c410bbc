#include "scene/timeline.h"

#include "resources/services.h"

namespace varneth {

double Timeline::FrameTime(int64_t k, int fps)
{
    if (fps <= 0) return 0.0;
    // k x 1000 is a whole number: the one division rounds once, and lands
    // exactly on every whole millisecond a frame meets.
    return static_cast<double>(k) * 1000.0 / static_cast<double>(fps);
}

bool Timeline::AddSwitch(int scene, float seconds, float fadeOutSeconds, float fadeInSeconds)
{
    if (switchCount_ >= kMaxSwitches) {
        LogText(LogLevel::Error, "txt_TooManySceneSwitches", kMaxSwitches);
        return false;
    }
    if (scene < 0 || scene >= kMaxScenes) {
        LogText(LogLevel::Error, "txt_SceneIndexError", scene, "AddSceneSwitch");
        return false;
    }
    switches_[static_cast<size_t>(switchCount_++)] = {scene, seconds * 1000.0f, fadeOutSeconds, fadeInSeconds};
    return true;
}

void Timeline::ClearSwitches()
{
    switchCount_ = 0;
    highestScene_ = 0;
}

void Timeline::SetEnd(float seconds)
{
    // Milliseconds in single precision, as the switch times: 0.1 s is then
    // exactly 100 ms, the time a frame reaches.
    endTime_ = seconds >= 0.0f ? static_cast<double>(seconds * 1000.0f) : kNoEnd;
}

void Timeline::MoveTo(double time, double step)
{
    frameStep_ = step;
    demoTime_ = time > 0.0 ? time : 0.0;
    const ScenePlace place = SceneAtTime(switches_.data(), switchCount_, demoTime_, animspeed_);
    currentScene_ = place.scene;
    sceneTime_ = place.sceneTime;
}

void Timeline::Step(double step)
{
    if (paused_) {
        frameStep_ = 0.0;
        return;
    }
    MoveTo(demoTime_ + step, step);
}

void Timeline::AdvanceTo(double time)
{
    MoveTo(time, time - demoTime_);
}

void Timeline::Seek(double time)
{
    MoveTo(time, 0.0);
}

float Timeline::Fade() const
{
    return FadeOfRatio(FadeRatioAtTime(switches_.data(), switchCount_, demoTime_, animspeed_));
}

} // namespace varneth
