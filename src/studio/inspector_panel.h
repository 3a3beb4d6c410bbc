#pragma once
// InspectorPanel: the studio's view into the playing scene: its node tree,
// cameras, lights and materials, the frame-time graph and draw counters,
// and the log's errors and warnings as they happen. Drawn inside the
// studio's Dear ImGui frame; given the scene manager.

namespace varneth {

class SceneManager;

class InspectorPanel {
public:
    // One frame of the panel.
    void Draw(SceneManager& scene);
};

} // namespace varneth
