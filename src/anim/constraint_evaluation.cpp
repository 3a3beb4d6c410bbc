/*
 * Rewrites a node's world matrix from its constraint list, working on a copy that each constraint
 * reads and replaces in list order, so a later constraint sees the earlier ones' results. Point
 * copies the target's translation. Orient keeps the node's position and extracted scale but takes
 * the target's normalised axes. Scale keeps the node's axis directions but gives them the target's
 * axis lengths. Aim rebuilds the matrix from the node's scale and position, turned by a pitch and
 * a yaw taken from the offset between target and node.
 */
#include "anim/constraint_evaluation.h"

#include <cmath>

namespace varneth {

namespace {

// Length of column c over rows 0 to 2 only, so the translation row never counts.
float ColumnLength(const Matrix43& m, int c)
{
    return std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
}

// Divides columns 0 to 2 (rows 0 to 2 only) by their lengths.
void NormaliseColumns(Matrix43& m)
{
    for (int c = 0; c < 3; ++c) {
        const float length = ColumnLength(m, c);
        // A zero-length column is left as it is rather than divided by zero.
        if (length == 0.0f) continue;
        for (int r = 0; r < 3; ++r) m.m[r][c] /= length;
    }
}

// The target's rotation with unit-length columns, each row then multiplied by the node's scale for
// that row; the node's translation is written back afterwards.
void Orient(Matrix43& w, const Matrix43& target)
{
    float position[3], scale[3];
    w.GetTranslation(position);
    w.ExtractScale(scale);
    Matrix43 rotation = target;
    NormaliseColumns(rotation);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) w.m[r][c] = scale[r] * rotation.m[r][c];
    }
    w.m[3][0] = position[0];
    w.m[3][1] = position[1];
    w.m[3][2] = position[2];
}

// The node keeps its own position: only the axes take the target's lengths.
void Scale(Matrix43& w, const Matrix43& target)
{
    float scale[3];
    target.ExtractScale(scale);
    // Normalising first makes the result set the lengths instead of compounding them: a column of
    // length 2 with a target length of 3 becomes 1, then 3. Row 3 (translation) is never touched.
    NormaliseColumns(w);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) w.m[r][c] *= scale[c];
    }
}

void Aim(Matrix43& w, const Matrix43& target)
{
    // Offset from target to node. Pitch is its elevation above the xz plane; yaw is -(pi/2 -
    // atan2(dz, dx)), so dx = 0, dz = 1 gives yaw 0 and dx = 1, dz = 0 gives about -pi/2.
    const float dx = w.m[3][0] - target.m[3][0];
    const float dy = w.m[3][1] - target.m[3][1];
    const float dz = w.m[3][2] - target.m[3][2];
    const float pitch = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
    const float yaw = -(1.5707964f - std::atan2(dz, dx));
    float position[3], scale[3];
    w.GetTranslation(position);
    w.ExtractScale(scale);
    // Rebuilt from identity: scale, then rotation, then the saved position.
    w.SetIdentity();
    w.ScaleColumns(scale[0], scale[1], scale[2]);
    w.RotateXYZ(-pitch, yaw, 0.0f);
    w.Translate(position[0], position[1], position[2]);
}

} // namespace

void ApplyConstraints(TransformNode& node, const NodeList& nodes)
{
    // Without constraints the world matrix is left exactly as evaluated.
    if (node.constraints.empty()) return;
    Matrix43 w = node.worldMatrix;
    for (const Constraint& c : node.constraints) {
        if (c.target < 0 || static_cast<size_t>(c.target) >= nodes.size()) continue;
        // A node constrained to itself reads its own result so far.
        const TransformNode& targetNode = *nodes[static_cast<size_t>(c.target)];
        // Taken by value, so when the node is its own target, Orient, Scale and Aim writing w
        // cannot change the target they are reading.
        const Matrix43 target = &targetNode == &node ? w : targetNode.worldMatrix;
        switch (static_cast<ConstraintKind>(c.kind)) {
        case ConstraintKind::Point:
            w.m[3][0] = target.m[3][0];
            w.m[3][1] = target.m[3][1];
            w.m[3][2] = target.m[3][2];
            break;
        case ConstraintKind::Orient: Orient(w, target); break;
        case ConstraintKind::Scale: Scale(w, target); break;
        case ConstraintKind::Aim: Aim(w, target); break;
        // Unknown kinds leave the working matrix unchanged.
        default: break;
        }
    }
    node.worldMatrix = w;
}

} // namespace varneth
