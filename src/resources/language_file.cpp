#include "resources/language_file.h"

#include <filesystem>
#include <system_error>

namespace varneth {

namespace {

bool IsFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

std::string InstalledDataFolder()
{
    // The link names the executable itself, whatever the working directory
    // or the way it was started (through PATH, a relative path or a symlink).
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "";
    return (executable.parent_path() / kInstalledDataFolder).lexically_normal().string();
}

std::string FindLanguageFile()
{
    if (IsFile(kLanguageFile)) return kLanguageFile;
    const std::string folder = InstalledDataFolder();
    if (folder.empty()) return "";
    const std::filesystem::path installed = std::filesystem::path(folder) / "language_eng.txt";
    return IsFile(installed) ? installed.string() : "";
}

} // namespace varneth
