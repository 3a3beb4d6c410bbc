#include "scene/scene_reloader.h"

#include "effects/particle_system.h"
#include "object/object.h"
#include "platform/music.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/services.h"
#include "scene/scene_content.h"

#include <memory>
#include <new>
#include <string>

namespace varneth {

ReloadResult SceneReloader::ReloadFile(const char* fileName, double demoTime, bool playing)
{
    ReloadResult result;
    if (!fileName || !fileName[0]) {
        result.ok = false;
        return result;
    }
    SceneContent& c = *content_;
    const std::string name = fileName;
    for (int i = 0; i < c.objectCount; ++i) {
        Object* object = c.objects[static_cast<size_t>(i)].get();
        if (!object || c.objectFolders[static_cast<size_t>(i)] + object->name != name) continue;
        result.used = true;
        const bool replaced = ReloadObject(i);
        result.objectReplaced = result.objectReplaced || replaced;
        result.ok = replaced && result.ok;
    }
    if (c.music && name == c.musicRequest.file) {
        result.used = true;
        result.ok = ReloadMusic(demoTime, playing) && result.ok;
    }
    if (!c.terrainFiles[0].empty() && name == c.terrainFiles[0]) {
        result.used = true;
        result.remakeTerrain = true;
    }
    for (const std::string& file : c.hudFiles) {
        if (file != name) continue;
        result.used = true;
        result.remakeHud = true;
        break;
    }
    // Images made into textures anywhere: objects, terrain layers, flares.
    if (renderer_ && renderer_->Resources().ReloadTextureFile(fileName) > 0) result.used = true;
    if (!result.used) result.ok = false;
    return result;
}

bool SceneReloader::ReloadObject(int index)
{
    SceneContent& c = *content_;
    const size_t i = static_cast<size_t>(index);
    const char* folder = c.objectFolders[i].c_str();
    const char* textureFolder = c.textureFolders[i].c_str();
    const std::string name = c.objects[i]->name;
    // Read once without GL first: a file that does not read to its end
    // leaves the object as it was.
    {
        std::unique_ptr<Object> trial = LoadObject(folder, textureFolder, name.c_str(), nullptr);
        if (!trial->Found() || !trial->ReadToEnd()) return false;
    }
    // The old object and its particle systems give back all they made on the
    // GPU side before the new one is made (a GL texture other objects still
    // use stays, counted).
    c.particles[i].clear();
    c.objects[i]->ReleaseGpuResources();
    c.objects[i] = LoadObject(folder, textureFolder, name.c_str(), renderer_, &c.particles[i]);
    return true;
}

void SceneReloader::MakeMusic(double demoTime, bool playing)
{
    SceneContent& c = *content_;
    // There is one mixer: the old track stops and lets go of it before the
    // new one asks for it, else the new one finds the output in use.
    c.music.reset();
    c.music.reset(new (std::nothrow) Music(c.musicRequest.file.c_str(), c.musicRequest.offset, c.musicRequest.loop));
    // Music that arrives while the demo plays joins it where it is.
    if (playing && c.music) {
        c.music->Play();
        if (demoTime > 0.0) c.music->Seek(static_cast<float>(demoTime));
    }
}

bool SceneReloader::ReloadMusic(double demoTime, bool playing)
{
    MakeMusic(demoTime, playing);
    // A file that no longer plays leaves the music silent (logged by the
    // music) until a good one is saved: the old track read the same file.
    const Music* music = content_->music.get();
    return music && (music->HasStream() || music->HasModule());
}

} // namespace varneth
