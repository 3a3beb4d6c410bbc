#pragma once
// Skincluster: the skin of one Geometrie. Every geometry vertex has one
// SkinVertex with at most two joint influences (weight for joint 1, the rest
// for joint 2); the normal list repeats the influences per normal slot. The
// done and uploaded flags keep one frame from deforming the skin twice or
// copying and uploading its shape twice, however many passes draw it; the
// scene clears both once at the start of each frame.

#include "math/bounding_box.h"

#include <cstdint>
#include <vector>

namespace varneth {

struct SkinVertex {
    int32_t mode = 0;     // 1 first joint present, 2 second joint present, 3 both
    int32_t joint1 = -1;  // node index or -1
    int32_t joint2 = -1;
    float weight = 0;     // of joint1; joint2 gets 1 - weight
    float source[3] = {}; // bind-pose position (engine frame) or normal
    float result[3] = {}; // deformed, 0 until evaluated
};

struct Skincluster {
    static constexpr int kNameSize = 256;

    char name[kNameSize] = {};
    int32_t geometry = -1; // index of the geometry in the object
    std::vector<SkinVertex> vertices; // one per geometry vertex
    std::vector<SkinVertex> normals;  // one per normal slot (after mesh preparation)
    int32_t done = 0;      // deformed this frame
    int32_t uploaded = 0;  // this frame's shape is in the geometry's vertex buffer
    uint32_t deformations = 0;  // since the skin was made (the work the done flag saves shows here)
    // Per influencing joint: the box of the source positions of its vertices.
    std::vector<int32_t> boxJoints;
    std::vector<BoundingBox> jointBoxes;
    BoundingBox bounds; // box of the skinned shape
};

// A weight of 0 or less drops joint1, 1 or more drops joint2; the source is
// the vertex position.
void AddInfluence(Skincluster& skin, int32_t joint1, int32_t joint2, float weight, const float position[3]);
// Per influencing joint, the box of its vertices' sources; and the box of
// the whole skin (sources until the first deformation).
void BuildSkinBoxes(Skincluster& skin);

} // namespace varneth
