#include "scene/scene_content.h"

#include "effects/particle_system.h"
#include "object/object.h"
#include "platform/music.h"
#include "render/texture.h"
#include "resources/services.h"

namespace varneth {

SceneContent::SceneContent() = default;

SceneContent::~SceneContent()
{
    // The music first, then the objects; the textures kept after reloads last.
    music.reset();
    ClearObjects();
    retired.clear();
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

bool SceneContent::Retire(Texture* texture)
{
    if (!texture) return true;
    if (!texture->OwnsFrames()) {
        delete texture;
        return true;
    }
    if (static_cast<int>(retired.size()) >= kMaxRetiredTextures) {
        // Deleting it could leave a sharer without its GL texture: keep it
        // alive and unlisted rather than risk that.
        LogText(LogLevel::Error, "txt_ReloadLimit", kMaxRetiredTextures);
        return false;
    }
    retired.emplace_back(texture);
    return true;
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
