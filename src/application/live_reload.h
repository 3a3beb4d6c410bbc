#pragma once
// LiveReload: the player's --watch. It learns every file the production
// reads (the archive tells it each name it is asked for), watches those
// files on disk and, between two frames, reads again whatever changed:
// engine.ini (all but the display settings, which the window fixed),
// scene.ini and specialfx.ini, and any object, texture, height map, font,
// display image or music file through the scene manager, so that the demo
// carries on at the same demo time with the new data. A reload that fails
// keeps the old data; its errors are on stderr like any other. Each file
// read again is named on stderr. Given the archive and, once it exists, the
// scene manager (neither owned); the archive's notice is removed again when
// this goes.

#include "platform/file_watch.h"

namespace varneth {

class Archive;
class SceneManager;

class LiveReload {
public:
    explicit LiveReload(Archive* archive);
    ~LiveReload();
    LiveReload(const LiveReload&) = delete;
    LiveReload& operator=(const LiveReload&) = delete;

    // The manager the scene files go to. In viewer mode scene.ini is not
    // applied again (its objects are not the ones shown).
    void SetScene(SceneManager* scene, bool viewerMode) { scene_ = scene; viewerMode_ = viewerMode; }
    bool Ok() const { return watch_.Ok(); }
    const FileWatch& Watch() const { return watch_; }

    // Reads again what changed since the last call; step is the demo
    // clock's step (the capture's) that the scene is found again with.
    // Returns how many files were read again without an error.
    int Poll(float step);

private:
    static void Notice(void* user, const char* name);
    bool ReloadEngineScript();
    bool Reload(const char* name, float step);

    Archive* archive_;
    SceneManager* scene_ = nullptr;
    bool viewerMode_ = false;
    FileWatch watch_;
};

} // namespace varneth
