/*
 * Turns Assimp node animation tracks into nine key lists per node (translation, Euler rotation,
 * scale) in the object-file frame. NodeMotion holds a chain of links. Build clears the output,
 * writes rest values from the static transforms, then picks BuildSingle for a lone node with no
 * turn in front, or BuildFolded, which samples the composed chain at the union of its key times.
 * Both paths pass their rotations to AddRotationKeys, which makes continuous Euler triples and
 * bisects linear segments whose interpolated angles stray from the sampled rotation. The Sample
 * helpers interpolate Assimp keys, falling back to the node's own transform.
 */
#include "import/node_motion.h"

#include "import/euler_angles.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varneth {

namespace {

// Linear scan for the last key at or before t, with keys in ascending time: times 0, 10, 20 and t
// = 15 give 1. Callers have already clamped t before the first key and after the last.
template <typename Key>
size_t SegmentOf(const Key* keys, unsigned count, double t)
{
    size_t i = 0;
    while (i + 1 < count && keys[i + 1].mTime <= t) ++i;
    return i;
}

// With no keys, the fallback is the component taken from the node's static transform. Keys (0,
// x=0) and (10, x=4) at t=5 give f=0.5 and x=2. A zero span from duplicate times returns the
// earlier key instead of dividing by zero.
aiVector3D SampleVector(const aiVectorKey* keys, unsigned count, double t, KeyShape shape, const aiVector3D& fallback)
{
    if (count == 0) return fallback;
    if (t <= keys[0].mTime || count == 1) return keys[0].mValue;
    if (t >= keys[count - 1].mTime) return keys[count - 1].mValue;
    const size_t i = SegmentOf(keys, count, t);
    const double span = keys[i + 1].mTime - keys[i].mTime;
    if (shape == KeyShape::Step || span <= 0.0) return keys[i].mValue;
    const ai_real f = static_cast<ai_real>((t - keys[i].mTime) / span);
    return keys[i].mValue + (keys[i + 1].mValue - keys[i].mValue) * f;
}

// Like SampleVector, but between keys it uses Assimp's spherical quaternion interpolation and
// renormalises the result.
aiQuaternion SampleRotation(const aiQuatKey* keys, unsigned count, double t, KeyShape shape, const aiQuaternion& fallback)
{
    if (count == 0) return fallback;
    if (t <= keys[0].mTime || count == 1) return keys[0].mValue;
    if (t >= keys[count - 1].mTime) return keys[count - 1].mValue;
    const size_t i = SegmentOf(keys, count, t);
    const double span = keys[i + 1].mTime - keys[i].mTime;
    if (shape == KeyShape::Step || span <= 0.0) return keys[i].mValue;
    aiQuaternion out;
    aiQuaternion::Interpolate(out, keys[i].mValue, keys[i + 1].mValue, static_cast<ai_real>((t - keys[i].mTime) / span));
    return out.Normalize();
}

// Column c of the rotation is scaled by s[c], so the result is T * R * S, with the translation in
// the fourth column.
aiMatrix4x4 Compose(const aiVector3D& t, const aiQuaternion& r, const aiVector3D& s)
{
    aiMatrix4x4 m(aiMatrix4x4(r.GetMatrix()));
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) m[row][c] *= s[c];
    }
    m.a4 = t.x;
    m.b4 = t.y;
    m.c4 = t.z;
    return m;
}

// Decompose strips scale and translation; normalising keeps the matrix a pure rotation.
aiMatrix3x3 RotationPart(const aiMatrix4x4& m)
{
    aiVector3D s, t;
    aiQuaternion r;
    m.Decompose(s, r, t);
    return r.Normalize().GetMatrix();
}

// Appends every key time of all three kinds, unsorted and with duplicates; BuildFolded filters,
// sorts and de-duplicates them.
void AddTimes(const MotionLink& link, std::vector<double>* times)
{
    const aiNodeAnim* a = link.track;
    if (!a) return;
    for (unsigned i = 0; i < a->mNumPositionKeys; ++i) times->push_back(a->mPositionKeys[i].mTime);
    for (unsigned i = 0; i < a->mNumRotationKeys; ++i) times->push_back(a->mRotationKeys[i].mTime);
    for (unsigned i = 0; i < a->mNumScalingKeys; ++i) times->push_back(a->mScalingKeys[i].mTime);
}

bool FiniteKeyTime(double t) { return std::isfinite(t); }

} // namespace

// A single key is a constant, so only a channel with two or more keys counts as animated.
bool NodeChannels::Animated() const
{
    for (const CurveKeys& k : keys) {
        if (k.Keys().size() > 1) return true;
    }
    return false;
}

// Without a track this is the static transform. Otherwise each component with no keys keeps the
// value decomposed from mTransformation.
aiMatrix4x4 SampleTrack(const MotionLink& link, double ticks)
{
    if (!link.track) return link.node->mTransformation;
    aiVector3D s0, t0;
    aiQuaternion r0;
    link.node->mTransformation.Decompose(s0, r0, t0);
    const aiNodeAnim& a = *link.track;
    const aiVector3D t = SampleVector(a.mPositionKeys, a.mNumPositionKeys, ticks, link.shapes[0], t0);
    const aiQuaternion r = SampleRotation(a.mRotationKeys, a.mNumRotationKeys, ticks, link.shapes[1], r0);
    const aiVector3D s = SampleVector(a.mScalingKeys, a.mNumScalingKeys, ticks, link.shapes[2], s0);
    return Compose(t, r, s);
}

NodeMotion::NodeMotion(const std::vector<MotionLink>& chain, const AxisFrame& frame, double framesPerTick,
                       const aiMatrix3x3& postRotation, bool root)
    : chain_(chain), frame_(frame), framesPerTick_(framesPerTick), post_(postRotation)
{
    // pre_ stays the identity matrix unless the node is a root, where the frame's rootTurn goes in
    // front.
    if (root) pre_ = frame.rootTurn;
}

aiMatrix4x4 NodeMotion::LocalAt(double ticks) const
{
    aiMatrix4x4 m;
    // Chain order is outermost first, so the product is outer * ... * node, the node's full local
    // transform.
    for (const MotionLink& link : chain_) m = m * SampleTrack(link, ticks);
    // The chain is converted to the object-file frame, then the root turn is applied on the left
    // and post_ on the right, so the node's own axes turn last.
    m = pre_ * frame_.Local(m);
    return m * aiMatrix4x4(post_);
}

// Same composition as LocalAt, but from the static transforms only. Euler angles start from a zero
// previous triple, so the rest angles take the branch nearest zero.
void NodeMotion::Rest(NodeChannels* out) const
{
    aiMatrix4x4 m;
    for (const MotionLink& link : chain_) m = m * link.node->mTransformation;
    m = pre_ * frame_.Local(m) * aiMatrix4x4(post_);
    aiVector3D s, t;
    aiQuaternion r;
    m.Decompose(s, r, t);
    const float zero[3] = {0, 0, 0};
    float euler[3];
    EulerFromRotation(r.Normalize().GetMatrix(), zero, euler);
    for (int k = 0; k < 3; ++k) {
        // Layout matches the channel order: rest[0..2] translation, rest[3..5] degrees, rest[6..8]
        // scale.
        out->rest[k] = t[k];
        out->rest[3 + k] = euler[k];
        out->rest[6 + k] = s[k];
    }
}

void NodeMotion::Build(NodeChannels* out) const
{
    // Clearing first keeps a second Build on the same output from piling keys onto the first.
    for (CurveKeys& k : out->keys) k.Clear();
    Rest(out);
    int animatedLinks = 0;
    for (const MotionLink& link : chain_) animatedLinks += link.track ? 1 : 0;
    // Rest values are always written; with no tracked link every key list stays empty, meaning not
    // animated.
    if (animatedLinks == 0) return;
    // Keys of one node are kept as they are; a turn in front mixes
    // translation and rotation, so such a node is sampled as a chain.
    if (chain_.size() == 1 && pre_.IsIdentity()) {
        // This path keeps the file's own key times and interpolation shape for each channel.
        BuildSingle(chain_.front(), out);
    } else {
        BuildFolded(out);
    }
}

// Gives the true rotation used by the bisection. A null link means the folded chain, whose
// rotation is taken from LocalAt. Otherwise only the link's rotation track goes through the frame
// and post_, matching the rotation keys BuildSingle makes. A non-null link must have a track.
aiMatrix3x3 NodeMotion::RotationAt(const MotionLink* link, double ticks) const
{
    if (!link) return RotationPart(LocalAt(ticks));
    aiVector3D s0, t0;
    aiQuaternion r0;
    link->node->mTransformation.Decompose(s0, r0, t0);
    const aiNodeAnim& a = *link->track;
    const aiQuaternion q = frame_.Rotation(SampleRotation(a.mRotationKeys, a.mNumRotationKeys, ticks, link->shapes[1], r0));
    return q.GetMatrix() * post_;
}

void NodeMotion::AddRotationKeys(const std::vector<double>& times, const std::vector<aiMatrix3x3>& rotations,
                                 KeyShape shape, bool folded, const MotionLink* link, NodeChannels* out) const
{
    // Each key's Euler triple is chosen nearest the previous key's, avoiding whole-turn jumps; the
    // first key starts near zero.
    float previous[3] = {0, 0, 0};
    for (size_t i = 0; i < times.size(); ++i) {
        float euler[3];
        EulerFromRotation(rotations[i], previous, euler);
        // Only linear segments are bisected, because step keys hold their value and have no
        // in-between path.
        if (i > 0 && shape == KeyShape::Linear) {
            // Bisect the segment while linear angles miss the spherical path.
            struct Span {
                double t0, t1;
                float e0[3], e1[3];
                int depth;
            };
            std::vector<Span> stack;
            Span first{times[i - 1], times[i], {previous[0], previous[1], previous[2]}, {euler[0], euler[1], euler[2]}, 0};
            stack.push_back(first);
            std::vector<std::pair<double, std::array<float, 3>>> added;
            while (!stack.empty()) {
                Span s = stack.back();
                stack.pop_back();
                const double tm = 0.5 * (s.t0 + s.t1);
                float linear[3];
                for (int k = 0; k < 3; ++k) linear[k] = 0.5f * (s.e0[k] + s.e1[k]);
                const aiMatrix3x3 truth = RotationAt(folded ? nullptr : link, tm);
                // A span stops splitting once it is within 0.05 degrees of the true rotation or at
                // depth kMaxBisections, so one segment gains at most 255 keys.
                if (s.depth >= kMaxBisections || RotationDistance(RotationFromEuler(linear), truth) <= kRotationTolerance) continue;
                float mid[3];
                // The midpoint triple is chosen nearest the linear guess, so the added keys stay
                // continuous with their neighbours.
                EulerFromRotation(truth, linear, mid);
                added.push_back({tm, {mid[0], mid[1], mid[2]}});
                Span a{s.t0, tm, {s.e0[0], s.e0[1], s.e0[2]}, {mid[0], mid[1], mid[2]}, s.depth + 1};
                Span b{tm, s.t1, {mid[0], mid[1], mid[2]}, {s.e1[0], s.e1[1], s.e1[2]}, s.depth + 1};
                // Pushing b before a works the earlier half first. Midpoints still come out in
                // pre-order (parent before its left children), so they are sorted afterwards.
                stack.push_back(b);
                stack.push_back(a);
            }
            std::sort(added.begin(), added.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
            for (const auto& [t, e] : added) {
                // The added keys, in ascending time, go in before the segment's end key.
                for (int k = 0; k < 3; ++k) out->keys[3 + k].Add(static_cast<float>(t * framesPerTick_), e[k], shape);
            }
        }
        // Ticks times framesPerTick give frames: tick 48 at 0.5 frames per tick is frame 24.
        for (int k = 0; k < 3; ++k) out->keys[3 + k].Add(static_cast<float>(times[i] * framesPerTick_), euler[k], shape);
        // Updated only after the bisection, because that needs the segment's start triple.
        for (int k = 0; k < 3; ++k) previous[k] = euler[k];
    }
}

void NodeMotion::BuildSingle(const MotionLink& link, NodeChannels* out) const
{
    // Positions and scales are keyed one by one through the frame's mapping, keeping their times
    // and shapes; keys with non-finite times are dropped.
    const aiNodeAnim& a = *link.track;
    for (unsigned i = 0; i < a.mNumPositionKeys; ++i) {
        const double t = a.mPositionKeys[i].mTime;
        if (!FiniteKeyTime(t)) continue;
        const aiVector3D p = frame_.Point(a.mPositionKeys[i].mValue);
        for (int k = 0; k < 3; ++k) out->keys[k].Add(static_cast<float>(t * framesPerTick_), p[k], link.shapes[0]);
    }
    for (unsigned i = 0; i < a.mNumScalingKeys; ++i) {
        const double t = a.mScalingKeys[i].mTime;
        if (!FiniteKeyTime(t)) continue;
        const aiVector3D s = frame_.Scale(a.mScalingKeys[i].mValue);
        for (int k = 0; k < 3; ++k) out->keys[6 + k].Add(static_cast<float>(t * framesPerTick_), s[k], link.shapes[2]);
    }
    std::vector<double> times;
    std::vector<aiMatrix3x3> rotations;
    for (unsigned i = 0; i < a.mNumRotationKeys; ++i) {
        const double t = a.mRotationKeys[i].mTime;
        if (!FiniteKeyTime(t)) continue;
        aiQuaternion q = a.mRotationKeys[i].mValue;
        times.push_back(t);
        // Normalised before the frame conversion, and post_ is appended exactly as RotationAt
        // does, so keys and bisection truth agree.
        rotations.push_back(frame_.Rotation(q.Normalize()).GetMatrix() * post_);
    }
    // A camera or light whose axes are turned needs rotation keys wherever
    // it has any, so the turn is never lost to the rest value alone.
    AddRotationKeys(times, rotations, link.shapes[1], false, &link, out);
}

// Every channel is keyed at the same union of times. The shape is Step only if every shape of
// every tracked link is Step; one linear curve makes all of them linear.
void NodeMotion::BuildFolded(NodeChannels* out) const
{
    std::vector<double> times;
    KeyShape shape = KeyShape::Linear;
    bool allStep = true;
    for (const MotionLink& link : chain_) {
        AddTimes(link, &times);
        if (link.track) {
            for (KeyShape s : link.shapes) allStep = allStep && s == KeyShape::Step;
        }
    }
    if (allStep) shape = KeyShape::Step;
    times.erase(std::remove_if(times.begin(), times.end(), [](double t) { return !FiniteKeyTime(t); }), times.end());
    std::sort(times.begin(), times.end());
    // After the filter and sort, unique leaves each time once, so no two keys share a frame.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<aiMatrix3x3> rotations;
    for (double t : times) {
        aiVector3D s, p;
        aiQuaternion r;
        // Translation and scale get a key at every union time, even where only the rotation
        // changes.
        LocalAt(t).Decompose(s, r, p);
        rotations.push_back(r.Normalize().GetMatrix());
        for (int k = 0; k < 3; ++k) {
            out->keys[k].Add(static_cast<float>(t * framesPerTick_), p[k], shape);
            out->keys[6 + k].Add(static_cast<float>(t * framesPerTick_), s[k], shape);
        }
    }
    // Folded: the bisection compares against the full chain's rotation from LocalAt.
    AddRotationKeys(times, rotations, shape, true, nullptr, out);
}

} // namespace varneth
