#pragma once
// Archive: every file open of the engine goes through it. A name is looked
// up in each open archive in opening order; when none holds it the file is
// read from disk, so loose files under "data/" work like archived ones.
// Capacities: kMaxArchives open archives, kMaxNodes directory entries each.

#include <cstdint>

namespace varneth {

class FileReader;

class Archive {
public:
    static constexpr int kMaxArchives = 16;
    static constexpr int kMaxNodes = 4096;
    static constexpr int kMaxComponents = 16;
    static constexpr int kNameSize = 128;

    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens one archive into the next free slot; password may be null.
    bool OpenArchive(const char* fileName, const char* password);
    // A new reader holding the whole file in memory (caller deletes it), or
    // nullptr when a packed entry fails its checksums.
    FileReader* OpenFile(const char* name);
    int ArchiveCount() const { return archiveCount_; }

private:
    int archiveCount_ = 0;
};

} // namespace varneth
