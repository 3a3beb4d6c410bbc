#pragma once
// The rows the inspector panel lists, built from the scene manager's current
// scene as plain values: the scene's objects, each followed by its node tree
// depth first, and the cameras that can look at the scene. The panel draws
// them; tests read them. Names point into the objects' records and stay
// valid until the objects are reloaded. Positions are shown in the scene
// files' frame (y up, as the modelling package has them), not the engine's,
// whose x and y are negated.

#include <vector>

namespace varneth {

class SceneManager;

struct InspectorNodeRow {
    int entry = 0;          // place of the object in the current scene (0 the first)
    int object = -1;        // index in the scene manager's object table
    int node = -1;          // index in the object's node table; -1 on the object's own row
    int depth = 0;          // 0 the object, 1 its root nodes, 2 their children ...
    bool hasChildren = false;
    const char* name = "";
    float position[3] = {};  // world position of this frame's evaluation (files' frame)
    float visibility = 1.0f; // drawn when above 0
};

// The current scene's rows into rows (cleared first; its storage is kept, so
// that a panel drawing every frame does not allocate once it has grown).
// A node whose parent is missing or out of the table counts as a root; one
// caught in a loop of parents is not listed.
void BuildNodeRows(const SceneManager& scene, std::vector<InspectorNodeRow>* rows);

struct InspectorCameraRow {
    int index = -1;          // among the cameras of the scene's first object
    const char* name = "";
    bool looking = false;    // the picture's camera now
    float position[3] = {};  // the eye in the world (files' frame)
    float fieldOfView = 0;   // degrees
    float nearDistance = 0;
    float farDistance = 0;
};

// The cameras of the current scene's first object (the ones a scene looks
// through) into rows (cleared first).
void BuildCameraRows(const SceneManager& scene, std::vector<InspectorCameraRow>* rows);

// An engine-frame position (a world matrix's translation) in the files' frame.
void FileFramePosition(const float engine[3], float out[3]);

// "directional", "ambient", "point", "spot" or "unknown".
const char* LightKindName(int type);

} // namespace varneth
