#pragma once
// Camera: a view into the scene, carried by a node of its object or, when it
// has none (the free spectator camera), by a node it owns. Evaluation keeps
// viewMatrix (world to eye) and the lens values current.

#include "math/matrix43.h"
#include "object/transform_node.h"
#include "render/camera_params.h"

#include <cstdint>
#include <memory>

namespace varneth {

struct Camera {
    static constexpr int kNameSize = 256;
    static constexpr int kSlotCount = 7;
    // Channel values in slot order: 30 focal length (mm on a 36 mm film back),
    // 31 near, 32 far, 36 to 39 the four effect amounts.
    enum Slot { kFocalLength, kNear, kFar, kEffect0, kEffect1, kEffect2, kEffect3 };

    // The slot of a file channel, or -1 for channels the camera ignores (33-35).
    static int SlotOfChannel(uint32_t channel);
    static uint32_t ChannelOfSlot(int slot);

    Camera(float nearDistance, float farDistance, bool ownNode);

    char name[kNameSize] = {};
    float time = 0;
    uint32_t animated = 0;
    uint32_t overridden = 0;
    uint32_t hasBackground = 0;
    uint32_t background = 0; // 0x00RRGGBB
    int32_t node = -1;       // carrying node of the object, -1 when it owns one
    std::unique_ptr<TransformNode> ownNode;
    Matrix43 viewMatrix;
    float channels[kSlotCount] = {};
    int32_t curves[kSlotCount] = {-1, -1, -1, -1, -1, -1, -1};
    // The lens the GL layer builds its projection from (field of view from
    // the focal length, near, far); kept current by evaluation.
    CameraParams params;
};

} // namespace varneth
