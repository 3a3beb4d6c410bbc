#pragma once
// LiveReload: the player's --watch. It learns every file the production
// reads (the archive tells it each name it is asked for), watches those
// files on disk and, between two frames, reads again whatever changed:
// engine.ini (all but the display settings, which the window fixed),
// scene.ini, specialfx.ini and tracks.ini, and any object, texture, height map, font,
// display image or music file through the scene manager, so that the demo
// carries on at the same demo time with the new data. A reload that fails
// keeps the old data; its errors are on stderr like any other. Each file
// read again is named on stderr. Given the archive, the configuration that
// engine.ini fills and, once it exists, the scene manager (none owned); the
// archive's notice is removed again when this goes.

#include "platform/file_watch.h"

namespace varneth {

class Archive;
class SceneManager;
struct EngineConfig;

class LiveReload {
public:
    LiveReload(Archive* archive, EngineConfig* config);
    ~LiveReload();
    LiveReload(const LiveReload&) = delete;
    LiveReload& operator=(const LiveReload&) = delete;

    // The manager the scene files go to. In viewer mode scene.ini is not
    // applied again (its objects are not the ones shown).
    void SetScene(SceneManager* scene, bool viewerMode) { scene_ = scene; viewerMode_ = viewerMode; }
    bool Ok() const { return watch_.Ok(); }
    const FileWatch& Watch() const { return watch_; }

    // Reads again what changed since the last call. Returns how many files
    // were read again without an error.
    int Poll();
    // One changed file (what Poll does with each name the watch reports;
    // tests hand in names of their own). True when it was read again
    // without an error.
    bool Handle(const char* name);

private:
    static void Notice(void* user, const char* name);
    bool ReloadEngineScript();
    bool Reload(const char* name);

    Archive* archive_;
    EngineConfig* config_;
    SceneManager* scene_ = nullptr;
    bool viewerMode_ = false;
    FileWatch watch_;
};

} // namespace varneth
