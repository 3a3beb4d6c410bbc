#pragma once
// PackedStream: decodes one packed archive entry. The entry is a 20-byte
// header (sizes, both checksums, the stage byte) and the packed bytes, which
// the caller has already unscrambled; up to four stages (run-length, block
// repeat, Huffman) run one after the other through two work buffers. A
// Huffman stage followed by a run-length stage runs as one pass: the
// Huffman bytes go through a small cache-sized chunk into the run-length
// expansion, so that the large buffer between them is never written.
// Also home of the two byte-level helpers both the reader and the packer
// share: the entry checksum and the password scrambling tables.
// Capacities: kMaxWorkSize bytes per work buffer, kMaxHuffmanSymbols table
// entries per Huffman block.

#include "resources/malloc_bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace varneth {

class PackedStream {
public:
    static constexpr int kHeaderSize = 20;
    static constexpr int kMaxStages = 4;
    // Largest work buffer (and so largest entry) an archive may ask for.
    static constexpr uint32_t kMaxWorkSize = 256u << 20;
    // Bytes of Huffman output expanded at a time when Huffman and
    // run-length run as one pass: small enough to stay in the first-level
    // cache between being written and being read.
    static constexpr int kFusedChunkSize = 16 * 1024;
    static constexpr int kMaxHuffmanSymbols = 256;
    // Huffman codes up to this many bits decode with one table look-up; the
    // packer keeps its codes within it.
    static constexpr int kTableBits = 12;
    static constexpr int kMaxPassword = 255;

    enum StageCode : uint8_t { kNoStage = 0, kRunLength = 1, kBlockRepeat = 2, kHuffman = 3 };

    struct Header {
        uint32_t packedSize = 0;
        uint32_t workSize = 0;
        uint32_t outputChecksum = 0;
        uint32_t packedChecksum = 0;
        uint8_t stages = 0;
    };

    // Byte i of the data at position class i mod 8 maps through row i mod 8.
    struct ScrambleTable {
        bool active = false;
        uint8_t map[8][256];
    };

    // The code tree of one Huffman block. Leaves are nodes 0..count-1 in
    // table order; child 0 is reached by a 0 bit. Packer and reader build it
    // with the same function so that their codes agree.
    struct HuffmanTree {
        static constexpr int kMaxNodes = 2 * kMaxHuffmanSymbols - 1;
        int nodeCount = 0;
        int root = -1;
        int16_t child[2][kMaxNodes];  // -1 on leaves
        uint8_t symbol[kMaxNodes];
    };
    // count is 1..kMaxHuffmanSymbols; a single entry makes a lone leaf root.
    static void BuildHuffmanTree(const uint8_t* symbols, const uint16_t* weights, int count, HuffmanTree* tree);

    // maxWorkSize lowers the work-buffer limit (the fuzz targets use it to
    // keep expanding inputs small); the header's own work size still applies.
    explicit PackedStream(uint32_t maxWorkSize = kMaxWorkSize);
    PackedStream(const PackedStream&) = delete;
    PackedStream& operator=(const PackedStream&) = delete;

    static Header ReadHeader(const uint8_t* bytes);
    static void WriteHeader(const Header& header, uint8_t* bytes);
    // Stage code applied n-th (0..3) when reading: bits 7-6 first.
    static int StageAt(uint8_t stages, int n) { return (stages >> (6 - 2 * n)) & 3; }

    // Sum of (i mod 251) * (b(i) + 37), wrapping in 32 bits.
    static uint32_t Checksum(const uint8_t* data, size_t size);

    // Tables for one password; an empty or missing password gives an
    // inactive table that leaves data unchanged. Fails on passwords longer
    // than kMaxPassword characters.
    static bool BuildUnscrambleTable(const char* password, ScrambleTable* table);
    // The inverse tables, used by the packer.
    static void InvertTable(const ScrambleTable& unscramble, ScrambleTable* scramble);
    // data[i] = map[i mod 8][data[i]], positions counted from 0 at data.
    static void ApplyTable(const ScrambleTable& table, uint8_t* data, size_t size);

    // A place for the packed bytes of header's entry inside the stream's
    // own work buffers, so that the first stage reads them where they were
    // read to and no separate input buffer exists (nullptr, logged, without
    // the memory). Valid until the next call.
    uint8_t* InputBuffer(const Header& header);
    // Checks the packed checksum, runs the stages and checks the output
    // checksum. Logs "txt_ChecksumError" or the damage found and returns
    // false on any failure. On success Output() holds OutputSize() bytes,
    // valid until the next Decode or the stream's end. packed may be the
    // InputBuffer.
    bool Decode(const Header& header, const uint8_t* packed);
    const uint8_t* Output() const { return output_; }
    uint32_t OutputSize() const { return outputSize_; }
    // Hands the buffer that holds the output to the caller (a large entry is
    // then never copied); the stream allocates a new one when it next needs
    // it. Empty unless the last Decode succeeded into a work buffer.
    MallocBytes TakeOutput();

    // Whether a Huffman stage and the run-length stage right after it run
    // as one pass (the default). Off, every stage writes its whole output to
    // a work buffer; the bytes, and the failure logged for damaged input,
    // are the same either way, which is what the tests hold them to.
    void SetFuseStages(bool fuse) { fuseStages_ = fuse; }

private:
    bool Reserve(int buffer, uint32_t size, bool hugePages = false);

    uint32_t maxWorkSize_;
    bool fuseStages_ = true;
    // Kept between decodes; only the bytes a stage writes are ever read, so
    // the buffers are not cleared.
    MallocBytes work_[2];
    uint32_t workCapacity_[2] = {0, 0};
    const uint8_t* output_ = nullptr;
    uint32_t outputSize_ = 0;
};

} // namespace varneth
