#include "platform/installed_production.h"

#include "platform/install_settings.h"
#include "resources/language_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace varneth {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSceneScript = "data/scripts/scene.ini";
constexpr const char* kPicturesKey = "XDG_PICTURES_DIR=";

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

bool IsFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The value of one "XDG_PICTURES_DIR=..." line of user-dirs.dirs, the way
// the shell that sources the file reads it: double quotes, backslash
// escapes, and "$HOME" at the start; the format allows nothing else, so any
// other value is "" (the line does not count).
std::string UserDirsValue(const std::string& line, const std::string& home)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, strlen(kPicturesKey), kPicturesKey) != 0) return "";
    at += strlen(kPicturesKey);
    if (at >= line.size() || line[at] != '"') return "";
    std::string value;
    bool closed = false;
    for (size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            value += line[++i];
        } else if (line[i] == '"') {
            closed = true;
            break;
        } else {
            value += line[i];
        }
    }
    if (!closed) return "";
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
        return home + value.substr(5);
    return IsAbsolute(value.c_str()) ? value : "";
}

} // namespace

std::string UserPicturesFolder(const char* home, const char* configHome, const char* picturesDir)
{
    if (!IsAbsolute(home)) return "";
    const std::string configFolder = IsAbsolute(configHome) ? configHome : std::string(home) + "/.config";
    // As when a shell sources the file: its last line for the folder wins
    // over the environment.
    std::string fromFile;
    std::ifstream file(configFolder + "/user-dirs.dirs");
    for (std::string line; std::getline(file, line);) {
        std::string value = UserDirsValue(line, home);
        if (!value.empty()) fromFile = value;
    }
    if (!fromFile.empty()) return fromFile;
    if (IsAbsolute(picturesDir)) return picturesDir;
    return std::string(home) + "/Pictures";
}

bool InstalledProduction::Find(const InstallSettings& settings, const std::string& dataFolder, const char* home,
                               const char* configHome, const char* picturesDir)
{
    if (settings.path[0] != 0 || dataFolder.empty()) return false;
    const fs::path installed = fs::path(dataFolder) / kArchiveName;
    if (!IsFile(installed)) return false;
    // Started inside the install's own folder, the player plays the same
    // archive, but must not write its pictures there.
    std::error_code error;
    const bool here = IsFile(settings.archive) || IsFile(kSceneScript);
    if (here && !fs::equivalent(settings.archive, installed, error)) return false;
    const std::string pictures = UserPicturesFolder(home, configHome, picturesDir);
    if (pictures.empty()) return false;
    archive = fs::absolute(installed, error).lexically_normal().string();
    workFolder = (fs::path(pictures) / kWorkFolderName).lexically_normal().string();
    return !archive.empty();
}

bool InstalledProduction::Use(InstallSettings* settings) const
{
    if (archive.empty() || archive.size() >= sizeof settings->archive) return false;
    std::error_code error;
    fs::create_directories(workFolder, error);
    if (error || chdir(workFolder.c_str()) != 0) return false;
    InstallSettings defaults;
    SetInstallDefaults(&defaults);
    snprintf(settings->archive, sizeof settings->archive, "%s", archive.c_str());
    snprintf(settings->password, sizeof settings->password, "%s", defaults.password);
    return true;
}

bool PlayInstalledProduction(InstallSettings* settings)
{
    InstalledProduction production;
    return production.Find(*settings, InstalledDataFolder(), getenv("HOME"), getenv("XDG_CONFIG_HOME"),
                           getenv("XDG_PICTURES_DIR")) &&
           production.Use(settings);
}

} // namespace varneth
