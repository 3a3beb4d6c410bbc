#pragma once
// InspectorPanel: the studio's view into the playing scene: its node tree,
// cameras (the production's, or a free camera that leaves them alone),
// lights and materials, the frame-time graph and draw counters, and the
// log's errors and warnings as they happen. Drawn inside the studio's Dear
// ImGui frame; given the scene manager, whose camera choice it sets.
// Capacities: the log lines are the log's own kept ones
// (ErrorLog::kRecentCapacity); InspectorFrameTimes::kCapacity frame times;
// the places of kMaxCameraBoxes camera choices are remembered.

#include "resources/error_log.h"
#include "studio/inspector_frame_times.h"
#include "studio/inspector_rows.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class SceneManager;

class InspectorPanel {
public:
    // The panel's camera choices: the free camera, the scene's own choice,
    // then the cameras of the scene's first object by index (0, 1, ...).
    static constexpr int kFreeCamera = -2;
    static constexpr int kDefaultCamera = -1;
    static constexpr int kMaxCameraBoxes = 16;
    static constexpr float kTurnPerPixel = 0.25f;  // degrees of the free camera per pixel of mouse drag
    static constexpr float kFlySpeed = 2.0f;       // world units per wheel notch, at first

    // A rectangle of the overlay in pixels; empty when not drawn.
    struct Box {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool Empty() const { return !(x1 > x0 && y1 > y0); }
    };

    InspectorPanel();

    // One frame of the panel: the frame time of ImGui's clock (the time
    // between overlay frames) goes into the graph, the choices made change
    // the scene manager's camera at once, and with the free camera a
    // right-drag over the picture (where the overlay does not want the
    // mouse) turns it and the wheel moves it ahead and back.
    void Draw(SceneManager& scene);

    const InspectorFrameTimes& FrameTimes() const { return frameTimes_; }
    // The rows of the node tree and the cameras as last drawn.
    const std::vector<InspectorNodeRow>& NodeRows() const { return nodeRows_; }
    const std::vector<InspectorCameraRow>& CameraRows() const { return cameraRows_; }
    // Where a camera choice's button was drawn in the last frame.
    Box CameraChoiceBox(int choice) const;
    // The log lines shown (oldest first) and the log's count of warnings and
    // errors when they were copied: lines shown plus dropped.
    int LogLineCount() const { return logCount_; }
    const LogRecord& LogLine(int i) const { return logLines_[static_cast<size_t>(i)]; }
    uint64_t LogTotal() const { return logTotal_; }

private:
    void DrawCameras(SceneManager& scene);
    void DrawFreeCamera(SceneManager& scene);
    void DrawNodeTree();
    void DrawLights(const SceneManager& scene);
    void DrawMaterials(const SceneManager& scene);
    void DrawFrameTimes(const SceneManager& scene);
    void DrawLog();
    void ChooseCamera(SceneManager& scene, int choice);
    void CopyLog();
    void SteerWithMouse(SceneManager& scene);

    InspectorFrameTimes frameTimes_;
    std::vector<InspectorNodeRow> nodeRows_;
    std::vector<InspectorCameraRow> cameraRows_;
    Box cameraBoxes_[kMaxCameraBoxes + 2];
    float flySpeed_ = kFlySpeed;
    std::unique_ptr<LogRecord[]> logLines_;
    int logCount_ = 0;
    uint64_t logTotal_ = 0;
};

} // namespace varneth
