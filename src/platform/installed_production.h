#pragma once
// InstalledProduction: the sample production an install carries in
// PREFIX/share/varneth, which the player plays when it starts where there is
// no production of its own and the settings name no "path" (the desktop
// entry starts it in the home folder). The install's folder is read-only,
// so the player then works in "varneth" inside the user's pictures folder,
// where F1 and capture mode save their pictures ("screenshots/shotN.bmp")
// and --log its log; the archive is opened by its absolute name.
// The pictures folder is the one `xdg-user-dir PICTURES` names:
// XDG_PICTURES_DIR as $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs) sets it, else as the environment sets it, else
// ~/Pictures.

#include <string>

namespace varneth {

struct InstallSettings;

struct InstalledProduction {
    static constexpr const char* kArchiveName = "invitation.far";
    static constexpr const char* kWorkFolderName = "varneth";

    std::string archive;     // absolute name of the installed archive
    std::string workFolder;  // PICTURES/varneth

    // Fills archive and workFolder when the player should play the installed
    // production: settings name no path, the working folder holds neither
    // the settings' archive nor "data/scripts/scene.ini" (or holds the very
    // archive of the install), and dataFolder holds the archive. home,
    // configHome and picturesDir are the environment's values (may be null).
    bool Find(const InstallSettings& settings, const std::string& dataFolder, const char* home,
              const char* configHome, const char* picturesDir);
    // Makes the work folder, moves into it and points settings at the
    // archive with the password it was packed with. False (nothing changed)
    // when the archive's name does not fit the settings or the folder
    // cannot be made or entered.
    bool Use(InstallSettings* settings) const;
};

// The user's pictures folder, or "" without a usable home folder.
std::string UserPicturesFolder(const char* home, const char* configHome, const char* picturesDir);

// Find with the running executable's install and the real environment, then
// Use. True when the installed production is the one to play.
bool PlayInstalledProduction(InstallSettings* settings);

} // namespace varneth
