#pragma once
// ProductionCheck: reads a whole production the way the player would (the
// archive first, then the loose tree) without drawing or playing anything,
// and reports through the global log every problem an author can fix:
// each line of engine.ini, scene.ini, specialfx.ini, setup.ini and
// tracks.ini against
// the engine's own command tables (unknown commands, wrong parameter counts
// and types, values outside what the engine can use); every file they name
// (objects read to their end, each texture an object names decoded at a
// size the texture manager takes, height map, font, images, music opened);
// scene switches in time order and scenes that no switch reaches;
// loose files that differ from the archive's copy of the same name.
// Errors and warnings carry their place (script and line, object file), so
// a log with a console on stdout prints them compiler-style. Works on the
// current directory; owns the archive it opens (installed as gArchive while
// it runs). Capacity: kMaxChecked files are each checked once.

#include <memory>
#include <string>
#include <unordered_set>

namespace varneth {

class Archive;
struct SceneContent;
struct ScriptRecord;
struct ScriptCommandSpec;

class ProductionCheck {
public:
    static constexpr int kMaxChecked = 4096;
    static constexpr int kMaxSwitches = 256;

    // The archive's name and password (the settings' or the defaults').
    ProductionCheck(const char* archiveName, const char* password);
    ~ProductionCheck();
    ProductionCheck(const ProductionCheck&) = delete;
    ProductionCheck& operator=(const ProductionCheck&) = delete;

    // Runs every check; returns the number of errors reported (warnings do
    // not count).
    int Run();

private:
    // The folders the scripts' path commands set, applying to the file
    // parameters after them.
    struct Folders {
        std::string objects;
        std::string textures;
        std::string sprites;
        std::string fonts;
    };

    void CheckArchiveCopies();
    bool CheckEngineScript();  // returns whether the setup menu is on
    void CheckSceneScript();
    void CheckSpecialFxScript();
    void CheckSetupScript(bool required);
    // tracks.ini: every line, then the targets against the objects read.
    void CheckTracks();
    void CheckLanguageFile();
    // The files a record's string parameters name, with the folders so far.
    void CheckFiles(const ScriptCommandSpec& row, const ScriptRecord& record, Folders* folders);

    // Each logs what is wrong and returns false; a name already checked
    // passes (reported once).
    bool Present(const std::string& path);
    bool FirstTime(const std::string& kind, const std::string& path);
    void CheckObject(const std::string& folder, const std::string& name, const std::string& textureFolder);
    void CheckTexture(const std::string& path);
    void CheckHeightMap(const std::string& path);
    void CheckImage(const std::string& path);
    void CheckFont(const std::string& path);
    void CheckMusic(const std::string& path);

    Archive* archive_;
    Archive* previousArchive_;
    std::unique_ptr<SceneContent> content_;  // the objects read, for the tracks' targets
    std::unordered_set<std::string> checked_;
};

} // namespace varneth
