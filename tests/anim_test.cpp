// Matrices, curves, bounding boxes, node evaluation, constraints and skinning.
#include "math/anim_curve.h"
#include "math/bounding_box.h"
#include "anim/constraint_evaluation.h"
#include "math/matrix43.h"
#include "anim/node_evaluation.h"
#include "anim/skinning.h"
#include "render/render_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace varneth {
namespace {

// One absolute tolerance for the whole file; the values compared are of order 1 to 10, so 1e-4
// leaves room only for float rounding, not for a wrong formula.
constexpr float kEps = 1e-4f;

// Checks only the first three floats at p, so it serves points, scale triples and matrix rows
// alike; `what` is streamed into every failure so a table-driven case reports its own name.
void ExpectPoint(const float* p, float x, float y, float z, const char* what = "")
{
    EXPECT_NEAR(p[0], x, kEps) << what;
    EXPECT_NEAR(p[1], y, kEps) << what;
    EXPECT_NEAR(p[2], z, kEps) << what;
}

// The reference is a default-constructed Matrix43, which every test here takes as the identity;
// all four rows are compared, the fourth being the translation row that later tests read as a
// position.
void ExpectIdentity(const Matrix43& m, float eps = kEps)
{
    const Matrix43 identity;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], identity.m[r][c], eps) << "row " << r << " col " << c;
    }
}

// ---- Curves ---------------------------------------------------------------

AnimCurve MakeCurve(uint32_t pre, uint32_t post, float lastInAngle = 0.0f, float firstInAngle = 0.0f)
{
    // Two keys, channel 0: (0, 0) and (10, 5), so the range is 10 and one range changes the value
    // by 5; only the in-angles vary, which the Linear modes read as slopes.
    AnimCurve curve(2, 0, pre, post);
    curve.AddKey(0, 0, firstInAngle, 0);
    curve.AddKey(10, 5, lastInAngle, 0);
    curve.Finalize();
    return curve;
}

// The flat-tangent segment from (0, 0) to (10, 5): 0.15 u^2 - 0.01 u^3.
float Flat(float u) { return 0.15f * u * u - 0.01f * u * u * u; }

TEST(AnimCurveTest, InfinityModesMapTimeOutsideTheKeys)
{
    struct Case {
        const char* name;
        uint32_t pre, post;
        float lastInAngle, firstInAngle;
        float t, expected;
    };
    // Worked values: Cycle after maps 12 to 2, and Flat(2) = 0.6 - 0.08 = 0.52; CycleRelative adds
    // the 5 gained per range; Oscillate mirrors 12 to 8; Linear at 45 degrees has slope 1, so 5 +
    // (12 - 10) = 7 and 0 + (-2) = -2; 25 under Cycle wraps twice to 5, where Flat(5) = 2.5; mode
    // 7 matches no rule and gives 0.
    const Case cases[] = {
        {"inside, flat tangents", Constant, Constant, 0, 0, 5, 2.5f},
        {"exactly the last key", Constant, Constant, 0, 0, 10, 5},
        {"constant after", Constant, Constant, 0, 0, 11, 5},
        {"constant before", Constant, Constant, 0, 0, -3, 0},
        {"cycle after", Constant, Cycle, 0, 0, 12, Flat(2)},
        {"cycle relative after", Constant, CycleRelative, 0, 0, 12, Flat(2) + 5},
        {"oscillate after", Constant, Oscillate, 0, 0, 12, Flat(8)},
        {"linear after uses the last in-angle", Constant, Linear, 45, 0, 12, 7},
        {"cycle before", Cycle, Constant, 0, 0, -2, Flat(8)},
        {"cycle relative before, one range lower", CycleRelative, Constant, 0, 0, -10, -5},
        {"oscillate before", Oscillate, Constant, 0, 0, -2, Flat(2)},
        {"linear before", Linear, Constant, 0, 45, -2, -2},
        {"cycle after, two ranges on", Constant, Cycle, 0, 0, 25, Flat(5)},
        {"unknown mode leaves the time outside every segment", Constant, 7, 0, 0, 12, 0},
    };
    for (const Case& c : cases) {
        // A fresh curve per case, so no segment remembered from an earlier case can affect the
        // result.
        AnimCurve curve = MakeCurve(c.pre, c.post, c.lastInAngle, c.firstInAngle);
        EXPECT_NEAR(curve.Evaluate(c.t), c.expected, kEps) << c.name;
    }
}

TEST(AnimCurveTest, SingleKeyHoldsItsValueUnderEveryMode)
{
    // Every mode value from 0 to 4 on both sides; with one key there is no range to wrap or
    // extend, and the key's angles (30, 60) must not tilt the value either.
    for (uint32_t mode = 0; mode <= 4; ++mode) {
        AnimCurve curve(1, 0, mode, mode);
        curve.AddKey(3, 7, 30, 60);
        curve.Finalize();
        EXPECT_FALSE(curve.IsAnimated());
        for (float t : {-100.0f, 0.0f, 3.0f, 50.0f}) EXPECT_EQ(curve.Evaluate(t), 7.0f) << "mode " << mode << " t " << t;
    }
}

TEST(AnimCurveTest, KeysAtOneTimeMakeAConstantSegment)
{
    // Two keys at time 0 form a segment of zero length, which must come out constant (only c0 set)
    // rather than dividing by a zero duration.
    AnimCurve curve(3, 0, Constant, Constant);
    curve.AddKey(0, 1, 45, 45);
    curve.AddKey(0, 3, 45, 45);
    curve.AddKey(10, 5, 0, 0);
    curve.Finalize();
    const CurveKey& k = curve.keys[0];
    EXPECT_EQ(k.c0, 1.0f);
    EXPECT_EQ(k.c1, 0.0f);
    EXPECT_EQ(k.c2, 0.0f);
    EXPECT_EQ(k.c3, 0.0f);
    EXPECT_NEAR(curve.Evaluate(0), 3.0f, kEps); // the half-open second segment starts there
}

TEST(AnimCurveTest, DecreasingTimesFindTheirSegments)
{
    // Keys at 0, 10, 20, 30 with values 0, 1, 4, 9; Evaluate remembers its last segment in
    // cachedSegment, and the times below jump backwards as well as forwards.
    AnimCurve cached(4, 0, Constant, Constant);
    for (int i = 0; i < 4; ++i) cached.AddKey(10.0f * i, static_cast<float>(i * i), 10, -20);
    cached.Finalize();
    for (float t : {25.0f, 5.0f, 15.0f, 29.0f, 0.0f, 12.0f}) {
        // The copy carries the cache left by the previous time; resetting it to 0 gives an
        // independent search to compare against.
        AnimCurve fresh = cached;
        fresh.cachedSegment = 0;
        EXPECT_NEAR(cached.Evaluate(t), fresh.Evaluate(t), kEps) << t;
    }
}

TEST(AnimCurveTest, DegenerateInputsStayFinite)
{
    // No keys at all: Evaluate gives 0, min and max stay at their start values (min high, max
    // low), and a curve with capacity 0 refuses any key.
    AnimCurve empty(0, 0, Cycle, Cycle);
    empty.Finalize();
    EXPECT_EQ(empty.Evaluate(4), 0.0f);
    EXPECT_EQ(empty.MinValue(), 999999.0f);
    EXPECT_EQ(empty.MaxValue(), -999999.0f);
    EXPECT_FALSE(empty.AddKey(1, 1, 0, 0));

    AnimCurve curve = MakeCurve(Cycle, Cycle);
    // A NaN time gives 0, not NaN, even under the wrapping modes.
    EXPECT_EQ(curve.Evaluate(std::numeric_limits<float>::quiet_NaN()), 0.0f);

    // All keys at one time under the repeating modes: the time collapses onto them.
    AnimCurve zero(2, 0, CycleRelative, Oscillate);
    zero.AddKey(5, 1, 0, 0);
    zero.AddKey(5, 2, 0, 0);
    zero.Finalize();
    EXPECT_TRUE(std::isfinite(zero.Evaluate(-3)));
    EXPECT_TRUE(std::isfinite(zero.Evaluate(30)));
}

TEST(AnimCurveTest, MinAndMaxAreOverTheKeyValues)
{
    // No Finalize: min and max are kept up as keys are added; 2000000 lies beyond the 999999 start
    // value, so it must replace it rather than be clipped.
    AnimCurve curve(3, 0, Constant, Constant);
    curve.AddKey(0, 2000000, 0, 0);
    curve.AddKey(1, -3, 0, 0);
    curve.AddKey(2, 4, 0, 0);
    EXPECT_EQ(curve.MinValue(), -3.0f);
    EXPECT_EQ(curve.MaxValue(), 2000000.0f);
}

// ---- Matrices --------------------------------------------------------------

TEST(Matrix43Test, InverseUndoesAnAffineTransform)
{
    // Non-uniform scale (2, 3, 0.5) with rotation and translation: the inverse must undo all
    // three, so a plain transpose of the rotation part would fail the identity check.
    Matrix43 m;
    m.ScaleColumns(2, 3, 0.5f);
    m.RotateXYZ(0.3f, -1.1f, 2.0f);
    m.Translate(4, -5, 6);
    Matrix43 inverse = m;
    inverse.Invert();
    Matrix43 product;
    MultiplyMatrices(m, inverse, product);
    ExpectIdentity(product);
    float scale[3];
    Matrix43 s;
    s.ScaleColumns(2, 3, 4);
    s.ExtractScale(scale);
    ExpectPoint(scale, 2, 3, 4);
}

TEST(Matrix43Test, MultiplyCarriesTheTranslationRow)
{
    Matrix43 a, b;
    a.Translate(1, 0, 0);
    b.RotateXYZ(0, 0, 1.5707964f);
    b.Translate(0, 0, 5);
    a.Multiply(b);
    // The point at a's origin, turned a quarter about z, then moved up.
    ExpectPoint(a.m[3], 0, 1, 5);
    Matrix43 q;
    // The quaternion (0, 0, 0, 1), with w as the fourth argument, is no rotation and must give the
    // identity.
    q.FromQuaternion(0, 0, 0, 1);
    ExpectIdentity(q);
}

// ---- Bounding boxes ---------------------------------------------------------

TEST(BoundingBoxTest, ViewTestsAgainstTheWindow)
{
    ViewBounds view;
    view.xMin = -1;
    view.xMax = 1;
    view.yMin = -1;
    view.yMax = 1;
    view.near = 1;
    view.far = 100;
    // The box corners are given in view space (identity matrix); visible means some part may show,
    // inside means the whole box does, so a box crossing the near plane or enclosing the view is
    // visible but not inside.
    struct Case {
        const char* name;
        float min[3], max[3];
        bool visible, inside;
    };
    const Case cases[] = {
        {"ahead", {-1, -1, 10}, {1, 1, 12}, true, true},
        {"behind the camera", {-1, -1, -12}, {1, 1, -10}, false, false},
        {"beyond far", {-1, -1, 150}, {1, 1, 160}, false, false},
        {"left of the view", {-30, -1, 10}, {-20, 1, 12}, false, false},
        {"above the view", {-1, 20, 10}, {1, 30, 12}, false, false},
        {"across the near plane", {-0.5f, -0.5f, -5}, {0.5f, 0.5f, 5}, true, false},
        {"surrounding the view, no corner inside", {-50, -50, 5}, {50, 50, 10}, true, false},
    };
    const Matrix43 identity;
    for (const Case& c : cases) {
        BoundingBox box;
        box.AddPoint(c.min);
        box.AddPoint(c.max);
        box.Finish();
        EXPECT_EQ(box.IsVisible(identity, view), c.visible) << c.name;
        EXPECT_EQ(box.IsInside(identity, view), c.inside) << c.name;
    }
}

TEST(BoundingBoxTest, CornersFollowTheDocumentedOrder)
{
    // Finish builds the eight corners from min (1, 2, 3) and max (4, 5, 6); the diagonal is
    // sqrt(3² + 3² + 3²) = sqrt(27), and Reset restores the start bounds of 1e8 and -1e8.
    BoundingBox box;
    const float a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    box.AddPoint(a);
    box.AddPoint(b);
    box.Finish();
    ExpectPoint(box.corners[0], 1, 2, 3);
    ExpectPoint(box.corners[2], 4, 5, 3);
    ExpectPoint(box.corners[7], 1, 5, 6);
    EXPECT_NEAR(box.DiagonalLength(), std::sqrt(27.0f), kEps);
    box.Reset();
    EXPECT_EQ(box.minX, 1.0e8f);
    EXPECT_EQ(box.maxZ, -1.0e8f);
}

// ---- Node evaluation --------------------------------------------------------

struct Scene {
    // Nodes are held by unique_ptr, so the reference Add returns stays valid as more nodes are
    // added; parent is an index into nodes, -1 for a root.
    CurveList curves;
    NodeList nodes;

    TransformNode& Add(int parent = -1, NodeKind kind = NodeKind::Transform)
    {
        nodes.push_back(std::make_unique<TransformNode>());
        nodes.back()->parent = parent;
        nodes.back()->kind = static_cast<uint32_t>(kind);
        return *nodes.back();
    }
    // Returns the curve's index in curves, which is what a node's or camera's curve slot holds;
    // both infinity modes are Constant.
    int Curve(uint32_t channel, std::initializer_list<std::pair<float, float>> keys)
    {
        auto c = std::make_unique<AnimCurve>(static_cast<int>(keys.size()), channel, Constant, Constant);
        for (auto [t, v] : keys) c->AddKey(t, v, 0, 0);
        c->Finalize();
        curves.push_back(std::move(c));
        return static_cast<int>(curves.size()) - 1;
    }
    // Every node's transform is evaluated before any constraint, so a constraint reads its
    // targets' matrices for this time; force false lets nodes found static keep the matrix they
    // have.
    void Evaluate(float t, bool force)
    {
        for (auto& n : nodes) EvaluateTransform(*n, curves, &nodes, t, force);
        for (auto& n : nodes) ApplyConstraints(*n, nodes);
    }
};

TEST(NodeEvaluationTest, SceneValuesEnterTheEngineFrame)
{
    struct Case {
        const char* name;
        float translate[3], rotate[3];
        float point[3], expected[3];
    };
    // The scene's x and y translations change sign; a 90-degree x rotation takes (0, 1, 0) to (0,
    // 0, -1) because the x angle is negated, while y and z angles keep their sign.
    const Case cases[] = {
        {"translation negates x and y", {1, 2, 3}, {0, 0, 0}, {0, 0, 0}, {-1, -2, 3}},
        {"x angle enters negated", {0, 0, 0}, {90, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"y angle unchanged", {0, 0, 0}, {0, 90, 0}, {1, 0, 0}, {0, 0, 1}},
        {"z angle unchanged", {0, 0, 0}, {0, 0, 90}, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Scene s;
        TransformNode& n = s.Add();
        for (int k = 0; k < 3; ++k) {
            n.translate[k] = c.translate[k];
            n.rotate[k] = c.rotate[k];
        }
        s.Evaluate(0, true);
        float out[3];
        n.worldMatrix.TransformPoint(c.point, out);
        ExpectPoint(out, c.expected[0], c.expected[1], c.expected[2], c.name);
    }
}

TEST(NodeEvaluationTest, RotationTurnsAboutThePivot)
{
    Scene s;
    TransformNode& n = s.Add();
    // Scale 2 and a quarter turn, both about the same pivot: the pivot point itself must map to
    // where it was.
    n.rotatePivot[0] = n.scalePivot[0] = 1; // the file's (1, 0, 0) is (-1, 0, 0) here
    n.rotate[2] = 90;
    n.scale[0] = n.scale[1] = n.scale[2] = 2;
    s.Evaluate(0, true);
    const float pivot[3] = {-1, 0, 0};
    float out[3];
    n.worldMatrix.TransformPoint(pivot, out);
    ExpectPoint(out, -1, 0, 0);
}

TEST(NodeEvaluationTest, StaticNodeFollowsItsAnimatedParent)
{
    Scene s;
    TransformNode& parent = s.Add();
    TransformNode& child = s.Add(0);
    parent.curves[TransformNode::kTranslateX] = s.Curve(0, {{0, 0}, {10, 10}});
    parent.animated = 1;
    // One key makes the curve not animated, so the child is marked static after the forced
    // evaluation.
    child.curves[TransformNode::kTranslateY] = s.Curve(1, {{0, 4}}); // single key: not animated
    s.Evaluate(0, true);
    EXPECT_EQ(child.animated, 0u);
    EXPECT_NEAR(child.worldMatrix.m[3][1], -4, kEps);
    child.translate[1] = 100; // not re-read: the node is not evaluated again
    // Unforced, the static child keeps its local matrix (y still -4 despite translate 100), yet
    // its world matrix follows the parent, whose x curve at 10 gives -10.
    s.Evaluate(10, false);
    EXPECT_NEAR(child.worldMatrix.m[3][0], -10, kEps);
    EXPECT_NEAR(child.worldMatrix.m[3][1], -4, kEps);
}

TEST(NodeEvaluationTest, CamerasLookFromTheirNode)
{
    Scene s;
    TransformNode& carrier = s.Add();
    carrier.translate[0] = 3;
    carrier.translate[2] = 7;
    s.Evaluate(0, true);
    // The node sits at the scene's (3, 0, 7), which is (-3, 0, 7) here; a camera carried by it
    // must see that point as its eye at the origin.
    Camera carried(0.1f, 100, false);
    carried.node = 0;
    EvaluateCamera(carried, s.curves, &s.nodes, 0);
    float eye[3];
    const float position[3] = {-3, 0, 7};
    carried.viewMatrix.TransformPoint(position, eye);
    ExpectPoint(eye, 0, 0, 0, "node-carried");

    // The third argument true gives the camera an ownNode of its own, used instead of a scene
    // node.
    Camera spectator(0.1f, 100, true);
    spectator.ownNode->translate[1] = 2;
    EvaluateCamera(spectator, s.curves, &s.nodes, 0);
    const float own[3] = {0, -2, 0};
    spectator.viewMatrix.TransformPoint(own, eye);
    ExpectPoint(eye, 0, 0, 0, "own node");

    EXPECT_NEAR(FovFromFocalLength(18), 90, 1e-3f);
    EXPECT_NEAR(FocalLengthFromFov(FovFromFocalLength(35)), 35, 1e-3f);
    // A focal length of 18 gives 90 degrees, and setting that channel must drive
    // params.fieldOfView.
    spectator.channels[Camera::kFocalLength] = 18;
    EvaluateCamera(spectator, s.curves, &s.nodes, 0);
    EXPECT_NEAR(spectator.params.fieldOfView, 90, 1e-3f);
}

TEST(NodeEvaluationTest, CameraChannelAheadIsTheValueEvaluationGives)
{
    // Animated, not animated, and set from outside this frame: the value
    // seen ahead is the one evaluation then sets, and seeing it changes nothing.
    struct Case {
        bool animated;
        bool overridden;
        bool fromCurve;  // else the value the channel holds (0.9)
    } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
    for (const Case& c : cases) {
        Scene s;
        Camera camera(0.1f, 100, true);
        camera.curves[Camera::kEffect0] = s.Curve(0, {{0, 0}, {20, 1}});
        camera.channels[Camera::kEffect0] = 0.9f;
        camera.animated = c.animated ? 1 : 0;
        camera.overridden = c.overridden ? 1 : 0;
        const float ahead = CameraChannelAt(camera, s.curves, Camera::kEffect0, 5);
        // Flat tangents from 0 to 1 over 20: at 5, u = 0.25 and 3u² - 2u³ = 0.1875 - 0.03125 =
        // 0.15625.
        const float expected = c.fromCurve ? s.curves[0]->Evaluate(5) : 0.9f;
        EXPECT_NEAR(expected, c.fromCurve ? 0.15625f : 0.9f, kEps);  // an eased rise from 0 to 1 over 20
        EXPECT_EQ(ahead, expected) << c.animated << c.overridden;
        // Looking ahead must leave the channel untouched; the later EvaluateCamera then stores
        // exactly the value seen.
        EXPECT_EQ(camera.channels[Camera::kEffect0], 0.9f);
        EvaluateCamera(camera, s.curves, &s.nodes, 5);
        EXPECT_EQ(camera.channels[Camera::kEffect0], ahead);
    }
}

TEST(NodeEvaluationTest, MaterialAlphaComesFromTransparency)
{
    CurveList curves;
    Material m;
    // colour[3] is set to show it is ignored: alpha is 1 - transparency = 0.75, and red is colour
    // times diffuse, 0.5 × 0.5 = 0.25.
    m.colour[3] = 0.2f;
    m.colour[0] = 0.5f;
    m.diffuse = 0.5f;
    m.transparency = 0.25f;
    EvaluateMaterial(m, curves, 0, true);
    EXPECT_NEAR(m.diffuseOut[0], 0.25f, kEps);
    EXPECT_NEAR(m.diffuseOut[3], 0.75f, kEps);
    EXPECT_NEAR(m.params.diffuse[3], 0.75f, kEps);
}

TEST(NodeEvaluationTest, DefaultTexturePlacementIsIdentity)
{
    CurveList curves;
    TextureRecord tp;
    tp.textureMatrix.m[3][0] = 9; // stale
    // A forced evaluation rebuilds the matrix from the placement values, so the stale 9 must be
    // gone.
    EvaluateTexturePlacement(tp, curves, nullptr, 0, true);
    ExpectIdentity(tp.textureMatrix);
    tp.placement[TextureRecord::kOffsetU] = 0.25f;
    tp.placement[TextureRecord::kRepeatV] = 2;
    // The U offset lands in the translation row and the V repeat in the second row's second
    // column.
    EvaluateTexturePlacement(tp, curves, nullptr, 0, true);
    EXPECT_NEAR(tp.textureMatrix.m[3][0], 0.25f, kEps);
    EXPECT_NEAR(tp.textureMatrix.m[1][1], 2, kEps);
}

TEST(NodeEvaluationTest, LightRangeAndIntensityFollowDecay)
{
    struct Case {
        int decay;
        float range, atDistance3;
    };
    // At distance 3 (the box's nearest corner, (3, 0, 0)) the intensity is 2 / (1 + 3^decay): 2,
    // 2/4, 2/10, 2/28; the ranges are the r with (1 + r)^decay = 40, and 5000 where there is no
    // decay.
    const Case cases[] = {
        {0, 5000, 2},
        {1, 39, 2.0f / 4},
        {2, std::sqrt(40.0f) - 1, 2.0f / 10},
        {3, std::pow(40.0f, 0.333333f) - 1, 2.0f / 28},
    };
    CurveList curves;
    BoundingBox box;
    const float a[3] = {3, 0, 0}, b[3] = {4, 1, 1};
    box.AddPoint(a);
    box.AddPoint(b);
    box.Finish();
    for (const Case& c : cases) {
        Light light;
        light.type = Light::kPoint;
        light.intensity = 2;
        light.decay = c.decay;
        EvaluateLight(light, curves, nullptr, 0, true);
        EXPECT_NEAR(light.range, c.range, 1e-3f) << c.decay;
        EXPECT_NEAR(IntensityAt(light, box, Matrix43{}), c.atDistance3, 1e-4f) << c.decay;
        // Only corners within the range raise the shadow reach.
        ExtendShadowReach(light, box, Matrix43{});
        // The farthest corner (4, 1, 1) is sqrt(18) ≈ 4.24 away: decays 0, 1 and 2 reach it
        // (ranges 5000, 39, about 5.32), decay 3 (about 2.42) does not, so its reach stays 0.
        const float farthest = std::sqrt(4.0f * 4 + 1 + 1);
        EXPECT_NEAR(light.shadowReach, light.range > farthest ? farthest : 0.0f, 1e-4f) << c.decay;
    }
}

// ---- Constraints ------------------------------------------------------------

TEST(ConstraintTest, PointThenOrientTakesPositionAndRotation)
{
    Scene s;
    TransformNode& node = s.Add();
    TransformNode& a = s.Add();
    TransformNode& b = s.Add();
    node.scale[0] = 2;
    a.translate[0] = 5;
    b.rotate[2] = 90;
    b.scale[1] = 3;
    node.constraintCapacity = 2;
    // Constraints are applied in the order added: Point takes target 1's position, then Orient
    // takes target 2's rotation.
    node.AddConstraint(static_cast<uint32_t>(ConstraintKind::Point), 1);
    node.AddConstraint(static_cast<uint32_t>(ConstraintKind::Orient), 2);
    s.Evaluate(0, true);
    ExpectPoint(node.worldMatrix.m[3], -5, 0, 0, "position of the first target");
    // The second target's rotation (a quarter about z) with the node's own scale.
    ExpectPoint(node.worldMatrix.m[0], 0, 2, 0, "x axis");
    ExpectPoint(node.worldMatrix.m[1], -1, 0, 0, "y axis");
}

TEST(ConstraintTest, AimStraightAboveGivesQuarterPitch)
{
    Scene s;
    TransformNode& node = s.Add();
    TransformNode& target = s.Add();
    // Straight up gives no horizontal direction (dx = dz = 0); the aim must still produce a finite
    // quarter pitch.
    target.translate[1] = -10; // engine y = +10: straight above the node
    node.constraintCapacity = 1;
    node.AddConstraint(static_cast<uint32_t>(ConstraintKind::Aim), 1);
    s.Evaluate(0, true);
    // dx = dz = 0: pitch -90 degrees (the target is above), yaw -(90 - 0).
    Matrix43 expected;
    expected.RotateXYZ(1.5707964f, -1.5707964f, 0);
    for (int r = 0; r < 4; ++r) ExpectPoint(node.worldMatrix.m[r], expected.m[r][0], expected.m[r][1], expected.m[r][2]);
}

TEST(ConstraintTest, ScaleConstraintDoesNotCompoundOverFrames)
{
    Scene s;
    TransformNode& node = s.Add();
    TransformNode& target = s.Add();
    node.translate[0] = 1;
    target.scale[0] = target.scale[1] = target.scale[2] = 3;
    node.constraintCapacity = 1;
    node.AddConstraint(static_cast<uint32_t>(ConstraintKind::Scale), 1);
    s.Evaluate(0, true);
    // Three unforced frames: the target's scale of 3 must replace the node's scale each time, not
    // multiply it into 9, 27 and 81.
    for (int frame = 1; frame <= 3; ++frame) s.Evaluate(static_cast<float>(frame), false);
    float scale[3];
    node.worldMatrix.ExtractScale(scale);
    ExpectPoint(scale, 3, 3, 3);
    ExpectPoint(node.worldMatrix.m[3], -1, 0, 0, "own position kept");
}

// ---- Skinning ---------------------------------------------------------------

TEST(SkinningTest, InfluenceRulesDropJointsByWeight)
{
    struct Case {
        float weight;
        int32_t joint1, joint2, mode;
    };
    // Weight 1 keeps only the first joint (mode 1), 0 only the second (mode 2), between both (mode
    // 3); weights below 0 act as 0 and above 1 as 1.
    const Case cases[] = {{1.0f, 4, -1, 1}, {0.0f, -1, 5, 2}, {0.5f, 4, 5, 3}, {-0.5f, -1, 5, 2}, {1.5f, 4, -1, 1}};
    for (const Case& c : cases) {
        Skincluster skin;
        const float p[3] = {1, 2, 3};
        AddInfluence(skin, 4, 5, c.weight, p);
        const SkinVertex& v = skin.vertices[0];
        EXPECT_EQ(v.joint1, c.joint1) << c.weight;
        EXPECT_EQ(v.joint2, c.joint2) << c.weight;
        EXPECT_EQ(v.mode, c.mode) << c.weight;
        ExpectPoint(v.source, 1, 2, 3);
    }
}

TEST(SkinningTest, BindPoseGivesIdentitySkinMatrices)
{
    Scene s;
    TransformNode& root = s.Add(-1, NodeKind::Joint);
    root.translate[0] = 2;
    root.rotate[1] = 30;
    root.jointOrient[2] = 15;
    TransformNode& child = s.Add(0, NodeKind::Joint);
    child.translate[1] = 3;
    child.rotate[0] = 45;
    child.scale[2] = 2;
    // The bind pose is taken from joints 0 and 1 as they stand; evaluating the unchanged pose must
    // make every skin matrix the identity.
    SetupBindPose(s.nodes, {0, 1});
    s.Evaluate(0, true);
    for (auto& n : s.nodes) {
        ModelView(*n, Matrix43{});
        ExpectIdentity(n->skinMatrix);
    }
    Skincluster skin;
    const float p[3] = {1, 2, 3};
    AddInfluence(skin, 0, 1, 0.25f, p);
    const float normal[3] = {0, 0, 1};
    SetSkinNormals(skin, 1, nullptr, normal);
    // Identity skin matrices leave the point and the normal as given; a second Deform returns
    // false since the skin is already marked done.
    EXPECT_TRUE(Deform(skin, s.nodes));
    ExpectPoint(skin.vertices[0].result, 1, 2, 3);
    ExpectPoint(skin.normals[0].result, 0, 0, 1);
    EXPECT_FALSE(Deform(skin, s.nodes)) << "done flag";
}

TEST(SkinningTest, SecondJointFollowsFullyAtWeightZero)
{
    Scene s;
    s.Add(-1, NodeKind::Joint);
    s.Add(-1, NodeKind::Joint);
    SetupBindPose(s.nodes, {0, 1});
    // Moved after the bind pose; z keeps its sign here, unlike x and y.
    s.nodes[1]->translate[2] = 5; // moved after the bind pose
    s.Evaluate(0, true);
    for (auto& n : s.nodes) ModelView(*n, Matrix43{});
    Skincluster skin;
    const float p[3] = {1, 1, 1};
    AddInfluence(skin, 0, 1, 0.0f, p);
    Deform(skin, s.nodes);
    // Weight 0 puts the whole vertex on the second joint, so (1, 1, 1) moves by its 5 in z to (1,
    // 1, 6).
    ExpectPoint(skin.vertices[0].result, 1, 1, 6);
}

} // namespace
} // namespace varneth
