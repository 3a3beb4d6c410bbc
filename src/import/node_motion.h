#pragma once
// NodeMotion: the local transform of one object-file node over time, as
// nine channels (translate, rotate, scale; object-file frame, degrees) made
// from the model's node or from a chain of nodes folded into one (importer
// helpers such as FBX pivot nodes, a synthetic root). Keys of a single node
// keep their times and interpolation; a folded chain is sampled at the
// union of its key times. Rotations become Euler triples without whole-turn
// jumps; where linear Euler angles between two keys would stray from the
// spherical path the file means, keys are added (bisection) until they agree
// within kRotationTolerance. postRotation turns the node's own axes last
// (a camera's or light's axes onto the engine's, for instance).
// Given the Assimp nodes and tracks, not owned; nothing is kept after Build.

#include "import/axis_frame.h"
#include "import/curve_keys.h"

#include <assimp/anim.h>
#include <assimp/scene.h>

#include <vector>

namespace varneth {

struct NodeChannels {
    // Channel order of the object file: translate x y z, rotate x y z, scale x y z.
    static constexpr int kCount = 9;
    float rest[kCount] = {0, 0, 0, 0, 0, 0, 1, 1, 1}; // the values without animation
    CurveKeys keys[kCount];                           // empty: not animated
    bool Animated() const;
};

struct MotionLink {
    const aiNode* node = nullptr;
    const aiNodeAnim* track = nullptr;                 // null: not animated
    KeyShape shapes[3] = {KeyShape::Linear, KeyShape::Linear, KeyShape::Linear}; // translation, rotation, scale
};

class NodeMotion {
public:
    static constexpr float kRotationTolerance = 0.05f; // degrees
    static constexpr int kMaxBisections = 8;

    // chain: outermost first; the last link is the node itself.
    // framesPerTick turns the clip's ticks into animation frames.
    // root: the node has no parent in the object (the frame's rootTurn goes in front).
    NodeMotion(const std::vector<MotionLink>& chain, const AxisFrame& frame, double framesPerTick,
               const aiMatrix3x3& postRotation, bool root = false);

    void Build(NodeChannels* out) const;
    // The local transform (object-file frame, post rotation applied) at a
    // time in ticks; the static transform for a chain without tracks.
    aiMatrix4x4 LocalAt(double ticks) const;

private:
    void BuildSingle(const MotionLink& link, NodeChannels* out) const;
    void BuildFolded(NodeChannels* out) const;
    void AddRotationKeys(const std::vector<double>& times, const std::vector<aiMatrix3x3>& rotations, KeyShape shape,
                         bool folded, const MotionLink* link, NodeChannels* out) const;
    aiMatrix3x3 RotationAt(const MotionLink* link, double ticks) const;
    void Rest(NodeChannels* out) const;

    std::vector<MotionLink> chain_;
    AxisFrame frame_;
    double framesPerTick_;
    aiMatrix3x3 post_;
    aiMatrix4x4 pre_;
};

// Samples a track at a time in ticks (linear, spherical or step as shapes
// say); components without keys come from the node's own transform.
aiMatrix4x4 SampleTrack(const MotionLink& link, double ticks);

} // namespace varneth
