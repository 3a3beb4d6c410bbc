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

std::string FindLanguageFile()
{
    if (IsFile(kLanguageFile)) return kLanguageFile;
    // The link names the executable itself, whatever the working directory
    // or the way it was started (through PATH, a relative path or a symlink).
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "";
    const std::filesystem::path installed = executable.parent_path() / kInstalledLanguageFile;
    return IsFile(installed) ? installed.lexically_normal().string() : "";
}

} // namespace varneth
