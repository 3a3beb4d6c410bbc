#include "application/live_reload.h"

#include "config/engine_config.h"
#include "config/engine_script.h"
#include "menu/setup_menu.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace varneth {

LiveReload::LiveReload(Archive* archive, EngineConfig* config) : archive_(archive), config_(config)
{
    if (archive_) archive_->SetOpenNotice(&LiveReload::Notice, this);
    // The scripts are watched even before they are read, so that one
    // written later counts too.
    for (const char* script : {kEngineScriptFile, kSceneScriptFile, kSpecialFxScriptFile, SyncTracks::kFileName})
        watch_.Add(script);
}

LiveReload::~LiveReload()
{
    if (archive_) archive_->SetOpenNotice(nullptr, nullptr);
}

void LiveReload::Notice(void* user, const char* name)
{
    static_cast<LiveReload*>(user)->watch_.Add(name);
}

bool LiveReload::ReloadEngineScript()
{
    // Over the defaults, as at start-up; all or nothing.
    EngineConfig fresh;
    SetConfigDefaults(&fresh);
    if (!config_ || !ApplyEngineScript(&fresh, kEngineScriptFile)) return false;
    // The window and its pixel format exist: their settings stay. The glow
    // and flare settings belong to specialfx.ini.
    const EngineConfig& now = *config_;
    fresh.fullscreen = now.fullscreen;
    fresh.screenWidth = now.screenWidth;
    fresh.screenHeight = now.screenHeight;
    fresh.colorBits = now.colorBits;
    fresh.depthBits = now.depthBits;
    fresh.stencilBits = now.stencilBits;
    fresh.vsync = now.vsync;
    fresh.setupMenu = now.setupMenu;
    fresh.menuWidth = now.menuWidth;
    fresh.menuHeight = now.menuHeight;
    fresh.glowSize = now.glowSize;
    fresh.lensBlendA = now.lensBlendA;
    fresh.lensBlendB = now.lensBlendB;
    *config_ = fresh;
    // The movement keys may be bound anew.
    if (scene_) scene_->BindKeys();
    return true;
}

bool LiveReload::Reload(const char* name)
{
    if (strcmp(name, kEngineScriptFile) == 0) return ReloadEngineScript();
    if (!scene_) return false;
    if (strcmp(name, kSceneScriptFile) == 0) return viewerMode_ || ReloadSceneScript(scene_, name);
    if (strcmp(name, kSpecialFxScriptFile) == 0) return ReloadSpecialFxScript(scene_, name);
    // In viewer mode the production's tracks are not read.
    if (strcmp(name, SyncTracks::kFileName) == 0) return viewerMode_ || scene_->LoadTracks(name);
    return scene_->ReloadFile(name);
}

int LiveReload::Poll()
{
    int reloaded = 0;
    for (const std::string& name : watch_.Poll()) {
        if (Handle(name.c_str())) ++reloaded;
    }
    return reloaded;
}

bool LiveReload::Handle(const char* name)
{
    // Read before the demo starts and never again.
    if (strcmp(name, SetupMenu::kScriptFile) == 0) return false;
    const int errors = gErrorLog ? gErrorLog->ErrorCount() : 0;
    const bool ok = Reload(name);
    const bool clean = ok && (!gErrorLog || gErrorLog->ErrorCount() == errors);
    // The author sees at once which edit counted.
    if (clean) {
        fprintf(stderr, "varneth: reloaded %s\n", name);
    } else if (!ok) {
        fprintf(stderr, "varneth: %s not reloaded; the old one stays\n", name);
    } else {
        fprintf(stderr, "varneth: reloaded %s, with errors\n", name);
    }
    return clean;
}

} // namespace varneth
