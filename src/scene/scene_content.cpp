#include "scene/scene_content.h"

#include "effects/particle_system.h"
#include "object/object.h"
#include "platform/music.h"

namespace varneth {

SceneContent::SceneContent() = default;

SceneContent::~SceneContent()
{
    // The music first, then the objects.
    music.reset();
    ClearObjects();
}

Object* SceneContent::Get(int index) const
{
    if (index < 0 || index >= objectCount) return nullptr;
    return objects[static_cast<size_t>(index)].get();
}

int SceneContent::Find(const char* name) const
{
    // Shared by file name: the last loaded object of that name wins.
    for (int i = objectCount - 1; i >= 0; --i) {
        if (objects[static_cast<size_t>(i)]->HasName(name)) return i;
    }
    return -1;
}

void SceneContent::ClearObjects()
{
    for (int i = 0; i < kMaxObjects; ++i) {
        particles[static_cast<size_t>(i)].clear();
        objects[static_cast<size_t>(i)].reset();
    }
    objectCount = 0;
}

} // namespace varneth
