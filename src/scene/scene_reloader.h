#pragma once
// SceneReloader: what --watch does with a file that changed on disk: it reads
// it again wherever the scene content uses it. An object file replaces its
// object once the new file reads to its end (the old object gives back its
// renderer resources first); the music is made again from the new file, the
// old track first stopped and its mixer let go, the new one playing at the
// demo's time; images made into textures are read again by the renderer.
// The terrain and the display are the owner's to make again: the result says
// so. A file that cannot be read leaves the old data (logged). Given the
// content and the renderer (may be null: no GL), neither owned.

#include <cstdint>

namespace varneth {

class RenderState;
struct SceneContent;

struct ReloadResult {
    bool used = false;            // some part of the scene reads this file
    bool ok = true;               // everything that read it again succeeded
    bool objectReplaced = false;  // pointers into the objects (cameras) are stale
    bool remakeTerrain = false;
    bool remakeHud = false;
};

class SceneReloader {
public:
    SceneReloader(SceneContent* content, RenderState* renderer) : content_(content), renderer_(renderer) {}

    // playing: the demo runs, so new music starts at once, at demoTime
    // (milliseconds).
    ReloadResult ReloadFile(const char* fileName, double demoTime, bool playing);
    bool ReloadObject(int index);
    bool ReloadMusic(double demoTime, bool playing);
    // Makes the music of the content's request (replacing any): the old
    // track is let go before the new one opens the one output.
    void MakeMusic(double demoTime, bool playing);

private:
    SceneContent* content_;
    RenderState* renderer_;
};

} // namespace varneth
