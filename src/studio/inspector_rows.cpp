/*
 * Turns the current scene into flat rows for the inspector. BuildNodeRows gives each scene entry
 * an object row followed by its nodes in depth-first order, and BuildCameraRows one row per camera
 * of the scene's first object. Positions go through FileFramePosition, which negates the engine's
 * x and y. Both builders clear their vector first and leave it empty when the current scene index
 * is out of range.
 */
#include "studio/inspector_rows.h"

#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "scene/scene_manager.h"

#include <cstddef>

namespace varneth {

namespace {

void EyePosition(const Camera& camera, float out[3])
{
    // The view matrix takes the world to the eye; its inverse's translation
    // is the eye in the world.
    Matrix43 eye = camera.viewMatrix;
    eye.Invert();
    // Example: an eye at engine (1, 2, 3) shows as (-1, -2, 3).
    FileFramePosition(eye.m[3], out);
}

void AddObjectRows(const Object& object, int entry, int index, std::vector<InspectorNodeRow>* rows)
{
    const int count = static_cast<int>(object.nodes.size());
    InspectorNodeRow head;
    head.entry = entry;
    head.object = index;
    head.name = object.name;
    // The object row has children only when the object has nodes.
    head.hasChildren = count > 0;
    rows->push_back(head);

    // Depth first, children in table order, through child and sibling links
    // made in one pass. A parent index that names no node (or the node
    // itself) makes a root; the nodes of a loop of parents, which no root
    // reaches, are not listed.
    auto parentOf = [&](int node) {
        const int parent = object.nodes[static_cast<size_t>(node)]->parent;
        return parent >= 0 && parent < count && parent != node ? parent : -1;
    };
    const size_t n = static_cast<size_t>(count);
    std::vector<int> firstChild(n + 1, -1);  // slot count: the roots
    std::vector<int> nextSibling(n, -1);
    std::vector<int> depths(n, 1);
    // Walking backwards and putting each node at the front of its parent's list leaves every list
    // in ascending order: nodes 0 (a root), 1 and 2 (both under 0) give firstChild[0] = 1,
    // nextSibling[1] = 2 and firstChild[n] = 0.
    for (int node = count - 1; node >= 0; --node) {
        const int parent = parentOf(node);
        const size_t list = parent < 0 ? n : static_cast<size_t>(parent);
        nextSibling[static_cast<size_t>(node)] = firstChild[list];
        firstChild[list] = node;
    }
    std::vector<int> stack;
    std::vector<int> children;
    auto pushChildren = [&](size_t list, int depth) {
        children.clear();
        for (int c = firstChild[list]; c >= 0; c = nextSibling[static_cast<size_t>(c)]) children.push_back(c);
        // Children are pushed last to first, so the first child is popped first and siblings come
        // out in table order.
        for (size_t i = children.size(); i-- > 0;) {
            depths[static_cast<size_t>(children[i])] = depth;
            stack.push_back(children[i]);
        }
    };
    pushChildren(n, 1);
    while (!stack.empty()) {
        const int node = stack.back();
        stack.pop_back();
        const TransformNode& record = *object.nodes[static_cast<size_t>(node)];
        InspectorNodeRow row;
        row.entry = entry;
        row.object = index;
        row.node = node;
        row.depth = depths[static_cast<size_t>(node)];
        row.name = record.name;
        FileFramePosition(record.worldMatrix.m[3], row.position);
        row.visibility = record.visibility;
        // A node has children only when its own list is not empty; in the example above node 2 has
        // none.
        row.hasChildren = firstChild[static_cast<size_t>(node)] >= 0;
        rows->push_back(row);
        pushChildren(static_cast<size_t>(node), row.depth + 1);
    }
}

} // namespace

void FileFramePosition(const float engine[3], float out[3])
{
    // Adding 0 turns the -0 of a negated 0 into 0, so that it shows as one.
    out[0] = -engine[0] + 0.0f;
    out[1] = -engine[1] + 0.0f;
    // z keeps its sign: engine (0, 2, 5) becomes (0, -2, 5).
    out[2] = engine[2];
}

void BuildNodeRows(const SceneManager& scene, std::vector<InspectorNodeRow>* rows)
{
    if (!rows) return;
    rows->clear();
    const int current = scene.CurrentScene();
    if (current < 0 || current >= SceneManager::kMaxScenes) return;
    const SceneSlot& slot = scene.Scene(current);
    // Entries whose object is not found are skipped, so entry numbers in the rows can have gaps.
    for (int entry = 0; entry < slot.objectCount; ++entry) {
        const Object* object = scene.GetObject(slot.objects[entry]);
        if (object) AddObjectRows(*object, entry, slot.objects[entry], rows);
    }
}

void BuildCameraRows(const SceneManager& scene, std::vector<InspectorCameraRow>* rows)
{
    if (!rows) return;
    rows->clear();
    const int current = scene.CurrentScene();
    if (current < 0 || current >= SceneManager::kMaxScenes) return;
    const SceneSlot& slot = scene.Scene(current);
    // Only the first entry's object supplies cameras; with no entries or no such object there are
    // no rows.
    const Object* object = slot.objectCount > 0 ? scene.GetObject(slot.objects[0]) : nullptr;
    if (!object) return;
    for (int i = 0; i < static_cast<int>(object->cameras.size()); ++i) {
        const Camera& camera = *object->cameras[static_cast<size_t>(i)];
        InspectorCameraRow row;
        row.index = i;
        row.name = camera.name;
        // Compares addresses, so it marks only the camera object the scene is looking through.
        row.looking = scene.CurrentCamera() == &camera;
        EyePosition(camera, row.position);
        row.fieldOfView = camera.params.fieldOfView;
        row.nearDistance = camera.params.nearDistance;
        row.farDistance = camera.params.farDistance;
        rows->push_back(row);
    }
}

const char* LightKindName(int type)
{
    // Any type outside the four known kinds reads as unknown.
    switch (type) {
    case Light::kDirectional: return "directional";
    case Light::kAmbient: return "ambient";
    case Light::kPoint: return "point";
    case Light::kSpot: return "spot";
    default: return "unknown";
    }
}

} // namespace varneth
