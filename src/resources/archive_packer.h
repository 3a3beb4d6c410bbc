#pragma once
// ArchivePacker: builds the archive files that Archive reads. Files are
// added under "/"-separated paths, packed with a stage chain (or stored)
// and scrambled with an optional password as they are added; Write lays
// out the data, the directory tree and the trailer.
// Also holds the encoder of each stage: run-length, block repeat and
// Huffman, the last building its code trees with PackedStream's builder so
// that reader and packer agree bit for bit.
// Capacities: Archive::kMaxNodes directory entries, Archive::kMaxComponents
// path components, names of Archive::kNameSize - 1 characters.

#include "resources/packed_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace varneth {

class ArchivePacker {
public:
    static constexpr int kMaxStages = PackedStream::kMaxStages;
    // Bytes coded with one Huffman tree; each block carries its own table.
    static constexpr size_t kHuffmanBlockSize = 64 * 1024;

    ArchivePacker();
    ArchivePacker(const ArchivePacker&) = delete;
    ArchivePacker& operator=(const ArchivePacker&) = delete;

    // Null or empty: no scrambling. Fails on passwords the reader refuses.
    bool SetPassword(const char* password);
    // Stage codes in reading order (the order of the stage byte), 1 to 4 of
    // them; count 0 picks the smallest of several chains per file.
    bool SetStages(const uint8_t* codes, int count);
    // Every file stored as it is (overrides the stages).
    void SetStore(bool store) { store_ = store; }

    // Adds one file under path ("/" or "\" separate folders). Logs and
    // refuses bad or duplicate names and a full directory.
    bool AddFile(const char* path, const uint8_t* data, size_t size);
    // Adds every regular file under directory, named by its relative path,
    // except what IsLeftOut names and the file outputFile (the archive being
    // written, may be null). Counts what it leaves out in LeftOutCount.
    bool AddDirectory(const char* directory, const char* outputFile = nullptr);
    // Paths (relative, "/"-separated) that a data tree never packs: other
    // archives (".far"), the player's message log "errorlog.html" and
    // anything in a "screenshots" folder, wherever they stand. Packing the
    // install folder itself then does not swallow what the player wrote
    // there, nor the archive of an earlier run.
    static bool IsLeftOut(const std::string& path);
    int LeftOutCount() const { return leftOut_; }
    // True when no file is under "data/" but some are under one of its
    // folders ("scripts/", "textures/", ...): the inside of data/ was packed,
    // and the player, which asks for "data/scripts/engine.ini", finds none.
    bool LooksLikeInsideOfData() const;
    // Writes the archive: data, directory, trailer.
    bool Write(const char* fileName);
    int FileCount() const { return static_cast<int>(files_.size()); }

    static std::vector<uint8_t> EncodeRunLength(const uint8_t* data, size_t size);
    static std::vector<uint8_t> EncodeBlockRepeat(const uint8_t* data, size_t size);
    static std::vector<uint8_t> EncodeHuffman(const uint8_t* data, size_t size);
    // Stage byte for codes in reading order; missing codes are 0.
    static uint8_t StageByte(const uint8_t* codes, int count);
    // Header and packed bytes (not scrambled) for the chain of the stage byte.
    static std::vector<uint8_t> PackEntry(const uint8_t* data, size_t size, uint8_t stages);

private:
    struct PackedFile {
        std::string path;
        bool packed = false;
        uint32_t size = 0;           // directory size: stored bytes, or header + packed bytes
        std::vector<uint8_t> bytes;  // as written to the archive (scrambled)
    };
    // Directory tree being built; node 0 is an unnamed root holding the
    // top-level entries.
    struct TreeNode {
        std::string name;
        bool folder = true;
        int file = -1;
        std::vector<int> children;
        // Children by their name in lower case: names match without
        // regard to letter case, and big folders are looked up often.
        std::unordered_map<std::string, int> byName;
    };

    std::vector<uint8_t> PackFile(const uint8_t* data, size_t size, bool* packed) const;
    int FindChild(int node, const std::string& name) const;

    bool hasPassword_ = false;
    PackedStream::ScrambleTable scramble_;
    uint8_t stages_[kMaxStages] = {};
    int stageCount_ = 0;
    bool store_ = false;
    std::vector<PackedFile> files_;
    std::vector<TreeNode> tree_;
    int leftOut_ = 0;
};

} // namespace varneth
