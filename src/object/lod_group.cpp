/*
 * Fills a LOD group's entries up to its capacity and derives each entry's far distance.
 */
#include "object/lod_group.h"

namespace varneth {

bool LODGroup::AddEntry(float nearDistance, int32_t geometry)
{
    if (static_cast<int32_t>(entries.size()) >= entryCapacity) return false;
    LODEntry e;
    e.nearDistance = nearDistance;
    e.geometry = geometry;
    entries.push_back(e);
    return true;
}

void LODGroup::SetFarDistances()
{
    for (size_t i = 0; i < entries.size(); ++i) {
        float far = kNoFar;
        for (size_t j = 0; j < entries.size(); ++j) {
            if (j == i) continue;
            const float d = entries[j].nearDistance;
            // Example: nears 0, 50, 200 give fars 50, 200, kNoFar; two entries both at 50 give
            // each other far 50.
            if (d >= entries[i].nearDistance && d < far) far = d;
        }
        entries[i].farDistance = far;
    }
}

} // namespace varneth
