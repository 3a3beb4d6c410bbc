#pragma once
// Archive: every file open of the engine goes through it. A name is looked
// up in each open archive in opening order; when none holds it the file is
// read from disk, so loose files under "data/" work like archived ones.
// Entries are stored or packed (PackedStream) and scrambled with the
// password the archive was opened with. Archives are read-only.
// Capacities: kMaxArchives open archives, kMaxNodes directory entries each,
// names of kNameSize - 1 characters, kMaxComponents path components.

#include "resources/packed_stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varneth {

class FileReader;

// One directory entry. Links are node indices, -1 for none.
struct ArchiveNode {
    static constexpr uint8_t kFolder = 0;
    static constexpr uint8_t kFile = 1;
    uint8_t type = kFolder;
    uint8_t packed = 0;
    uint32_t dataOffset = 0;
    uint32_t size = 0;
    char name[128] = {};
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
};

struct ArchiveSlot {
    std::vector<ArchiveNode> nodes;
    std::unique_ptr<FileReader> file;  // streamed, open until the Archive goes
    int64_t fileSize = 0;
    bool hasPassword = false;
    char password[PackedStream::kMaxPassword + 1] = {};
    PackedStream::ScrambleTable unscramble;
};

// A file entry as listed by the tool: path joined with "/", and where the
// entry sits in its archive's directory.
struct ArchiveFileInfo {
    std::string path;
    uint32_t size = 0;
    bool packed = false;
    int32_t node = -1;
};

class Archive {
public:
    static constexpr int kMaxArchives = 16;
    static constexpr int kMaxNodes = 4096;
    static constexpr int kMaxComponents = 16;
    static constexpr int kNameSize = 128;
    // Fixed part of a directory entry: child and sibling offsets, type.
    static constexpr int kEntryHeaderSize = 5;
    // A file entry adds the packed flag, data offset and size.
    static constexpr int kFileEntryHeaderSize = 14;
    // Largest directory that kMaxNodes entries with full names can fill,
    // trailer included; anything longer is damage.
    static constexpr int64_t kMaxDirectorySize = static_cast<int64_t>(kMaxNodes) * (kFileEntryHeaderSize + kNameSize) + 4;

    enum class EntryStatus { Found, NotFound, Damaged };

    // maxWorkSize caps the work buffers a packed entry may ask for (the fuzz
    // targets lower it to keep expanding entries small).
    explicit Archive(uint32_t maxWorkSize = PackedStream::kMaxWorkSize);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens one archive into the next free slot; password may be null.
    bool OpenArchive(const char* fileName, const char* password);
    // A new reader holding the whole file in memory, or null when a packed
    // entry fails its checksums or lies outside its archive (logged). Names
    // no archive holds are read from disk.
    [[nodiscard]] std::unique_ptr<FileReader> OpenFile(const char* name);
    // Whether OpenFile would find the name, in an archive or on disk.
    bool Exists(const char* name);
    // Like OpenFile but never reads from disk; status tells a missing entry
    // from a damaged one.
    [[nodiscard]] std::unique_ptr<FileReader> OpenArchivedFile(const char* name, EntryStatus* status);
    // The stage byte in the header of a packed entry (0 for a stored one),
    // read without unpacking; false when no open archive holds the name or
    // the header lies outside its archive.
    bool EntryStages(const char* name, uint8_t* stages);
    int ArchiveCount() const { return archiveCount_; }
    // The file name an open archive was opened with, or "".
    const char* ArchiveName(int archive) const;

    // Looks at the disk before the archives (an author's edit loop: the
    // loose tree counts, the archive fills in what it lacks).
    void SetLooseFirst(bool looseFirst) { looseFirst_ = looseFirst; }
    bool LooseFirst() const { return looseFirst_; }
    // Called with every name OpenFile is asked for (a live reload learns
    // which files the production reads); null for none.
    using OpenNotice = void (*)(void* user, const char* name);
    void SetOpenNotice(OpenNotice notice, void* user)
    {
        openNotice_ = notice;
        openNoticeUser_ = user;
    }

    // Whether a loose file stands beside the archived entry of that name,
    // and whether its bytes differ. *archive (when given) is the archive
    // that holds the entry.
    enum class LooseCopy { None, Same, Differs };
    LooseCopy CompareLooseCopy(const char* name, int* archive = nullptr);
    // Every file entry of open archive `archive`, in directory order.
    std::vector<ArchiveFileInfo> ListFiles(int archive) const;
    // The entry a ListFiles row of the same archive stands for, read by its
    // place in the directory rather than looked up by its path: in a damaged
    // directory names may repeat or hold separators. nullptr when the entry
    // is damaged (logged) or the row belongs to no entry.
    [[nodiscard]] std::unique_ptr<FileReader> OpenListedFile(int archive, const ArchiveFileInfo& file);

private:
    bool SplitName(const char* name);
    int FindNode(const ArchiveSlot& slot) const;
    bool ReadDirectory(ArchiveSlot* slot, const char* fileName);
    std::unique_ptr<FileReader> ReadEntry(ArchiveSlot* slot, const ArchiveNode& node, const char* name);

    int archiveCount_ = 0;
    bool looseFirst_ = false;
    OpenNotice openNotice_ = nullptr;
    void* openNoticeUser_ = nullptr;
    std::array<ArchiveSlot, kMaxArchives> slots_;
    char components_[kMaxComponents][kNameSize] = {};
    int componentCount_ = 0;
    // The stream's work buffers are kept from one open to the next so that
    // loading many files does not fault in fresh pages for each; they grow
    // to the largest entry opened. An entry of kHandOverSize bytes or more
    // takes its buffer along instead of being copied.
    static constexpr uint32_t kHandOverSize = 1u << 20;
    PackedStream stream_;
};

} // namespace varneth
