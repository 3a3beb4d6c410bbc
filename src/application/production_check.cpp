#include "application/production_check.h"

#include "config/engine_config.h"
#include "config/engine_script.h"
#include "image/image_file.h"
#include "menu/menu.h"
#include "menu/setup_menu.h"
#include "object/object.h"
#include "platform/music.h"
#include "render/font.h"
#include "render/texture.h"
#include "resources/archive.h"
#include "resources/language_file.h"
#include "resources/script_file.h"
#include "resources/services.h"
#include "scene/object_setup.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "scene/sync_tracks.h"
#include "scene/track_targets.h"
#include "terrain/terrain.h"

#include <cstdio>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace varneth {

namespace {

// The size fonts and sprites are laid out for; it changes no verdict.
constexpr int kReferenceWidth = 800;
constexpr int kReferenceHeight = 600;

struct SwitchLine {
    int scene;
    float seconds;
    int line;
};

int Errors() { return gErrorLog ? gErrorLog->ErrorCount() : 0; }

std::string Shown(float seconds)
{
    char text[32];
    snprintf(text, sizeof text, "%g", static_cast<double>(seconds));
    return text;
}

} // namespace

ProductionCheck::ProductionCheck(const char* archiveName, const char* password)
    : archive_(new Archive()), previousArchive_(gArchive), content_(std::make_unique<SceneContent>())
{
    gArchive = archive_;
    // Without one the production is its loose files, as for the player.
    struct stat info;
    if (archiveName && stat(archiveName, &info) == 0) archive_->OpenArchive(archiveName, password);
}

ProductionCheck::~ProductionCheck()
{
    gArchive = previousArchive_;
    delete archive_;
}

int ProductionCheck::Run()
{
    const int errorsBefore = gErrorLog ? gErrorLog->ErrorCount() : 0;
    CheckArchiveCopies();
    CheckLanguageFile();
    const bool setupMenu = CheckEngineScript();
    CheckSceneScript();
    CheckSpecialFxScript();
    CheckSetupScript(setupMenu);
    CheckTracks();
    return gErrorLog ? gErrorLog->ErrorCount() - errorsBefore : 0;
}

void ProductionCheck::CheckArchiveCopies()
{
    // The player reads the archive first: a loose file that differs from
    // the archived one is an edit that does not count.
    for (int a = 0; a < archive_->ArchiveCount(); ++a) {
        for (const ArchiveFileInfo& file : archive_->ListFiles(a)) {
            int holder = -1;
            if (archive_->CompareLooseCopy(file.path.c_str(), &holder) != Archive::LooseCopy::Differs) continue;
            // Only the archive that is read first decides.
            if (holder != a) continue;
            LogScope where(file.path.c_str());
            LogText(LogLevel::Yellow, "txt_CheckStaleCopy", archive_->ArchiveName(a));
        }
    }
}

void ProductionCheck::CheckLanguageFile()
{
    // The production's own, or the installed one the player falls back to.
    if (FindLanguageFile().empty()) LogText(LogLevel::Yellow, "txt_CheckNoLanguageFile", kLanguageFile);
}

bool ProductionCheck::CheckEngineScript()
{
    // Every line against the table; the setup menu's switch as start-up
    // would set it.
    ScriptFile script;
    const ScriptTable table = EngineScriptTable();
    script.Declare(table);
    script.SetReadPastErrors(true);
    script.Compile(kEngineScriptFile, table.maxLines, true);
    bool setupMenu = false;
    while (const ScriptRecord* r = script.NextRecord()) {
        if (r->command == kSetMenu) setupMenu = r->params[0].boolValue != 0;
    }
    return setupMenu;
}

void ProductionCheck::CheckSceneScript()
{
    ScriptFile script;
    const ScriptTable table = SceneScriptTable();
    script.Declare(table);
    script.SetReadPastErrors(true);
    script.Compile(kSceneScriptFile, table.maxLines);
    if (!script.Found()) return;  // reported by the reader

    Folders folders;
    std::vector<int> objectsInScene(SceneManager::kMaxScenes, 0);
    std::vector<SwitchLine> switches;
    int firstObjectLine = 0;
    LogScope where(kSceneScriptFile);
    while (const ScriptRecord* r = script.NextRecord()) {
        where.SetLine(r->line);
        const ScriptCommandSpec& row = table.rows[r->command];
        CheckFiles(row, *r, &folders);
        if (r->command == kAddObject) {
            const int scene = r->params[0].intValue;
            if (scene >= 0 && scene < SceneManager::kMaxScenes) ++objectsInScene[static_cast<size_t>(scene)];
            if (!firstObjectLine) firstObjectLine = r->line;
        } else if (r->command == kSetHUD && firstObjectLine) {
            LogText(LogLevel::Yellow, "txt_CheckHudAfterObject");
        } else if (r->command == kAddSceneSwitch && static_cast<int>(switches.size()) < kMaxSwitches) {
            switches.push_back({r->params[0].intValue, r->params[1].floatValue, r->line});
        }
    }

    // The switches are walked in file order: a later line with an earlier
    // time breaks rewinding and switches crossed in one step.
    std::vector<bool> reached(static_cast<size_t>(SceneManager::kMaxScenes), false);
    reached[0] = true;  // the demo starts in scene 0
    for (size_t i = 0; i < switches.size(); ++i) {
        const SwitchLine& s = switches[i];
        where.SetLine(s.line);
        if (i > 0 && s.seconds < switches[i - 1].seconds) {
            LogText(LogLevel::Error, "txt_CheckSwitchOrder", Shown(s.seconds).c_str(), switches[i - 1].line,
                    Shown(switches[i - 1].seconds).c_str());
        }
        if (s.scene < 0 || s.scene >= SceneManager::kMaxScenes) continue;  // reported by the reader
        reached[static_cast<size_t>(s.scene)] = true;
    }
    where.SetLine(0);
    for (int scene = 0; scene < SceneManager::kMaxScenes; ++scene) {
        if (objectsInScene[static_cast<size_t>(scene)] > 0 && !reached[static_cast<size_t>(scene)])
            LogText(LogLevel::Yellow, "txt_CheckUnreachedScene", scene);
    }
}

void ProductionCheck::CheckSpecialFxScript()
{
    ScriptFile script;
    const ScriptTable table = SpecialFxScriptTable();
    script.Declare(table);
    script.SetReadPastErrors(true);
    script.Compile(kSpecialFxScriptFile, table.maxLines, true);
    Folders folders;
    LogScope where(kSpecialFxScriptFile);
    while (const ScriptRecord* r = script.NextRecord()) {
        where.SetLine(r->line);
        CheckFiles(table.rows[r->command], *r, &folders);
    }
}

void ProductionCheck::CheckTracks()
{
    // Every line's fault first; the targets only of a file the player would use.
    if (SyncTracks::Check(SyncTracks::kFileName) > 0) return;
    SyncTracks tracks;
    bool found = false;
    if (!tracks.Load(SyncTracks::kFileName, &found) || !found) return;
    TrackTargets::Check(tracks, *content_, SyncTracks::kFileName);
}

void ProductionCheck::CheckSetupScript(bool required)
{
    // Read only when the menu is on; checked whenever it is there.
    if (!required && !archive_->Exists(SetupMenu::kScriptFile)) return;
    ScriptFile script;
    const ScriptTable table = Menu::ScriptCommands();
    script.Declare(table);
    script.SetReadPastErrors(true);
    script.Compile(SetupMenu::kScriptFile, table.maxLines);
    Folders folders;
    LogScope where(SetupMenu::kScriptFile);
    while (const ScriptRecord* r = script.NextRecord()) {
        where.SetLine(r->line);
        CheckFiles(table.rows[r->command], *r, &folders);
    }
}

void ProductionCheck::CheckFiles(const ScriptCommandSpec& row, const ScriptRecord& record, Folders* folders)
{
    for (int i = 0; i < ScriptCommandSpec::kMaxFiles && i < record.paramCount; ++i) {
        const ScriptParam& param = record.params[i];
        if (param.type != ParamType::String) continue;
        const std::string value = param.stringValue;
        switch (row.files[i]) {
        case ScriptFileRole::None: break;
        case ScriptFileRole::ObjectFolder: folders->objects = value; break;
        case ScriptFileRole::TextureFolder: folders->textures = value; break;
        case ScriptFileRole::SpriteFolder: folders->sprites = value; break;
        case ScriptFileRole::FontFolder: folders->fonts = value; break;
        case ScriptFileRole::Object: CheckObject(folders->objects, value, folders->textures); break;
        case ScriptFileRole::Texture: CheckTexture(value); break;
        case ScriptFileRole::HeightMap: CheckHeightMap(value); break;
        // An empty name is "none" for the display's images and font.
        case ScriptFileRole::Image:
            if (!value.empty()) CheckImage(value);
            break;
        case ScriptFileRole::Font:
            if (!value.empty()) CheckFont(value);
            break;
        case ScriptFileRole::Music: CheckMusic(value); break;
        case ScriptFileRole::Sprite:
            if (!value.empty()) CheckImage(folders->sprites + value);
            break;
        case ScriptFileRole::MenuFont:
            if (!value.empty()) CheckFont(folders->fonts + value);
            break;
        }
    }
}

bool ProductionCheck::FirstTime(const std::string& kind, const std::string& path)
{
    if (static_cast<int>(checked_.size()) >= kMaxChecked) return false;
    return checked_.insert(kind + ":" + path).second;
}

bool ProductionCheck::Present(const std::string& path)
{
    if (archive_->Exists(path.c_str())) return true;
    LogText(LogLevel::Error, "txt_FilenotFound", path.c_str());
    return false;
}

void ProductionCheck::CheckObject(const std::string& folder, const std::string& name, const std::string& textureFolder)
{
    const std::string path = folder + name;
    // Shared by file name in the player too: read once.
    if (!FirstTime("object", path) || !Present(path)) return;
    // Without a renderer the loader keeps the texture names and uploads
    // nothing; their pixels are checked here instead.
    std::unique_ptr<Object> object = LoadObject(folder.c_str(), textureFolder.c_str(), name.c_str(), nullptr);
    if (!object->LoadResult()) return;  // the loader said why
    LogScope where(path.c_str());
    for (const auto& record : object->textures) {
        for (int n = 0; n < record->nameCount && n < TextureRecord::kMaxNames; ++n) {
            // The particle texture the object adds is named in full.
            CheckTexture(record->addedByObject ? std::string(record->names[n]) : textureFolder + record->names[n]);
        }
    }
    // Kept, under the name scene.ini gives it, for the tracks' targets.
    SceneContent& content = *content_;
    if (content.objectCount < SceneContent::kMaxObjects && content.Find(name.c_str()) < 0)
        content.objects[static_cast<size_t>(content.objectCount++)] = std::move(object);
}

void ProductionCheck::CheckTexture(const std::string& path)
{
    if (!FirstTime("texture", path) || !Present(path)) return;
    // Every frame of an animated texture is uploaded, each one must decode
    // at a size the texture manager takes.
    int32_t frames = 1;
    const bool animated = IsAnimatedImage(path.c_str());
    if (animated) {
        int32_t rate = 0;
        ReadAnimationInfo(path.c_str(), &frames, &rate);
        if (frames <= 0) {
            LogText(LogLevel::Error, "txt_ImageDamaged", path.c_str());
            return;
        }
    }
    for (int32_t k = 0; k < frames; ++k) {
        ImagePixels image;
        const int before = Errors();
        const bool loaded = animated ? LoadAnimationFrame(path.c_str(), &image, true, k)
                                     : LoadImage(path.c_str(), &image, true);
        if (!loaded || image.pixels.empty()) {
            // The readers log most faults; one that said nothing gets a line here.
            if (Errors() == before) LogText(LogLevel::Error, "txt_ImageDamaged", path.c_str());
            return;
        }
        if (!Texture::IsValidSize(image.width, image.height)) {
            LogText(LogLevel::Error, "txt_WrongTextureSize", path.c_str());
            return;
        }
    }
}

void ProductionCheck::CheckHeightMap(const std::string& path)
{
    if (!FirstTime("heightmap", path) || !Present(path)) return;
    // The terrain's own reader and its size rule.
    Terrain terrain(nullptr);
    const float placement[6] = {-1.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f};
    terrain.Load(path.c_str(), placement);
}

void ProductionCheck::CheckImage(const std::string& path)
{
    if (!FirstTime("image", path) || !Present(path)) return;
    ImagePixels image;
    const int before = Errors();
    if ((!LoadImage(path.c_str(), &image, true) || image.pixels.empty()) && Errors() == before)
        LogText(LogLevel::Error, "txt_ImageDamaged", path.c_str());
}

void ProductionCheck::CheckFont(const std::string& path)
{
    if (!FirstTime("font", path) || !Present(path)) return;
    const int before = Errors();
    Font font(nullptr, path.c_str(), kReferenceWidth, kReferenceHeight);
    if (!font.IsLoaded() && Errors() == before) LogText(LogLevel::Error, "txt_FontError", path.c_str());
}

void ProductionCheck::CheckMusic(const std::string& path)
{
    if (!FirstTime("music", path) || !Present(path)) return;
    Music::Probe(path.c_str());
}

} // namespace varneth
