#pragma once
// LODGroup: alternative geometries for one place in the scene, chosen by the
// camera distance. Entries keep file order; far distances are derived once
// the group is complete. Capacity: the entry count given by the file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varneth {

struct LODEntry {
    float nearDistance = 0;
    float farDistance = 999999.0f;
    int32_t geometry = -1; // slot in the object's geometry table
};

struct LODGroup {
    static constexpr float kNoFar = 999999.0f;

    int32_t entryCapacity = 0;
    std::vector<LODEntry> entries;
    int32_t node = -1;

    bool AddEntry(float nearDistance, int32_t geometry);
    // farDistance of each entry: the smallest nearDistance among the other
    // entries not below its own, or kNoFar.
    void SetFarDistances();
};

} // namespace varneth
