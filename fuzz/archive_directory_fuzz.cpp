// Any bytes as an archive file: the directory is read, every listed file is
// opened, and a few fixed names are looked up. Packed entries decode with a
// small work-size cap so that expanding entries stay quick.
#include "resources/archive.h"
#include "resources/file_reader.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    // The archive is read through the file layer, so the bytes go to a file.
    static std::string path = "/tmp/varneth-archive-fuzz-" + std::to_string(getpid()) + ".far";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    Archive archive(1u << 20);
    const char* password = size > 0 && (data[0] & 1) ? "bramwick!" : nullptr;
    if (!archive.OpenArchive(path.c_str(), password)) return 0;
    int opened = 0;
    for (const ArchiveFileInfo& file : archive.ListFiles(0)) {
        if (++opened > 64) break;
        Archive::EntryStatus status;
        std::unique_ptr<FileReader> reader(archive.OpenArchivedFile(file.path.c_str(), &status));
    }
    static const char* const kNames[] = {"a", "A/B", "data\\scripts\\scene.ini", "a//b", "/a", "a/", ""};
    for (const char* name : kNames) {
        Archive::EntryStatus status;
        std::unique_ptr<FileReader> reader(archive.OpenArchivedFile(name, &status));
    }
    return 0;
}
