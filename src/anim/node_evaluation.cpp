/*
 * Brings transform nodes, cameras, materials, texture placements and lights to an animation time.
 * Each evaluator reads its channels through per-record slot indices into the object's curve table,
 * keeping a field's current value when its slot has no curve, then derives matrices and copies the
 * results into a params block or matrix field that later stages read. A node needs its parent's
 * world matrix already done, cameras and lights read node matrices, and environment texture
 * placements read the camera's view matrix, so callers must evaluate in that order.
 */
#include "anim/node_evaluation.h"

#include "math/bounding_box.h"

#include <cmath>

namespace varneth {

namespace {

constexpr float kPi = 3.14159265358979f;

// Slot -1 or an index outside the table keeps the current value, so a channel without a curve
// holds what was loaded or last set.
float Evaluated(const CurveList& curves, int32_t slot, float t, float current)
{
    AnimCurve* curve = CurveAt(curves, slot);
    return curve ? curve->Evaluate(t) : current;
}

// Rotation of pi about y: rows (cos pi, 0, sin pi), (0, 1, 0), (-sin pi, 0, cos pi).
Matrix43 HalfTurnAboutY()
{
    Matrix43 r;
    const float cs = static_cast<float>(std::cos(static_cast<double>(kPi)));
    const float sn = static_cast<float>(std::sin(static_cast<double>(kPi)));
    r.m[0][0] = cs;
    r.m[0][2] = sn;
    r.m[2][0] = -sn;
    r.m[2][2] = cs;
    return r;
}

void NegateColumn(Matrix43& m, int column)
{
    // Flips the column in all four rows, translation included.
    for (auto& row : m.m) row[column] = -row[column];
}

void ApplyRotation(const TransformNode& node, Matrix43& m)
{
    // Euler angles are rotate plus rotateOffset in degrees; x enters negated as for every
    // engine-frame conversion.
    if (node.useQuaternion) {
        Matrix43 q;
        q.FromQuaternion(node.quaternion[0], node.quaternion[1], node.quaternion[2], node.quaternion[3]);
        m.Multiply(q);
    } else {
        m.RotateXYZ((node.rotate[0] + node.rotateOffset[0]) * -kDegToRad, (node.rotate[1] + node.rotateOffset[1]) * kDegToRad,
                    (node.rotate[2] + node.rotateOffset[2]) * kDegToRad);
    }
}

float Distance(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

AnimCurve* CurveAt(const CurveList& curves, int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= curves.size()) return nullptr;
    return curves[static_cast<size_t>(index)].get();
}

void ComposeLocalMatrix(const TransformNode& node, Matrix43& m)
{
    // Effective scale per axis, e.g. scale 2 with scaleFactor 1.5 gives 3.
    const float sx = node.scale[0] * node.scaleFactor[0];
    const float sy = node.scale[1] * node.scaleFactor[1];
    const float sz = node.scale[2] * node.scaleFactor[2];
    m.SetIdentity();
    // Joints use no pivots: scale, rotation, joint orient, then translation with x and y negated.
    if (node.kind == static_cast<uint32_t>(NodeKind::Joint)) {
        m.ScaleColumns(sx, sy, sz);
        ApplyRotation(node, m);
        m.RotateXYZ(node.jointOrient[0] * -kDegToRad, node.jointOrient[1] * kDegToRad, node.jointOrient[2] * kDegToRad);
        m.Translate(-(node.translateOffset[0] + node.translate[0]), -(node.translateOffset[1] + node.translate[1]),
                    node.translateOffset[2] + node.translate[2]);
        return;
    }
    const float* sp = node.scalePivot;
    const float* rp = node.rotatePivot;
    // Scale about the scale pivot, move to the rotate pivot, rotate about it,
    // then translate; positions enter the engine frame with x and y negated.
    m.m[3][0] = sp[0];
    m.m[3][1] = sp[1];
    m.m[3][2] = -sp[2];
    m.ScaleColumns(sx, sy, sz);
    m.Translate(-(sp[0] - rp[0]), -(sp[1] - rp[1]), sp[2] - rp[2]);
    ApplyRotation(node, m);
    m.Translate(-(node.translateOffset[0] + node.translate[0] + rp[0]), -(node.translateOffset[1] + node.translate[1] + rp[1]),
                node.translateOffset[2] + node.translate[2] + rp[2]);
}

void EvaluateTransform(TransformNode& node, const CurveList& curves, const NodeList* nodes, float t, bool force)
{
    node.time = t;
    const TransformNode* parent = nullptr;
    if (nodes && node.parent >= 0 && static_cast<size_t>(node.parent) < nodes->size()) {
        parent = (*nodes)[static_cast<size_t>(node.parent)].get();
        // A node naming itself as parent is treated as a root, so its world is never multiplied by
        // itself.
        if (parent == &node) parent = nullptr;
    }
    if (node.animated || force) {
        using S = TransformNode;
        // Maps the ten curve slots to fields in slot order; the order must match the slot indices
        // stored in node.curves.
        float* values[S::kSlotCount] = {&node.translate[0], &node.translate[1], &node.translate[2], &node.scale[0], &node.scale[1],
                                        &node.scale[2],     &node.rotate[0],    &node.rotate[1],    &node.rotate[2], &node.visibility};
        for (int s = 0; s < S::kSlotCount; ++s) *values[s] = Evaluated(curves, node.curves[s], t, *values[s]);
        ComposeLocalMatrix(node, node.localMatrix);
        if (!parent) node.worldMatrix = node.localMatrix;
    } else if (!parent && !node.constraints.empty()) {
        // Constraints write the world matrix; start each frame from the
        // node's own transform so they do not act on last frame's result.
        node.worldMatrix = node.localMatrix;
    }
    // Runs for every child even when nothing of it is animated, so it follows a moving parent; the
    // parent must already be evaluated this frame.
    if (parent) MultiplyMatrices(node.localMatrix, parent->worldMatrix, node.worldMatrix);
}

void ModelView(TransformNode& node, const Matrix43& view)
{
    if (node.kind == static_cast<uint32_t>(NodeKind::Joint)) {
        // Joints go through the bind matrix first: skin = bind x world, model-view = skin x view.
        MultiplyMatrices(node.bindMatrix, node.worldMatrix, node.skinMatrix);
        MultiplyMatrices(node.skinMatrix, view, node.modelViewMatrix);
    } else {
        MultiplyMatrices(node.worldMatrix, view, node.modelViewMatrix);
    }
}

void EvaluateCamera(Camera& camera, const CurveList& curves, const NodeList* nodes, float t, bool force)
{
    camera.time = t;
    for (int s = 0; s < Camera::kSlotCount; ++s) camera.channels[s] = CameraChannelAt(camera, curves, s, t, force);
    if (camera.ownNode) {
        // A camera's own node is evaluated as a root at time 0 with force on every call, and the
        // view is the inverse of its world.
        EvaluateTransform(*camera.ownNode, curves, nullptr, 0.0f, true);
        camera.viewMatrix = camera.ownNode->worldMatrix;
        camera.viewMatrix.Invert();
    } else if (nodes && camera.node >= 0 && static_cast<size_t>(camera.node) < nodes->size()) {
        // A scene node's world is mirrored into view conventions: translation negated, column 1
        // flipped, a half turn about y, inversion, then column 1 flipped back.
        Matrix43 m = (*nodes)[static_cast<size_t>(camera.node)]->worldMatrix;
        m.m[3][0] = -m.m[3][0];
        m.m[3][1] = -m.m[3][1];
        m.m[3][2] = -m.m[3][2];
        NegateColumn(m, 1);
        m.Multiply(HalfTurnAboutY());
        m.Invert();
        NegateColumn(m, 1);
        camera.viewMatrix = m;
    }
    // An override lasts one evaluation; the flag is cleared once channels have been read.
    camera.overridden = 0;
    // A focal length of 0 or less leaves the field of view unchanged.
    if (camera.channels[Camera::kFocalLength] > 0.0f) camera.params.fieldOfView = FovFromFocalLength(camera.channels[Camera::kFocalLength]);
    camera.params.nearDistance = camera.channels[Camera::kNear];
    camera.params.farDistance = camera.channels[Camera::kFar];
}

float CameraChannelAt(const Camera& camera, const CurveList& curves, int slot, float t, bool force)
{
    if (slot < 0 || slot >= Camera::kSlotCount) return 0.0f;
    const float current = camera.channels[slot];
    if (!(camera.animated || force) || camera.overridden) return current;
    return Evaluated(curves, camera.curves[slot], t, current);
}

float FocalLengthFromFov(float fov)
{
    // fov 90 gives (180 - 90) x 0.008726646 = 0.785 rad, tan 1, so 18 mm; FovFromFocalLength(18)
    // gives atan 1 x 114.59155 = 90, then 180 - 90 = 90, so the two functions undo each other.
    return 18.0f * static_cast<float>(std::tan(static_cast<double>((180.0f - fov) * 0.008726646f)));
}

float FovFromFocalLength(float focalLength)
{
    return 180.0f - static_cast<float>(std::atan(static_cast<double>(focalLength / 18.0f))) * 114.59155f;
}

void EvaluateMaterial(Material& m, const CurveList& curves, float t, bool force)
{
    m.time = t;
    // Nothing to evaluate: the outputs and params keep their earlier values.
    if (!m.animated && !force) {
        m.overridden = 0;
        return;
    }
    // A direct set this frame keeps its values, but the outputs below are still rebuilt from them.
    if (!m.overridden) {
        float* values[Material::kSlotCount] = {&m.diffuse,     &m.transparency, &m.ambient[0],  &m.ambient[1],
                                               &m.ambient[2],  &m.colour[0],    &m.colour[1],   &m.colour[2],
                                               &m.specular[0], &m.specular[1],  &m.specular[2], &m.cosinePower};
        for (int s = 0; s < Material::kSlotCount; ++s) *values[s] = Evaluated(curves, m.curves[s], t, *values[s]);
    }
    for (int k = 0; k < 4; ++k) {
        m.ambientOut[k] = m.ambient[k];
        m.specularOut[k] = m.specular[k];
    }
    // Diffuse rgb is colour x diffuse: colour 0.8 with diffuse 0.5 gives 0.4; transparency 0.25
    // gives alpha 0.75.
    for (int k = 0; k < 3; ++k) m.diffuseOut[k] = m.colour[k] * m.diffuse;
    // The drawn alpha comes from the transparency, not the colour's alpha.
    m.diffuseOut[3] = 1.0f - m.transparency;
    m.overridden = 0;
    MaterialParams& gl = m.params;
    gl.type = m.type;
    gl.animated = m.animated ? 1 : 0;
    for (int k = 0; k < 4; ++k) {
        gl.ambient[k] = m.ambientOut[k];
        gl.diffuse[k] = m.diffuseOut[k];
        gl.specular[k] = m.specularOut[k];
        gl.slots[k] = m.textures[k];
    }
    gl.cosinePower = m.cosinePower;
    gl.layerMode = m.layerValue;
    gl.pass = m.materialPass;
}

void EvaluateTexturePlacement(TextureRecord& tp, const CurveList& curves, const Camera* camera, float t, bool force)
{
    tp.time = t;
    // Environment placement (mode 2) follows the camera instead of curves; with no camera the
    // previous matrix stays.
    if (tp.texGenMode == 2) {
        if (!camera) return;
        Matrix43 m = camera->viewMatrix;
        m.Multiply(HalfTurnAboutY());
        m.Invert();
        NegateColumn(m, 0);
        NegateColumn(m, 1);
        // Translation cleared so only the camera's orientation moves the coordinates.
        m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
        tp.textureMatrix = m;
        return;
    }
    if (!tp.animated && !force) return;
    if (!tp.overridden) {
        for (int s = 0; s < TextureRecord::kSlotCount; ++s) tp.placement[s] = Evaluated(curves, tp.curves[s], t, tp.placement[s]);
    }
    tp.overridden = 0;
    const float* p = tp.placement;
    // A 2D transform of texture coordinates, about the texture centre.
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1;
    float tu = -0.5f, tv = -0.5f;
    const float a = p[TextureRecord::kFrameRotation] * -kDegToRad;
    if (a != 0.0f) {
        const float cs = static_cast<float>(std::cos(static_cast<double>(a)));
        const float sn = static_cast<float>(std::sin(static_cast<double>(a)));
        m00 = cs;
        m01 = sn;
        m10 = -sn;
        m11 = cs;
        tu = -0.5f * cs + 0.5f * sn;
        tv = -0.5f * sn - 0.5f * cs;
    }
    tu = tu + 0.5f - p[TextureRecord::kFrameOffsetU];
    tv = tv + 0.5f + p[TextureRecord::kFrameOffsetV] - 1.0f;
    const float repeatU = p[TextureRecord::kRepeatU];
    const float repeatV = p[TextureRecord::kRepeatV];
    if (repeatU != 1.0f) {
        m00 *= repeatU;
        m10 *= repeatU;
        tu *= repeatU;
    }
    if (repeatV != 1.0f) {
        m01 *= repeatV;
        m11 *= repeatV;
        tv *= repeatV;
    }
    tu = tu + p[TextureRecord::kOffsetU] - 0.5f;
    tv = tv - p[TextureRecord::kOffsetV] + 1.0f - 0.5f;
    const float b = p[TextureRecord::kRotation] * -kDegToRad;
    if (b != 0.0f) {
        const float cs = static_cast<float>(std::cos(static_cast<double>(b)));
        const float sn = static_cast<float>(std::sin(static_cast<double>(b)));
        auto turn = [cs, sn](float& x, float& y) {
            const float nx = x * cs - y * sn;
            const float ny = x * sn + y * cs;
            x = nx;
            y = ny;
        };
        turn(m00, m01);
        turn(m10, m11);
        turn(tu, tv);
    }
    tu += 0.5f;
    tv += 0.5f;
    Matrix43& out = tp.textureMatrix;
    out.SetIdentity();
    out.m[0][0] = m00;
    out.m[0][1] = m01;
    out.m[1][0] = m10;
    out.m[1][1] = m11;
    out.m[3][0] = tu;
    out.m[3][1] = tv;
}

void EvaluateLight(Light& light, const CurveList& curves, const NodeList* nodes, float t, bool force)
{
    // Going back in time gives a step of 0, never a negative one.
    light.timeStep = t - light.lastTime;
    if (light.timeStep < 0.0f) light.timeStep = 0.0f;
    light.lastTime = t;
    if ((light.animated || force) && !light.overridden) {
        // Ambient lights animate ambientColour through the colour slots; other types animate
        // colour.
        float* colour = light.type == Light::kAmbient ? light.ambientColour : light.colour;
        float* values[Light::kSlotCount] = {&light.intensity, &colour[0], &colour[1], &colour[2], &light.coneAngle, &light.coneFalloff};
        for (int s = 0; s < Light::kSlotCount; ++s) *values[s] = Evaluated(curves, light.curves[s], t, *values[s]);
        // All three colour sets are rebuilt as rgb x intensity with alpha copied, but only when
        // the curves were evaluated.
        const float* inputs[3] = {light.ambientColour, light.colour, light.thirdColour};
        float* outputs[3] = {light.ambientOut, light.colourOut, light.thirdOut};
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) outputs[c][k] = inputs[c][k] * light.intensity;
            outputs[c][3] = inputs[c][3];
        }
    }
    // Without a valid node the local position and direction are used unchanged.
    for (int k = 0; k < 3; ++k) {
        light.viewPosition[k] = light.localPosition[k];
        light.worldPosition[k] = light.localPosition[k];
        light.worldDirection[k] = light.localDirection[k];
    }
    if (nodes && light.node >= 0 && static_cast<size_t>(light.node) < nodes->size()) {
        const TransformNode& node = *(*nodes)[static_cast<size_t>(light.node)];
        // Position goes to view space through the model-view matrix, while worldPosition is the
        // node's world translation.
        light.nodeMatrix = node.modelViewMatrix;
        light.nodeMatrix.TransformPoint(light.localPosition, light.viewPosition);
        node.worldMatrix.GetTranslation(light.worldPosition);
        light.nodeMatrix.TransformVector(light.localDirection, light.worldDirection);
    }
    const float length = std::sqrt(light.worldDirection[0] * light.worldDirection[0] + light.worldDirection[1] * light.worldDirection[1] +
                                   light.worldDirection[2] * light.worldDirection[2]);
    // A zero-length direction is left at zero.
    if (length > 0.0f) {
        for (float& d : light.worldDirection) d /= length;
    }
    light.overridden = 0;
    // Range: where intensity / (d^n + 1) at 20 x intensity falls to 0.05.
    const float reach = 20.0f * light.intensity;
    switch (light.decay) {
    case 1: light.range = reach - 1.0f; break;
    case 2: light.range = std::sqrt(reach) - 1.0f; break;
    case 3: light.range = std::pow(reach, 0.333333f) - 1.0f; break;
    default: light.range = 5000.0f; break;
    }
    // Reset on every evaluation; ExtendShadowReach raises it again afterwards.
    light.shadowReach = 0.0f;
    LightParams& gl = light.params;
    gl.type = light.type;
    gl.intensity = light.intensity;
    gl.decay = light.decay;
    for (int k = 0; k < 3; ++k) {
        gl.position[k] = light.viewPosition[k];
        gl.direction[k] = light.worldDirection[k];
    }
    for (int k = 0; k < 4; ++k) {
        gl.ambient[k] = light.ambientOut[k];
        gl.diffuse[k] = light.colourOut[k];
        // Specular takes the same values as diffuse.
        gl.specular[k] = light.colourOut[k];
    }
    gl.coneAngle = light.coneAngle;
    gl.penumbraAngle = light.coneFalloff;
}

float IntensityAt(const Light& light, const BoundingBox& box, const Matrix43& matrix)
{
    // Decay outside 1 to 3 returns full intensity. Otherwise the nearest of the eight transformed
    // corners is used: distance 3 with decay 2 and intensity 10 gives 10 / (9 + 1) = 1.
    if (light.decay < 1 || light.decay > 3) return light.intensity;
    float d = 0.0f;
    for (int i = 0; i < 8; ++i) {
        float p[3];
        matrix.TransformPoint(box.corners[i], p);
        const float corner = Distance(light.worldPosition, p);
        if (i == 0 || corner < d) d = corner;
    }
    const float falloff = light.decay == 1 ? d : light.decay == 2 ? d * d : d * d * d;
    return light.intensity / (falloff + 1.0f);
}

void ExtendShadowReach(Light& light, const BoundingBox& box, const Matrix43& matrix)
{
    for (int i = 0; i < 8; ++i) {
        float p[3];
        matrix.TransformPoint(box.corners[i], p);
        const float d = Distance(light.worldPosition, p);
        // Only corners strictly inside the range count.
        if (d < light.range && d > light.shadowReach) light.shadowReach = d;
    }
}

} // namespace varneth
