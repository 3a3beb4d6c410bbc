#pragma once
// Constraint: one entry of a TransformNode's constraint list. The node it
// sits on follows the world transform of the target node in one way.

#include <cstdint>

namespace varneth {

enum class ConstraintKind : uint32_t {
    Point = 0,  // takes the target's world position
    Orient = 1, // takes the target's world rotation, keeps scale and position
    Scale = 2,  // takes the target's world scale, keeps rotation and position
    Aim = 3,    // turns towards the target, keeps scale and position
};

constexpr uint32_t kConstraintKindCount = 4;

struct Constraint {
    uint32_t kind = 0;   // ConstraintKind
    int32_t target = -1; // node index whose world transform is followed
};

} // namespace varneth
