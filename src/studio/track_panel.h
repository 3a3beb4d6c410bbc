#pragma once
// TrackPanel: the studio's editor of the sync tracks (data/scripts/tracks.ini)
// that drive the engine's parameters over demo time. Drawn inside the
// studio's Dear ImGui frame; given the scene manager, which owns the tracks.
// The author picks a parameter among the targets the production has, keys
// its current value at the current demo time, drags keys in time and value
// in the curve view (times land on whole milliseconds), sets a key's
// interpolation, deletes keys and tracks, and saves: the whole file is
// written to a part file and renamed over the one the player read, so that
// --watch and a text editor see one complete file.

#include "scene/sync_tracks.h"

#include <string>
#include <vector>

namespace varneth {

class SceneManager;

class TrackPanel {
public:
    // The controls whose places the panel keeps from its last frame (for
    // tests that drive it with the mouse, and for the studio's help).
    enum class Control {
        Parameter,
        InsertKey,
        Step,
        Linear,
        Smooth,
        Ramp,
        DeleteKey,
        DeleteTrack,
        Save,
        Curve,
        Count
    };
    struct Rect {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        float CentreX() const { return (x0 + x1) * 0.5f; }
        float CentreY() const { return (y0 + y1) * 0.5f; }
    };
    static constexpr float kPickRadius = 7.0f;  // pixels from a key that pick it
    static constexpr float kCurveHeight = 0.2f;   // of the display's height

    // One frame of the panel. Edits change the scene manager's tracks at
    // once, so the next picture follows them.
    void Draw(SceneManager& scene);

    // The file Save writes (default: data/scripts/tracks.ini under the
    // working directory, the production's loose file).
    void SetFileName(const char* fileName) { fileName_ = fileName ? fileName : ""; }
    const std::string& FileName() const { return fileName_; }
    // Chooses the parameter (a target name) as the list does.
    void SelectTarget(const char* name);
    const std::string& SelectedTarget() const { return target_; }
    int SelectedKey() const { return key_; }
    // Edits since the last save.
    bool Unsaved() const { return unsaved_; }

    // Where a control was drawn last frame (screen pixels); empty when it
    // was not shown. Where the key of that index sits in the curve view.
    Rect ControlRect(Control control) const { return rects_[static_cast<int>(control)]; }
    bool KeyPosition(int key, float* x, float* y) const;

private:
    void DrawParameterList(SceneManager& scene);
    void DrawKeyControls(SceneManager& scene, int track);
    void DrawCurve(SceneManager& scene, int track);
    void Keep(Control control);
    // The view's mapping of time and value to the curve's pixels.
    float X(double seconds) const;
    float Y(float value) const;
    void FrameView(const SceneManager& scene, int track);

    std::string fileName_ = "data/scripts/tracks.ini";
    std::string target_;
    std::string status_;
    std::vector<std::string> names_;  // the targets offered, refreshed each frame
    int key_ = -1;
    bool dragging_ = false;
    float pressX_ = 0.0f, pressY_ = 0.0f;  // where the drag began
    TrackKey pressed_;                     // the dragged key as it was then
    bool unsaved_ = false;
    float span_ = 8.0f;  // seconds shown around the demo time; 0: all the keys
    // The view: seconds and values at the curve's edges, and its pixels.
    double t0_ = 0.0, t1_ = 1.0;
    float v0_ = 0.0f, v1_ = 1.0f;
    Rect curve_;
    Rect rects_[static_cast<int>(Control::Count)];
    std::vector<float> keyX_, keyY_;
};

} // namespace varneth
