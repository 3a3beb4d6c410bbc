#pragma once
// TimelinePanel: the studio's transport bar and timeline. The bar: jump to
// the previous or next switch, step a frame, play and pause, the time (type
// one to seek), the speed, and the loop marks. The timeline below: the
// scenes as coloured spans from switch to switch with their fades, the
// music's waveform, the production's end, the loop and the play head.
// Pressing and dragging on it seeks; dragging a switch's handle (the spans'
// band) moves that switch: the timeline takes the new time at once, and on
// release the time is written into scene.ini in place (SceneScriptEdit).
// Drawn inside the studio's Dear ImGui frame; given the scene manager, the
// transport and the script's path (none owned).

#include "studio/music_waveform.h"

#include <string>

namespace varneth {

class SceneManager;
class Transport;

class TimelinePanel {
public:
    static constexpr float kHandlePixels = 6.0f;   // how near a switch a press grabs it
    static constexpr float kSnapSeconds = 0.01f;   // switch times move in these steps
    static constexpr int kStatusSize = 256;

    TimelinePanel(SceneManager* scene, Transport* transport, const char* scriptPath);

    // One frame of the panel's contents (inside a window the studio opened).
    void Draw();

    // The timeline's span in milliseconds (0 to the end, or past the last
    // switch and the music when there is no end).
    double SpanMs() const;
    // Moves switch index to seconds in the scene manager's timeline (the
    // table's order stays). False when there is no such switch.
    bool MoveSwitch(int index, float seconds);
    // Writes switch index's time, moved from fromSeconds, into the script.
    bool SaveSwitch(int index, float fromSeconds);
    const char* Status() const { return status_; }
    // Where the timeline was drawn last (window pixels).
    struct Area {
        float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    };
    Area LastArea() const { return area_; }

private:
    void DrawBar();
    void DrawTimeline();
    void FollowMusicFile();

    SceneManager* scene_;
    Transport* transport_;
    std::string scriptPath_;
    MusicWaveform waveform_;
    std::string waveformSource_;  // the music file the waveform was made from
    float typedSeconds_ = 0.0f;
    bool typing_ = false;         // the time field has the keyboard
    int dragSwitch_ = -1;         // the switch being dragged, or -1
    float dragFrom_ = 0.0f;       // its time before the drag (seconds)
    bool seeking_ = false;        // a press on the timeline drags the play head
    char status_[kStatusSize] = {};
    Area area_;
};

} // namespace varneth
