#pragma once
// SceneContent: what the scene scripts loaded, with the names and folders
// they were loaded from so that a reload reads the same files again: the
// objects (shared by file name) and their particle systems, the music and
// the files of the terrain and the display. Owned by the scene manager;
// the reloader and the frame read it. Capacity: kMaxObjects objects.

#include "scene/object_setup.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace varneth {

class Music;
class Object;

struct MusicRequest {
    std::string file;
    float offset = 0.0f;  // milliseconds of the stream that demo time 0 plays
    bool loop = false;
};

struct SceneContent {
    static constexpr int kMaxObjects = 64;

    SceneContent();
    ~SceneContent();
    SceneContent(const SceneContent&) = delete;
    SceneContent& operator=(const SceneContent&) = delete;

    std::array<std::unique_ptr<Object>, kMaxObjects> objects;
    std::array<ParticleSystems, kMaxObjects> particles;  // per object, one system per emitter node
    std::array<std::string, kMaxObjects> objectFolders;
    std::array<std::string, kMaxObjects> textureFolders;
    int32_t objectCount = 0;

    std::unique_ptr<Music> music;
    MusicRequest musicRequest;
    std::string hudFiles[4];      // font, top bar, bottom bar, progress bar
    std::string terrainFiles[3];  // height map, colour, detail
    float terrainNumbers[7] = {};

    Object* Get(int index) const;
    // The last loaded object of that name, or -1.
    int Find(const char* name) const;
    // Every object and its particles.
    void ClearObjects();
};

} // namespace varneth
