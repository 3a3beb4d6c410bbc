#pragma once
// Viewer defaults: what viewer mode adds to the one object it shows so that
// the object is always seen. An object without a camera gets one that frames
// its bounding box; an object without a light gets a white directional light
// on the node of the camera it is seen through (a headlight) and a dim
// ambient fill. The records go into the object's own tables, so the scene
// manager picks the camera and the lights like any others. The default
// camera stands the way Blender's default camera does: in front of the
// model, to its right and above it, with the file frame's z axis up (the
// frame models are imported into).

namespace varneth {

class Object;

// Lens of the framing camera, millimetres on a 36 mm film back.
constexpr float kViewerFocalLength = 35.0f;
// Where the framing camera stands, degrees: turned about z from straight in
// front (looking along +y) towards +x, and raised above the box's centre.
constexpr float kViewerAzimuth = 40.0f;
constexpr float kViewerElevation = 25.0f;
// Share of the lens's half-angle tangent the box's bounding sphere fills:
// the picture between the letterbox bars is 0.58 of the window's height, so
// a little less keeps the box whole with the bars on or off and on windows
// down to square ones.
constexpr float kViewerFramedShare = 0.55f;
// Headlight and ambient fill intensities (colour white).
constexpr float kViewerKeyLight = 1.0f;
constexpr float kViewerFillLight = 0.25f;

// Adds what is missing: the framing camera when the object has no camera and
// its bounding box holds something, the headlight and fill when it has no
// light. Records are evaluated at once, as the object setup leaves its own.
// Returns false (logged) when a table refused a record.
bool AddViewerDefaults(Object& object);

} // namespace varneth
