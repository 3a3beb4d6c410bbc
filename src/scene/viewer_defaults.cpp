#include "scene/viewer_defaults.h"

#include "anim/node_evaluation.h"
#include "math/bounding_box.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "resources/services.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace varneth {

namespace {

constexpr char kCameraName[] = "viewercamera";
constexpr char kKeyLightName[] = "viewerlight";
constexpr char kFillLightName[] = "viewerfill";
// A box that is a single point is framed as if it were this wide.
constexpr float kSmallestRadius = 0.5f;
// The farthest the near plane may be (the config's default near plane).
constexpr float kNearest = 0.1f;

// Appends a root node (file frame: translation, rotation in degrees) and
// brings it to time 0 with its node order, as the object setup does for the
// nodes of the file. Returns its index, or -1 when the table refused it.
int AddRootNode(Object& object, const char* name, const float translate[3], const float rotate[3])
{
    auto node = std::make_unique<TransformNode>();
    snprintf(node->name, sizeof(node->name), "%s", name);
    for (int k = 0; k < 3; ++k) {
        node->translate[k] = translate[k];
        node->rotate[k] = rotate[k];
    }
    object.SetCapacity(Object::kNodes, static_cast<int>(object.nodes.size()) + 1);
    const int index = object.AddNode(std::move(node));
    if (index < 0) return -1;
    object.BuildNodeOrder();
    EvaluateTransform(*object.nodes[static_cast<size_t>(index)], object.curveTable, &object.nodes, 0.0f, true);
    return index;
}

bool AddFramingCamera(Object& object)
{
    const BoundingBox& box = *object.bounds;
    // The box is in the engine's frame, the file frame turned half about z:
    // back into the file frame, where the node will stand, x and y change sign.
    float centre[3];
    box.Centre(centre);
    centre[0] = -centre[0];
    centre[1] = -centre[1];
    float radius = 0.5f * box.DiagonalLength();
    if (!(radius > 0.0f) || !std::isfinite(radius)) radius = kSmallestRadius;

    // The distance at which the bounding sphere fills the framed share of
    // the lens's half-angle.
    const float halfAngle = 0.5f * FovFromFocalLength(kViewerFocalLength) * kDegToRad;
    const float framed = std::atan(std::tan(halfAngle) * kViewerFramedShare);
    const float distance = radius / std::sin(framed);

    // A camera node looks down its -z with +y up; turned about x by 90
    // degrees less the elevation it looks along +y, slightly down, z up; the
    // azimuth then turns it about z. It stands opposite its view direction.
    const float azimuth = kViewerAzimuth * kDegToRad;
    const float elevation = kViewerElevation * kDegToRad;
    const float offset[3] = {std::sin(azimuth) * std::cos(elevation), -std::cos(azimuth) * std::cos(elevation),
                             std::sin(elevation)};
    const float position[3] = {centre[0] + distance * offset[0], centre[1] + distance * offset[1],
                               centre[2] + distance * offset[2]};
    const float rotate[3] = {90.0f - kViewerElevation, 0.0f, kViewerAzimuth};
    const int node = AddRootNode(object, kCameraName, position, rotate);
    if (node < 0) return false;

    // Near: halfway to the sphere, but never beyond the heads-up display,
    // whose bars and text are drawn at depth 1. Far well behind the sphere,
    // so that depth fog over the camera's range leaves the model almost clear.
    const float nearDistance = std::fmin(0.5f * (distance - radius), kNearest);
    auto camera = std::make_unique<Camera>(nearDistance, 10.0f * (distance + radius), false);
    snprintf(camera->name, sizeof(camera->name), "%s", kCameraName);
    camera->node = node;
    camera->channels[Camera::kFocalLength] = kViewerFocalLength;
    object.SetCapacity(Object::kCameras, static_cast<int>(object.cameras.size()) + 1);
    const int index = object.AddCamera(std::move(camera));
    if (index < 0) return false;
    LogText(LogLevel::Info, "txt_AddCamera", kCameraName, node);
    EvaluateCamera(*object.cameras[static_cast<size_t>(index)], object.curveTable, &object.nodes, 0.0f, true);
    return true;
}

bool AddLight(Object& object, const char* name, int type, int node, float intensity)
{
    auto light = std::make_unique<Light>();
    snprintf(light->name, sizeof(light->name), "%s", name);
    light->type = type;
    light->node = node;
    light->intensity = intensity;
    float* colour = type == Light::kAmbient ? light->ambientColour : light->colour;
    colour[0] = colour[1] = colour[2] = 1.0f;
    // As the loader marks a light without a flare texture.
    light->directional = type == Light::kDirectional ? 1 : 0;
    light->lightsGeometry = 1;
    object.SetCapacity(Object::kLights, static_cast<int>(object.lights.size()) + 1);
    const int index = object.AddLight(std::move(light));
    if (index < 0) return false;
    LogText(LogLevel::Info, "txt_AddLight", name, node);
    EvaluateLight(*object.lights[static_cast<size_t>(index)], object.curveTable, &object.nodes, 0.0f, true);
    return true;
}

} // namespace

bool AddViewerDefaults(Object& object)
{
    bool ok = true;
    const bool hasBox = object.bounds && object.bounds->minX <= object.bounds->maxX &&
                        object.bounds->minY <= object.bounds->maxY && object.bounds->minZ <= object.bounds->maxZ;
    if (object.cameras.empty() && hasBox) ok = AddFramingCamera(object) && ok;
    if (object.lights.empty() && (hasBox || !object.cameras.empty())) {
        // The headlight shines down the node of the camera the viewer looks
        // through (the first one), wherever that camera moves.
        const Camera* camera = object.GetCamera(0);
        const int node = camera && object.GetNode(camera->node) ? camera->node : -1;
        ok = AddLight(object, kKeyLightName, Light::kDirectional, node, kViewerKeyLight) && ok;
        ok = AddLight(object, kFillLightName, Light::kAmbient, -1, kViewerFillLight) && ok;
    }
    return ok;
}

} // namespace varneth
