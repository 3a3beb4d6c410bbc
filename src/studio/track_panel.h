#pragma once
// TrackPanel: the studio's editor of the sync tracks (data/scripts/tracks.ini)
// that drive the engine's parameters over demo time. Drawn inside the
// studio's Dear ImGui frame; given the scene manager, which owns the tracks.

namespace varneth {

class SceneManager;

class TrackPanel {
public:
    // One frame of the panel. Edits change the scene manager's tracks at
    // once, so the next picture follows them.
    void Draw(SceneManager& scene);
};

} // namespace varneth
