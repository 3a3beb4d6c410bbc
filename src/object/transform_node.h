#pragma once
// TransformNode: one node of an object's transform hierarchy (a plain
// transform or a skeleton joint). The loader fills the scene values; node
// evaluation composes localMatrix and worldMatrix from them every frame, and
// every other record places itself by reading worldMatrix. Curve slots hold
// indices into the owning Object's curve table (-1: not animated).

#include "math/matrix43.h"
#include "object/constraint.h"

#include <cstdint>
#include <vector>

namespace varneth {

enum class NodeKind : uint32_t { Transform = 0, Joint = 1 };

struct TransformNode {
    static constexpr int kNameSize = 256;
    static constexpr int kSlotCount = 10;
    // Curve slot order (not the channel order of the file).
    enum Slot { kTranslateX, kTranslateY, kTranslateZ, kScaleX, kScaleY, kScaleZ, kRotateX, kRotateY, kRotateZ, kVisibility };

    // The slot a file channel (0..9) drives, or -1 for a channel the node
    // does not know. Channels: 0-2 translate, 3-5 rotate, 6-8 scale, 9 visibility.
    static int SlotOfChannel(uint32_t channel);
    static uint32_t ChannelOfSlot(int slot);

    uint32_t kind = 0; // NodeKind
    uint32_t animated = 0;
    float time = 0;    // animation frames of the last evaluation
    int32_t constraintCapacity = 0;
    std::vector<Constraint> constraints;
    int32_t curves[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float rotatePivot[3] = {};
    float scalePivot[3] = {};
    char name[kNameSize] = {};
    int32_t parent = -1;
    float visibility = 1.0f;
    // Scene values as stored in the file (its frame, degrees); evaluation
    // turns them into the engine frame.
    float translate[3] = {};
    float scale[3] = {1, 1, 1};
    float rotate[3] = {};
    float jointOrient[3] = {};
    // Written by an animation mixer or the free-camera controls.
    float translateOffset[3] = {};
    float scaleFactor[3] = {1, 1, 1};
    float rotateOffset[3] = {};
    uint32_t useQuaternion = 0;
    float quaternion[4] = {0, 0, 0, 1}; // x, y, z, w
    Matrix43 bindMatrix;
    Matrix43 localMatrix;
    Matrix43 worldMatrix;
    Matrix43 skinMatrix;
    Matrix43 modelViewMatrix;

    // Appends (kind, target); refuses beyond constraintCapacity.
    bool AddConstraint(uint32_t constraintKind, int32_t target);
};

} // namespace varneth
