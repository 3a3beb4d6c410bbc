/*
 * Writes each stored path's bytes to a file under root in the map's sorted path order, creating
 * missing parent folders. files and bytes are added to, not reset, and count only the files fully
 * written before any failure.
 */
#include "file_set.h"

#include <cstdio>
#include <filesystem>

namespace varneth::content {

bool FileSet::WriteAll(const std::string& root, int* files, long long* bytes) const
{
    namespace fs = std::filesystem;
    for (const auto& [path, data] : files_) {
        fs::path target = fs::path(root) / path;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        FILE* f = fopen(target.string().c_str(), "wb");
        if (!f) {
            fprintf(stderr, "varneth-content: cannot write %s\n", target.string().c_str());
            return false;
        }
        size_t written = data.empty() ? 0 : fwrite(data.data(), 1, data.size(), f);
        bool ok = written == data.size();
        // fclose is checked as well, since buffered bytes may only fail when they are flushed
        // there.
        ok = fclose(f) == 0 && ok;
        if (!ok) {
            fprintf(stderr, "varneth-content: short write on %s\n", target.string().c_str());
            return false;
        }
        ++*files;
        *bytes += static_cast<long long>(data.size());
    }
    return true;
}

} // namespace varneth::content
