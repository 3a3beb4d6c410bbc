/*
 * Maps the camera's animation channels in the file to its value slots and back, and builds a
 * camera whose near and far distances are set and which, when asked, owns a transform node.
 */
#include "object/camera.h"

namespace varneth {

int Camera::SlotOfChannel(uint32_t channel)
{
    switch (channel) {
    case 30: return kFocalLength;
    case 31: return kNear;
    case 32: return kFar;
    case 36: return kEffect0;
    case 37: return kEffect1;
    case 38: return kEffect2;
    case 39: return kEffect3;
    default: return -1;
    }
}

uint32_t Camera::ChannelOfSlot(int slot)
{
    static const uint32_t kChannels[kSlotCount] = {30, 31, 32, 36, 37, 38, 39};
    // slot must lie in 0 to kSlotCount - 1, the range SlotOfChannel returns when it does not
    // return -1.
    return kChannels[slot];
}

Camera::Camera(float nearDistance, float farDistance, bool withOwnNode)
{
    channels[kNear] = nearDistance;
    channels[kFar] = farDistance;
    if (withOwnNode) ownNode = std::make_unique<TransformNode>();
}

} // namespace varneth
