/*
 * Builds archives in the layout Archive reads. AddFile and AddDirectory split each path into a
 * case-insensitive tree of folder and file nodes, and pack each file's bytes at once through a
 * chain of up to kMaxStages encoders behind a PackedStream header. When SetPassword gave an active
 * table, those bytes are then scrambled. SetPassword and SetStages therefore act only on files
 * added after them. Write lays out the file data in the order added, then a depth-first directory
 * joined by relative 16-bit links, then a 4-byte trailer holding the directory's start.
 */
#include "resources/archive_packer.h"

#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/file_writer.h"
#include "resources/services.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace varneth {

namespace {

// Little-endian: 0x1234 appends 0x34, then 0x12.
void PutU16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first, so 0x12345678 appends 78 56 34 12.
void PutU32(std::vector<uint8_t>* out, uint32_t v)
{
    PutU16(out, v & 0xffff);
    PutU16(out, v >> 16);
}

// Overwrites two bytes already reserved in the directory; a negative link such as -2 is stored in
// two's complement as FE FF.
void PutI16At(std::vector<uint8_t>* out, size_t at, int v)
{
    (*out)[at] = static_cast<uint8_t>(v & 0xff);
    (*out)[at + 1] = static_cast<uint8_t>((v >> 8) & 0xff);
}

// ASCII-only folding, the same rule as the reader's name comparison, so names clash here exactly
// where lookups would mix them up.
std::string LowerCase(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Appends literal bytes to a run-length stream, 128 at most per control byte.
void RunLengthLiterals(const uint8_t* data, size_t count, std::vector<uint8_t>* out)
{
    // A control byte below 0x80 stands for n-1 literals that follow: 300 bytes become pieces of
    // 128, 128 and 44, headed by 0x7F, 0x7F and 0x2B.
    while (count > 0) {
        size_t n = std::min<size_t>(count, 128);
        out->push_back(static_cast<uint8_t>(n - 1));
        out->insert(out->end(), data, data + n);
        data += n;
        count -= n;
    }
}

// Appends literal bytes to a block-repeat stream as blocks of one copy.
void BlockLiterals(const uint8_t* data, size_t count, std::vector<uint8_t>* out)
{
    // Each piece is a block header (period n-1, copies-1 = 0) and then the n bytes; 256 is the
    // longest period one header byte can name.
    while (count > 0) {
        size_t n = std::min<size_t>(count, 256);
        out->push_back(static_cast<uint8_t>(n - 1));
        out->push_back(0);
        out->insert(out->end(), data, data + n);
        data += n;
        count -= n;
    }
}

// Number of consecutive copies (1 to 256) of data[i..i+period) from i on.
size_t RepeatCount(const uint8_t* data, size_t size, size_t i, size_t period)
{
    // One copy always counts, and the first-byte test rejects most places before memcmp runs. For
    // "ababab" at i 0 with period 2 the result is 3.
    size_t copies = 1;
    while (copies < 256 && i + (copies + 1) * period <= size && data[i + copies * period] == data[i] &&
           memcmp(data + i, data + i + copies * period, period) == 0)
        ++copies;
    return copies;
}

// Code length of every leaf; returns the longest.
int CodeLengths(const PackedStream::HuffmanTree& tree, uint8_t* length, uint32_t* code)
{
    // Walks the tree without recursion, appending 0 for the first child and 1 for the second; a
    // node with no first child is a leaf. Stored lengths are capped at 255, but the depth returned
    // is not capped, so the caller's limit check sees the real value.
    struct Item {
        int node;
        int depth;
        uint32_t code;
    };
    std::vector<Item> stack{{tree.root, 0, 0}};
    int longest = 0;
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        if (tree.child[0][item.node] < 0) {
            length[item.node] = static_cast<uint8_t>(std::min(item.depth, 255));
            code[item.node] = item.code;
            longest = std::max(longest, item.depth);
            continue;
        }
        stack.push_back({tree.child[0][item.node], item.depth + 1, item.code << 1});
        stack.push_back({tree.child[1][item.node], item.depth + 1, item.code << 1 | 1});
    }
    return longest;
}

// One block: a symbol table, the block's byte count, then the codes packed from the most
// significant bit of each byte.
void HuffmanBlock(const uint8_t* data, size_t size, std::vector<uint8_t>* out)
{
    uint32_t frequency[256] = {};
    for (size_t i = 0; i < size; ++i) ++frequency[data[i]];
    uint32_t most = *std::max_element(frequency, frequency + 256);
    // Weights: the counts scaled into 16 bits. A block of one byte value gets
    // a second, unused symbol of weight 0 so that every tree has two leaves
    // and every code at least one bit, which any reader can decode.
    uint32_t weight[256] = {};
    bool present[256] = {};
    int distinct = 0;
    for (int s = 0; s < 256; ++s) {
        if (!frequency[s]) continue;
        present[s] = true;
        ++distinct;
        // Counts are scaled only when one exceeds 16 bits, rounding down but never to 0. With a
        // largest count of 131070, a count of 3 becomes 1 and 131070 becomes 65535.
        weight[s] = most > 65535 ? std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{frequency[s]} * 65535 / most))
                                 : frequency[s];
    }
    // For a block made only of 0x41, the spare symbol is 0x40. Its weight stays 0 until a
    // flattening pass lifts it to 1.
    if (distinct == 1) {
        int s = static_cast<int>(std::max_element(frequency, frequency + 256) - frequency);
        present[s ^ 1] = true;
    }
    uint8_t symbols[256];
    uint16_t weights[256];
    int countA = 0;
    int count = 0;
    PackedStream::HuffmanTree tree;
    uint8_t length[PackedStream::HuffmanTree::kMaxNodes];
    uint32_t code[PackedStream::HuffmanTree::kMaxNodes];
    for (;;) {
        // Table order: 16-bit weights first, then 8-bit ones, each by symbol.
        count = 0;
        for (int s = 0; s < 256; ++s)
            if (present[s] && weight[s] > 255) symbols[count] = static_cast<uint8_t>(s), weights[count++] = static_cast<uint16_t>(weight[s]);
        // countA is the number of weights that take two bytes in the table written below.
        countA = count;
        for (int s = 0; s < 256; ++s)
            if (present[s] && weight[s] <= 255) symbols[count] = static_cast<uint8_t>(s), weights[count++] = static_cast<uint16_t>(weight[s]);
        PackedStream::BuildHuffmanTree(symbols, weights, count, &tree);
        if (CodeLengths(tree, length, code) <= PackedStream::kTableBits) break;
        // Too deep for the reader's one-look-up table: flatten the weights
        // and build again. Weights tend to 1 and 2, so this ends.
        for (int s = 0; s < 256; ++s)
            if (present[s]) weight[s] = weight[s] / 2 + 1;
    }
    // Table: the two counts, then each symbol followed by its weight, in two bytes for the first
    // countA symbols and in one byte after them.
    PutU16(out, static_cast<uint32_t>(countA));
    PutU16(out, static_cast<uint32_t>(count - countA));
    for (int k = 0; k < count; ++k) {
        out->push_back(symbols[k]);
        if (k < countA) PutU16(out, weights[k]);
        else out->push_back(static_cast<uint8_t>(weights[k]));
    }
    PutU32(out, static_cast<uint32_t>(size));
    int leafOf[256];
    // Leaf k of the tree is taken as the node of table symbol k, which is how length and code are
    // indexed.
    for (int k = 0; k < count; ++k) leafOf[symbols[k]] = k;
    uint64_t bits = 0;  // pending bits, right-aligned
    int pending = 0;
    out->reserve(out->size() + size);
    for (size_t i = 0; i < size; ++i) {
        int leaf = leafOf[data[i]];
        // Bits above the low pending ones have already been written, so only the pending bits
        // matter as the buffer shifts up.
        bits = bits << length[leaf] | code[leaf];
        pending += length[leaf];
        while (pending >= 8) {
            pending -= 8;
            // Emits the oldest eight pending bits: with 11 pending, bits 10 to 3 go out and 3
            // remain.
            out->push_back(static_cast<uint8_t>(bits >> pending));
        }
    }
    // The last partial byte is padded with zero bits at its low end; the byte count written above
    // bounds the data.
    if (pending > 0) out->push_back(static_cast<uint8_t>(bits << (8 - pending)));
}

} // namespace

ArchivePacker::ArchivePacker()
{
    // Node 0 is the unnamed root. AddFile hangs every top-level name from it, and Write leaves it
    // out of the directory.
    tree_.push_back(TreeNode());
}

bool ArchivePacker::SetPassword(const char* password)
{
    // The table is built the reading way and then inverted, so bytes written here undo exactly
    // what Archive::OpenArchive's table for the same password applies. A password too long for the
    // table fails here just as it does there.
    PackedStream::ScrambleTable unscramble;
    if (!PackedStream::BuildUnscrambleTable(password, &unscramble)) return false;
    PackedStream::InvertTable(unscramble, &scramble_);
    // With an inactive table, AddFile writes the bytes unchanged.
    hasPassword_ = unscramble.active;
    return true;
}

bool ArchivePacker::SetStages(const uint8_t* codes, int count)
{
    // A count of 0 is accepted and sends PackFile back to trying its fixed chains. Each code must
    // lie between kRunLength and kHuffman.
    if (count < 0 || count > kMaxStages) return false;
    for (int i = 0; i < count; ++i)
        if (codes[i] < PackedStream::kRunLength || codes[i] > PackedStream::kHuffman) return false;
    stageCount_ = count;
    // Every slot is written, the unused ones with 0, so the loop's bound is
    // the array's own.
    for (int i = 0; i < kMaxStages; ++i) stages_[i] = i < count ? codes[i] : 0;
    return true;
}

uint8_t ArchivePacker::StageByte(const uint8_t* codes, int count)
{
    uint8_t stages = 0;
    // Two bits per stage, with the first stage in the top pair: codes {3, 1} give 0xC0 | 0x10 =
    // 0xD0. Codes past kMaxStages are ignored.
    for (int i = 0; i < count && i < kMaxStages; ++i) stages |= static_cast<uint8_t>((codes[i] & 3) << (6 - 2 * i));
    return stages;
}

std::vector<uint8_t> ArchivePacker::EncodeRunLength(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    // Worst case is all literals, at one control byte per 128 of them.
    out.reserve(size + size / 128 + 1);
    size_t literalStart = 0;
    size_t i = 0;
    while (i < size) {
        size_t run = 1;
        while (run < 128 && i + run < size && data[i + run] == data[i]) ++run;
        // Runs of three pay for their two bytes; shorter ones stay literal.
        if (run >= 3) {
            // Pending literals are flushed first, then the run. For "xyAAAAz" the output is 01 'x'
            // 'y', 83 'A', 00 'z'.
            RunLengthLiterals(data + literalStart, i - literalStart, &out);
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.push_back(data[i]);
            i += run;
            literalStart = i;
        } else {
            // A short run joins the pending literals and is skipped whole, so the next look starts
            // after it.
            i += run;
        }
    }
    RunLengthLiterals(data + literalStart, size - literalStart, &out);
    return out;
}

std::vector<uint8_t> ArchivePacker::EncodeBlockRepeat(const uint8_t* data, size_t size)
{
    // Periods worth trying everywhere: single bytes, 16-bit values, 24-bit
    // pixels, 32-bit values and small vectors of them. A hash of the last
    // place each 4-byte string was seen adds the local period of the data;
    // its table grows with the input up to kMaxHashBits, so that the many
    // small files of a production do not each clear a large one.
    static constexpr size_t kPeriods[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    constexpr int kMaxHashBits = 16;
    int hashBits = 4;
    while (hashBits < kMaxHashBits && (size_t{1} << hashBits) < size) ++hashBits;
    std::vector<int64_t> lastSeen(size_t{1} << hashBits, -1);
    std::vector<uint8_t> out;
    out.reserve(size + size / 128 + 2);
    size_t literalStart = 0;
    size_t i = 0;
    while (i < size) {
        size_t bestPeriod = 0;
        size_t bestCopies = 0;
        size_t bestSaving = 0;
        auto consider = [&](size_t period) {
            // A candidate needs two whole copies before the end of the data, and a period of at
            // most 256, the most its header byte can name.
            if (period == 0 || period > 256 || i + 2 * period > size) return;
            size_t copies = RepeatCount(data, size, i, period);
            // The saving counts the bytes past the first copy: period 3 with 4 copies saves 9.
            size_t saving = (copies - 1) * period;
            if (copies > 1 && saving > bestSaving) {
                bestSaving = saving;
                bestPeriod = period;
                bestCopies = copies;
            }
        };
        for (size_t period : kPeriods) consider(period);
        if (i + 4 <= size) {
            uint32_t gram;
            memcpy(&gram, data + i, 4);
            // A multiplicative hash of the next four bytes keeps its top hashBits bits. A
            // collision only proposes a period, which RepeatCount then checks against the bytes
            // themselves.
            uint32_t hash = (gram * 2654435761u) >> (32 - hashBits);
            // The distance back to the last place with this hash is tried as a period. This
            // catches repeats whose length is not in the fixed list.
            if (lastSeen[hash] >= 0) consider(i - static_cast<size_t>(lastSeen[hash]));
            lastSeen[hash] = static_cast<int64_t>(i);
        }
        // A repeat block costs two bytes more than its one copy.
        if (bestSaving > 4) {
            // Needs a saving over 4: period 4 with 2 copies saves 4 and stays literal, while 3
            // copies save 8 and are taken.
            BlockLiterals(data + literalStart, i - literalStart, &out);
            out.push_back(static_cast<uint8_t>(bestPeriod - 1));
            out.push_back(static_cast<uint8_t>(bestCopies - 1));
            out.insert(out.end(), data + i, data + i + bestPeriod);
            // Positions inside the repeat are skipped and never hashed.
            i += bestPeriod * bestCopies;
            literalStart = i;
        } else {
            ++i;
        }
    }
    BlockLiterals(data + literalStart, size - literalStart, &out);
    return out;
}

std::vector<uint8_t> ArchivePacker::EncodeHuffman(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> out;
    // Each block of kHuffmanBlockSize bytes gets its own table, so codes follow local byte
    // statistics.
    for (size_t at = 0; at < size; at += kHuffmanBlockSize)
        HuffmanBlock(data + at, std::min(kHuffmanBlockSize, size - at), &out);
    PutU32(&out, 0);  // both counts 0: the end of the blocks
    return out;
}

std::vector<uint8_t> ArchivePacker::PackEntry(const uint8_t* data, size_t size, uint8_t stages)
{
    // Encoders run in the reverse of the reading order; each one's input is
    // the output of the matching reading stage, so the largest of them is
    // the work size.
    std::vector<uint8_t> current(data, data + size);
    size_t workSize = 0;
    // With stages {A, B}, B's encoder runs first on the raw data and A's runs on B's output, so
    // reading A and then B restores the data.
    for (int n = kMaxStages - 1; n >= 0; --n) {
        int code = PackedStream::StageAt(stages, n);
        if (code == PackedStream::kNoStage) continue;
        workSize = std::max(workSize, current.size());
        current = code == PackedStream::kRunLength     ? EncodeRunLength(current.data(), current.size())
                  : code == PackedStream::kBlockRepeat ? EncodeBlockRepeat(current.data(), current.size())
                                                       : EncodeHuffman(current.data(), current.size());
    }
    PackedStream::Header header;
    header.packedSize = static_cast<uint32_t>(current.size());
    header.workSize = static_cast<uint32_t>(workSize);
    // The output checksum covers the raw data. The packed checksum covers the encoded bytes before
    // AddFile scrambles them.
    header.outputChecksum = PackedStream::Checksum(data, size);
    header.packedChecksum = PackedStream::Checksum(current.data(), current.size());
    header.stages = stages;
    // The header leads the entry and counts toward its stored size.
    std::vector<uint8_t> entry(PackedStream::kHeaderSize);
    PackedStream::WriteHeader(header, entry.data());
    entry.insert(entry.end(), current.begin(), current.end());
    return entry;
}

std::vector<uint8_t> ArchivePacker::PackFile(const uint8_t* data, size_t size, bool* packed) const
{
    *packed = false;
    // Stored entries are the raw bytes with no header, and an empty file is never packed.
    if (store_ || size == 0) return std::vector<uint8_t>(data, data + size);
    // Stages set through SetStages are used as given, even when the result comes out larger than
    // the raw bytes.
    if (stageCount_ > 0) {
        *packed = true;
        return PackEntry(data, size, StageByte(stages_, stageCount_));
    }
    // Chains in reading order, fastest to read first: a later one must be
    // strictly smaller to win.
    static const uint8_t kChains[][kMaxStages] = {
        {3, 0, 0, 0}, {3, 1, 0, 0}, {3, 2, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 2, 1, 0},
    };
    std::vector<uint8_t> best;
    for (const uint8_t* chain : kChains) {
        int count = 0;
        while (count < kMaxStages && chain[count]) ++count;
        std::vector<uint8_t> entry = PackEntry(data, size, StageByte(chain, count));
        if (best.empty() || entry.size() < best.size()) best.swap(entry);
    }
    // The best chain includes its header, so packing must save more than the header's size, or
    // else the raw bytes are stored.
    if (best.size() >= size) return std::vector<uint8_t>(data, data + size);
    *packed = true;
    return best;
}

int ArchivePacker::FindChild(int node, const std::string& name) const
{
    // Keys are lowercased, so "Data" and "data" are one name, matching the reader's case-blind
    // lookup.
    auto it = tree_[node].byName.find(LowerCase(name));
    return it == tree_[node].byName.end() ? -1 : it->second;
}

bool ArchivePacker::AddFile(const char* path, const uint8_t* data, size_t size)
{
    std::vector<std::string> components;
    std::string component;
    // Splits on either slash. An empty component rejects leading, trailing or doubled separators
    // and an empty path.
    for (const char* c = path;; ++c) {
        if (*c == 0 || *c == '/' || *c == '\\') {
            if (component.empty()) {
                LogText(LogLevel::Error, "txt_PackBadName", path);
                return false;
            }
            // Each name must leave room for its terminator in the reader's kNameSize buffer.
            if (component.size() >= static_cast<size_t>(Archive::kNameSize)) {
                LogText(LogLevel::Error, "txt_PackNameTooLong", path, Archive::kNameSize - 1);
                return false;
            }
            components.push_back(component);
            component.clear();
            if (*c == 0) break;
        } else {
            component += *c;
        }
    }
    // Archive::SplitName refuses paths with more components than this, so a deeper entry could
    // never be found.
    if (static_cast<int>(components.size()) > Archive::kMaxComponents) {
        LogText(LogLevel::Error, "txt_PackPathTooDeep", path, Archive::kMaxComponents);
        return false;
    }
    // Check the whole path before changing the tree.
    int node = 0;
    size_t depth = 0;
    for (; depth < components.size(); ++depth) {
        int child = FindChild(node, components[depth]);
        if (child < 0) break;
        // An existing full path is a duplicate, and so is a file where a folder is needed, such as
        // adding "a/b/c" after the file "a/b".
        if (depth + 1 == components.size() || !tree_[child].folder) {
            LogText(LogLevel::Error, "txt_PackDuplicateName", path);
            return false;
        }
        node = child;
    }
    // The unnamed root is not written.
    int entries = static_cast<int>(tree_.size()) - 1 + static_cast<int>(components.size() - depth);
    // Counts the existing nodes without the root, plus the new components. With 10 nodes written,
    // adding "x/y.txt" where x is new makes 12.
    if (entries > Archive::kMaxNodes) {
        LogText(LogLevel::Error, "txt_PackTooManyEntries", path, Archive::kMaxNodes);
        return false;
    }
    // This is the same bound Archive::ReadEntry puts on a stored entry's size.
    if (size > PackedStream::kMaxWorkSize) {
        LogText(LogLevel::Error, "txt_PackTooLarge", path);
        return false;
    }
    PackedFile file;
    file.path = path;
    file.bytes = PackFile(data, size, &file.packed);
    // size is the byte count on disk, including the header for a packed file; the directory
    // records it.
    file.size = static_cast<uint32_t>(file.bytes.size());
    if (hasPassword_) {
        // A packed entry's header stays plain. Archive::EntryStages reads it without the password,
        // and ReadEntry unscrambles only the bytes after it.
        size_t skip = file.packed ? PackedStream::kHeaderSize : 0;
        PackedStream::ApplyTable(scramble_, file.bytes.data() + skip, file.bytes.size() - skip);
    }
    // Nodes are added only after every check has passed, so a rejected path leaves the tree
    // unchanged. Each new node gets a higher index than its parent, which Write relies on.
    for (; depth < components.size(); ++depth) {
        TreeNode child;
        child.name = components[depth];
        child.folder = depth + 1 < components.size();
        // A file node points at its PackedFile by index, the files_ slot pushed below.
        if (!child.folder) child.file = static_cast<int>(files_.size());
        std::string key = LowerCase(child.name);
        tree_.push_back(std::move(child));
        int added = static_cast<int>(tree_.size()) - 1;
        tree_[node].children.push_back(added);
        tree_[node].byName[key] = added;
        node = added;
    }
    files_.push_back(std::move(file));
    return true;
}

bool ArchivePacker::IsLeftOut(const std::string& path)
{
    // Compared in lower case: error logs, files ending in .far and screenshot folders at any depth
    // are never packed.
    const std::string lower = LowerCase(path);
    const size_t slash = lower.rfind('/');
    const std::string file = slash == std::string::npos ? lower : lower.substr(slash + 1);
    if (file == "errorlog.html") return true;
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".far") == 0) return true;
    return lower.compare(0, 12, "screenshots/") == 0 || lower.find("/screenshots/") != std::string::npos;
}

bool ArchivePacker::LooksLikeInsideOfData() const
{
    // Returns true only when no path starts with "data/" and at least one path starts with one of
    // these folder names.
    static const char* const kDataFolders[] = {"scripts/", "objects/", "textures/", "languages/", "fonts/", "music/"};
    bool dataFolderAtTop = false;
    for (const PackedFile& f : files_) {
        const std::string lower = LowerCase(f.path);
        if (lower.compare(0, 5, "data/") == 0) return false;
        for (const char* folder : kDataFolders)
            dataFolderAtTop = dataFolderAtTop || lower.compare(0, strlen(folder), folder) == 0;
    }
    return dataFolderAtTop;
}

bool ArchivePacker::AddDirectory(const char* directory, const char* outputFile)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path root(directory);
    std::vector<std::string> names;
    // An unreadable root fails before any file is read.
    fs::recursive_directory_iterator it(root, error);
    if (error) {
        LogText(LogLevel::Error, "txt_PackReadError", directory);
        return false;
    }
    // The archive being written may sit under the directory under any name.
    fs::file_status outputStatus = outputFile ? fs::status(outputFile, error) : fs::file_status();
    // The output file can be matched only if it exists as a regular file; a failed status leaves
    // outputExists false.
    const bool outputExists = outputFile && fs::is_regular_file(outputStatus);
    // Cleared so that a status failure on the output name is not taken for an iteration error.
    error.clear();
    for (fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        // Non-regular entries are skipped, but the iterator still descends into folders.
        if (!it->is_regular_file(error)) continue;
        // generic_string gives '/' separators on every platform, the form that IsLeftOut and the
        // stored names use.
        std::string name = fs::relative(it->path(), root, error).generic_string();
        std::error_code same;
        // Equivalence errors go to their own code and count as "not the same file", so they never
        // stop the walk.
        if (IsLeftOut(name) || (outputExists && fs::equivalent(it->path(), outputFile, same))) {
            ++leftOut_;
            continue;
        }
        names.push_back(std::move(name));
    }
    if (error) {
        LogText(LogLevel::Error, "txt_PackReadError", directory);
        return false;
    }
    // Sorted so that the data order, and with it the archive bytes, do not depend on the order the
    // file system lists entries in.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string full = (root / name).string();
        FileReader reader(full.c_str(), true);
        // Stops at the first failure; files added before it stay in the packer.
        if (reader.IsEmpty()) return false;  // the file layer logged it
        std::vector<uint8_t> bytes(static_cast<size_t>(reader.Size()));
        if (reader.Read(bytes.data(), 1, bytes.size()) != bytes.size()) {
            LogText(LogLevel::Error, "txt_PackReadError", full.c_str());
            return false;
        }
        if (!AddFile(name.c_str(), bytes.data(), bytes.size())) return false;
    }
    return true;
}

bool ArchivePacker::Write(const char* fileName)
{
    if (files_.empty()) {
        LogText(LogLevel::Error, "txt_PackEmpty", fileName);
        return false;
    }
    // Data first, in the order the files were added.
    std::vector<uint64_t> dataOffset(files_.size());
    // offset ends as the total data size, which is where the directory starts and what the trailer
    // records.
    uint64_t offset = 0;
    for (size_t i = 0; i < files_.size(); ++i) {
        dataOffset[i] = offset;
        offset += files_[i].bytes.size();
    }

    // The directory, depth first: an entry, its children, then its next
    // sibling. Sibling offsets span the whole subtree before them, so each
    // folder lists its files first and its subfolders by growing size; the
    // largest is last and needs no sibling offset.
    std::vector<size_t> entrySize(tree_.size(), 0);
    std::vector<size_t> subtreeSize(tree_.size(), 0);
    for (size_t n = tree_.size(); n-- > 1;) {
        // Each entry is its header, its name and a NUL: a file named "a.txt" takes 14 + 5 + 1 = 20
        // bytes. The root at index 0 stays at 0 because it is never written.
        entrySize[n] = (tree_[n].folder ? Archive::kEntryHeaderSize : Archive::kFileEntryHeaderSize) + tree_[n].name.size() + 1;
    }
    // Children always have higher indices than their parent.
    for (size_t n = tree_.size(); n-- > 0;) {
        // Walking the indices downward totals every child before its parent adds it in.
        subtreeSize[n] = entrySize[n];
        for (int c : tree_[n].children) subtreeSize[n] += subtreeSize[c];
    }
    std::vector<std::vector<int>> order(tree_.size());
    for (size_t n = 0; n < tree_.size(); ++n) {
        order[n] = tree_[n].children;
        std::stable_sort(order[n].begin(), order[n].end(), [&](int a, int b) {
            // Files come before folders, folders go by growing subtree size, and remaining ties
            // are broken by name.
            if (tree_[a].folder != tree_[b].folder) return !tree_[a].folder;
            if (tree_[a].folder && subtreeSize[a] != subtreeSize[b]) return subtreeSize[a] < subtreeSize[b];
            return tree_[a].name < tree_[b].name;
        });
    }
    std::vector<int> nextSibling(tree_.size(), -1);
    for (size_t n = 0; n < tree_.size(); ++n)
        for (size_t k = 0; k + 1 < order[n].size(); ++k) nextSibling[order[n][k]] = order[n][k + 1];
    std::vector<size_t> position(tree_.size(), 0);
    std::vector<int> sequence;
    // The walk starts from the top-level entries, reversed so the first one is popped first and
    // lands at offset 0, where the reader starts.
    std::vector<int> stack(order[0].rbegin(), order[0].rend());
    size_t cursor = 0;
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        // position is the entry's byte offset in the directory, assigned in the same pre-order in
        // which the reader numbers entries.
        position[n] = cursor;
        cursor += entrySize[n];
        sequence.push_back(n);
        stack.insert(stack.end(), order[n].rbegin(), order[n].rend());
    }
    std::vector<uint8_t> directory;
    directory.reserve(cursor + 4);
    // A link is an offset from the linking entry's own start. A missing link stays 0, which no
    // real link can equal, since no two entries share a position.
    auto link = [&](int from, int to, size_t at) {
        if (to < 0) return true;
        int64_t delta = static_cast<int64_t>(position[to]) - static_cast<int64_t>(position[from]);
        // A span beyond the 16-bit range in either direction fails the whole write.
        if (delta < INT16_MIN || delta > INT16_MAX) return false;
        PutI16At(&directory, at, static_cast<int>(delta));
        return true;
    };
    for (int n : sequence) {
        size_t at = directory.size();
        directory.resize(at + 4, 0);
        int next = nextSibling[n];
        int first = order[n].empty() ? -1 : order[n][0];
        if (!link(n, first, at) || !link(n, next, at + 2)) {
            LogText(LogLevel::Error, "txt_PackDirectoryTooLarge", fileName);
            return false;
        }
        const TreeNode& node = tree_[n];
        if (node.folder) {
            // Type 0 is a folder, with nothing between the type and the name.
            directory.push_back(0);
        } else {
            const PackedFile& file = files_[node.file];
            // Type 1 is followed by the packed flag, the data offset and the on-disk size,
            // together with the links making up the 14-byte file header.
            directory.push_back(1);
            directory.push_back(file.packed ? 1 : 0);
            PutU32(&directory, static_cast<uint32_t>(dataOffset[node.file]));
            PutU32(&directory, file.size);
        }
        directory.insert(directory.end(), node.name.begin(), node.name.end());
        directory.push_back(0);
    }
    // Data offsets and the trailer are 32-bit, so the whole file must fit within UINT32_MAX bytes.
    if (offset + directory.size() + 4 > UINT32_MAX) {
        LogText(LogLevel::Error, "txt_PackTooLarge", fileName);
        return false;
    }
    // The trailer is the directory's start, which the reader takes from the file's last four
    // bytes.
    PutU32(&directory, static_cast<uint32_t>(offset));

    FileWriter writer(fileName, true, true);
    bool ok = true;
    for (const PackedFile& file : files_)
        if (!file.bytes.empty()) ok = ok && writer.Write(file.bytes.data(), 1, file.bytes.size()) == file.bytes.size();
    ok = ok && writer.Write(directory.data(), 1, directory.size()) == directory.size();
    // Close is written first in the expression so that it runs even after a failed write.
    ok = writer.Close() && ok;
    if (!ok) LogText(LogLevel::Error, "txt_PackWriteError", fileName);
    return ok;
}

} // namespace varneth
