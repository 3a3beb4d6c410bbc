/*
 * Translates between the file's channel numbers and a node's curve slots, and appends constraints
 * up to a fixed capacity.
 */
#include "object/transform_node.h"

namespace varneth {

int TransformNode::SlotOfChannel(uint32_t channel)
{
    static const int kSlots[kSlotCount] = {kTranslateX, kTranslateY, kTranslateZ, kRotateX, kRotateY,
                                           kRotateZ,    kScaleX,     kScaleY,     kScaleZ,  kVisibility};
    // Channel 3 (rotate X) gives slot kRotateX, index 6. Channels 10 and up give -1.
    return channel < kSlotCount ? kSlots[channel] : -1;
}

uint32_t TransformNode::ChannelOfSlot(int slot)
{
    // This is the inverse of kSlots: slot 3 (kScaleX) gives channel 6.
    static const uint32_t kChannels[kSlotCount] = {0, 1, 2, 6, 7, 8, 3, 4, 5, 9};
    return kChannels[slot];
}

bool TransformNode::AddConstraint(uint32_t constraintKind, int32_t target)
{
    // A capacity of 0 refuses every constraint.
    if (static_cast<int32_t>(constraints.size()) >= constraintCapacity) return false;
    constraints.push_back(Constraint{constraintKind, target});
    return true;
}

} // namespace varneth
