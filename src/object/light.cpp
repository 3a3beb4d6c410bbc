/*
 * Maps a light's animation channel numbers to its curve slots and back; the two mappings are
 * inverses.
 */
#include "object/light.h"

namespace varneth {

int Light::SlotOfChannel(uint32_t channel)
{
    switch (channel) {
    case 23: return kIntensity;
    case 20: return kRed;
    case 21: return kGreen;
    case 22: return kBlue;
    case 24: return kConeAngle;
    case 25: return kPenumbra;
    default: return -1;
    }
}

uint32_t Light::ChannelOfSlot(int slot)
{
    // slot must be 0 to kSlotCount - 1; the table is indexed directly.
    static const uint32_t kChannels[kSlotCount] = {23, 20, 21, 22, 24, 25};
    return kChannels[slot];
}

} // namespace varneth
