// Data archive: reader, packed streams, packer and the varneth-far tool.
#include "resources/archive.h"
#include "resources/archive_packer.h"
#include "resources/contained_path.h"
#include "resources/file_reader.h"
#include "resources/packed_stream.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace varneth {
namespace {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------------------
// A literal reading of the format, one bit and one byte at a time, to hold
// the fast reader against.

uint32_t LiteralChecksum(const Bytes& b)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); ++i) sum += static_cast<uint32_t>(i % 251) * (b[i] + 37u);
    return sum;
}

// Reverses the scrambling byte by byte. Every byte goes through every password character, from the
// last to the first. Each step rotates the byte left by s and then subtracts the character (odd k)
// or xors it (even k). An empty password runs no steps and leaves the data as it is.
void LiteralUnscramble(Bytes* data, const std::string& password)
{
    for (size_t i = 0; i < data->size(); ++i) {
        // The rotation depends only on the byte's position modulo 8. For i = 0 to 7, s is 0, 3, 6,
        // 1, 4, 7, 2, 5, and the cycle then repeats.
        int s = static_cast<int>((3 * i) % 8);
        uint8_t x = (*data)[i];
        for (int k = static_cast<int>(password.size()) - 1; k >= 0; --k) {
            // The `% 8` keeps the right shift at 0 when s is 0, so the rotation returns x
            // unchanged instead of shifting by 8.
            x = static_cast<uint8_t>((x << s) | (x >> ((8 - s) % 8)));
            uint8_t p = static_cast<uint8_t>(password[k]);
            x = (k % 2) ? static_cast<uint8_t>(x - p) : static_cast<uint8_t>(x ^ p);
        }
        (*data)[i] = x;
    }
}

// Parallel arrays indexed by node. The leaves come first, in table order, and merged nodes are
// appended after them. A value of -1 in parent or a child field means none. symbol is only
// meaningful for leaves.
struct LiteralTree {
    std::vector<int> weight, key, parent, child0, child1, symbol;
    int root = -1;
};

// Builds the tree by repeatedly merging the two lightest parentless nodes until at most one is
// left. An empty table leaves root at -1. A table with one entry makes that leaf the root.
LiteralTree BuildLiteralTree(const std::vector<std::pair<uint8_t, uint16_t>>& table)
{
    LiteralTree t;
    for (size_t i = 0; i < table.size(); ++i) {
        t.weight.push_back(table[i].second);
        // Leaves get ordering keys 0, 256, 512 and so on by table position. A merged node's key is
        // the average of its children's keys, so it sorts between them.
        t.key.push_back(static_cast<int>(i) * 256);
        t.parent.push_back(-1);
        t.child0.push_back(-1);
        t.child1.push_back(-1);
        t.symbol.push_back(table[i].first);
    }
    for (;;) {
        int orphans = 0;
        // The orphan count is recomputed on every pass. The loop is quadratic, which is acceptable
        // for a reference of at most 256 leaves.
        for (int p : t.parent) orphans += p < 0;
        if (orphans <= 1) break;
        int w1 = 99999999, w2 = 99999999, i1 = -1, i2 = -1;
        // The scan runs from the highest index down and replaces a candidate only on a strictly
        // smaller weight. Among equal weights the highest indices win, so newer merged nodes are
        // preferred. With weights {1,1,1}, nodes 2 and 1 are merged first.
        for (int i = static_cast<int>(t.weight.size()) - 1; i >= 0; --i) {
            if (t.parent[i] >= 0) continue;
            if (t.weight[i] < w1) {
                w2 = w1, i2 = i1;
                w1 = t.weight[i], i1 = i;
            } else if (t.weight[i] < w2) {
                w2 = t.weight[i], i2 = i;
            }
        }
        // The child with the smaller key takes the 0 branch. Which child gets which bit therefore
        // depends on the keys, not on which of the two nodes was lighter.
        int c0 = t.key[i1] < t.key[i2] ? i1 : i2;
        int c1 = c0 == i1 ? i2 : i1;
        int n = static_cast<int>(t.weight.size());
        t.weight.push_back(w1 + w2);
        t.key.push_back((t.key[c0] + t.key[c1]) >> 1);
        t.parent.push_back(-1);
        t.child0.push_back(c0);
        t.child1.push_back(c1);
        t.symbol.push_back(0);
        t.parent[c0] = t.parent[c1] = n;
    }
    // The last parentless node is the root. After merging only one is left, and its index is the
    // highest unless the table had a single entry.
    for (int i = static_cast<int>(t.parent.size()) - 1; i >= 0; --i)
        if (t.parent[i] < 0) {
            t.root = i;
            break;
        }
    return t;
}

// nullopt: damaged input; "overflow" sets *overflow as well.
std::optional<Bytes> LiteralRunLength(const Bytes& in, size_t cap)
{
    // Each token is a control byte k with a count n = (k & 127) + 1, from 1 to 128. With the high
    // bit set, the next single byte is repeated n times; for example, 0x85 0x41 gives six 'A'.
    // Otherwise the next n bytes are copied as they are. Empty input gives empty output.
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        int k = in[i++];
        int n = (k & 127) + 1;
        if (k & 128) {
            // A run's control byte with no value byte after it counts as damage.
            if (i >= in.size()) return std::nullopt;
            for (int j = 0; j < n; ++j) out.push_back(in[i]);
            ++i;
        } else {
            for (int j = 0; j < n; ++j) {
                if (i >= in.size()) return std::nullopt;
                out.push_back(in[i++]);
            }
        }
        // The cap is checked after each whole token. Output may pass the cap by up to one token
        // before the failure is noticed, but it is never returned.
        if (out.size() > cap) return std::nullopt;
    }
    return out;
}

// Each unit is two bytes, a and b, followed by a block of a+1 bytes that is written b+1 times. For
// example, 02 01 'x' 'y' 'z' gives "xyzxyz". Every unit must be complete or the input counts as
// damaged.
std::optional<Bytes> LiteralBlockRepeat(const Bytes& in, size_t cap)
{
    Bytes out;
    size_t i = 0;
    while (i < in.size()) {
        if (i + 2 > in.size()) return std::nullopt;
        int a = in[i], b = in[i + 1];
        i += 2;
        if (i + a + 1 > in.size()) return std::nullopt;
        for (int r = 0; r <= b; ++r)
            for (int j = 0; j <= a; ++j) out.push_back(in[i + j]);
        i += a + 1;
        if (out.size() > cap) return std::nullopt;
    }
    return out;
}

// Decodes a series of Huffman blocks until an end block whose two counts are both 0. Each block
// carries its own table, its output length and its code bits, read most significant bit first.
// Output is returned only if the end block is reached.
std::optional<Bytes> LiteralHuffman(const Bytes& in, size_t cap)
{
    Bytes out;
    size_t pos = 0;
    // The lambda returns int, so -1 marks a position past the input and cannot be confused with a
    // real byte value.
    auto u8 = [&](size_t at) { return at < in.size() ? in[at] : -1; };
    for (;;) {
        if (pos + 4 > in.size()) return std::nullopt;
        // The two 16-bit little-endian counts give the number of group A entries (16-bit weights)
        // and group B entries (8-bit weights). Together they make one table, A first.
        int a = in[pos] | in[pos + 1] << 8, b = in[pos + 2] | in[pos + 3] << 8;
        pos += 4;
        if (a == 0 && b == 0) return out;
        // Together the groups can name at most 256 symbols. The two counts 0x0101 and 0 (257
        // entries) are refused here.
        if (a + b > 256) return std::nullopt;
        std::vector<std::pair<uint8_t, uint16_t>> table;
        for (int k = 0; k < a; ++k, pos += 3) {
            if (pos + 3 > in.size()) return std::nullopt;
            table.push_back({in[pos], static_cast<uint16_t>(in[pos + 1] | in[pos + 2] << 8)});
        }
        // Group B entries are a symbol and a single weight byte. They are appended after group A,
        // so their leaf indices follow A's in the tree.
        for (int k = 0; k < b; ++k, pos += 2) {
            if (pos + 2 > in.size()) return std::nullopt;
            table.push_back({in[pos], in[pos + 1]});
        }
        if (pos + 4 > in.size()) return std::nullopt;
        size_t length = in[pos] | in[pos + 1] << 8 | in[pos + 2] << 16 | static_cast<size_t>(in[pos + 3]) << 24;
        pos += 4;
        // The declared block length is checked against the work size before any code bits are
        // read. An oversized block fails even if its bits would decode.
        if (out.size() + length > cap) return std::nullopt;
        LiteralTree t = BuildLiteralTree(table);
        size_t target = out.size() + length;
        // A tree that is a single leaf has no branches. The output length alone determines the
        // block, and no byte of code bits is consumed.
        if (t.child0[t.root] < 0) {
            // A lone leaf: the block is its symbol repeated, with no code bits.
            out.resize(target, static_cast<uint8_t>(t.symbol[t.root]));
            continue;
        }
        // The current node is kept across byte boundaries, so one code may span several bytes.
        // Reaching a leaf emits its symbol and restarts at the root before the next bit is used.
        int node = t.root;
        while (out.size() < target) {
            int byte = u8(pos);
            if (byte < 0) return std::nullopt;  // code bits run out
            bool completeAtFirstBit = false;
            for (int bit = 7; bit >= 0 && out.size() < target; --bit) {
                // The leaf test comes before the bit is taken. A code that ends on bit 0 of one
                // byte is therefore only emitted when the next byte is read, at bit 7.
                if (t.child0[node] < 0) {
                    out.push_back(static_cast<uint8_t>(t.symbol[node]));
                    node = t.root;
                    if (out.size() == target) {
                        // If the block's last symbol is emitted at bit 7, none of this byte's bits
                        // were used. The byte belongs to the next block's header, so pos must not
                        // advance.
                        completeAtFirstBit = bit == 7;
                        break;
                    }
                }
                node = (byte >> bit) & 1 ? t.child1[node] : t.child0[node];
            }
            // In every other case the current byte is consumed, including its unused low bits,
            // which are padding. The next block starts on a byte boundary.
            if (!completeAtFirstBit) ++pos;
        }
    }
}

// Decodes header + packed bytes (unscrambled); checkOutput false skips the
// output checksum so that damaged streams can be compared stage by stage.
std::optional<Bytes> LiteralDecode(const Bytes& entry, bool checkOutput = true)
{
    // The 20-byte header holds, in little-endian order: the packed size at 0, the work size at 4,
    // the output checksum at 8, the packed checksum at 12, and the stage byte at 16. This reading
    // uses no other header bytes.
    if (entry.size() < 20) return std::nullopt;
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(entry[at] | entry[at + 1] << 8 | entry[at + 2] << 16 | entry[at + 3] << 24);
    };
    uint32_t packedSize = u32(0), workSize = u32(4), outputSum = u32(8), packedSum = u32(12);
    uint8_t stages = entry[16];
    Bytes current(entry.begin() + 20, entry.begin() + 20 + packedSize);
    // The packed checksum is tested first, on the bytes as stored, so damaged or wrongly
    // unscrambled data never reaches the stages.
    if (LiteralChecksum(current) != packedSum) return std::nullopt;
    // The work size limit applies only when at least one stage runs. Stage byte 0 returns the
    // packed bytes whatever the work size says.
    bool any = stages != 0;
    if (any && workSize > PackedStream::kMaxWorkSize) return std::nullopt;
    for (int n = 0; n < 4; ++n) {
        // The four 2-bit stage codes are read from the top of the byte down. 0 skips a position, 1
        // is run-length, 2 is block repeat and 3 is Huffman. For example, 0xD0 is 11 01 00 00:
        // Huffman, then run-length.
        int code = (stages >> (6 - 2 * n)) & 3;
        std::optional<Bytes> next;
        if (code == 0) continue;
        if (code == 1) next = LiteralRunLength(current, workSize);
        if (code == 2) next = LiteralBlockRepeat(current, workSize);
        if (code == 3) next = LiteralHuffman(current, workSize);
        if (!next) return std::nullopt;
        current = *next;
    }
    // With checkOutput false, a damaged stream that still decodes returns its bytes, so a test can
    // compute the checksum those bytes would need.
    if (checkOutput && LiteralChecksum(current) != outputSum) return std::nullopt;
    return current;
}

// Decodes one entry through the production PackedStream, starting its packed bytes just after the
// 20-byte header, and copies the result out. Any failure gives nullopt.
std::optional<Bytes> FastDecode(const Bytes& entry)
{
    PackedStream::Header header = PackedStream::ReadHeader(entry.data());
    PackedStream stream;
    if (!stream.Decode(header, entry.data() + 20)) return std::nullopt;
    return Bytes(stream.Output(), stream.Output() + stream.OutputSize());
}

void SetU32(Bytes* b, size_t at, uint32_t v)
{
    // Writes v little-endian over the four bytes at the given position. The vector must already
    // hold them.
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// ------------------------------------------------------------------------
// Content

Bytes TextContent(size_t size, uint32_t seed)
{
    // Builds text-like bytes from a fixed set of 16 words, separated by spaces and roughly one
    // newline in nine. It is cut to exactly size bytes, which may split the last word.
    static const char* words[] = {"the", "scene", "camera", "light", "glow", "terrain", "object", "and", "of",
                                  "fade", "spark", "music", "render", "mesh", "node", "curve"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        const char* w = words[rng() % 16];
        out.insert(out.end(), w, w + strlen(w));
        out.push_back(rng() % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes PixelContent(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    uint8_t r = 0, g = 0, b = 0;
    while (out.size() < size) {
        // Builds three-byte pixels that keep one colour for long stretches and pick a new random
        // colour about once in 40 pixels, giving long repeats. The resize may cut the last pixel
        // short.
        if (rng() % 40 == 0) r = rng(), g = rng(), b = rng();
        out.push_back(r), out.push_back(g), out.push_back(b);
    }
    out.resize(size);
    return out;
}

Bytes RandomContent(size_t size, uint32_t seed, int alphabet)
{
    std::mt19937 rng(seed);
    Bytes out(size);
    // Each byte is uniform in 0 to alphabet-1. Alphabet 256 gives incompressible noise; small
    // alphabets give skewed, well-packing data.
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng() % alphabet);
    return out;
}

// ------------------------------------------------------------------------
// Packed streams against the literal reading

TEST(PackedStream, ChecksumMatchesDefinitionAcrossPeriodBoundaries)
{
    // The sizes straddle multiples of the 251 weight period (251, and 4016 = 16 × 251). The zero
    // size checks an empty range. Each size is also used as its seed.
    for (size_t size : {0u, 1u, 250u, 251u, 4015u, 4016u, 4017u, 9000u, 70001u}) {
        Bytes b = RandomContent(size, static_cast<uint32_t>(size), 256);
        EXPECT_EQ(PackedStream::Checksum(b.data(), b.size()), LiteralChecksum(b)) << size;
    }
}

TEST(PackedStream, UnscrambleTablesMatchBytewiseDefinition)
{
    // The passwords cover empty, one character, mixed text and 255 copies of a high-bit byte, the
    // longest accepted length.
    for (const std::string& password : std::vector<std::string>{"", "a", "bramwick!", "Zz9", std::string(255, '\xf3')}) {
        Bytes data = RandomContent(1000, 7, 256);
        Bytes expected = data;
        LiteralUnscramble(&expected, password);
        PackedStream::ScrambleTable table;
        ASSERT_TRUE(PackedStream::BuildUnscrambleTable(password.c_str(), &table));
        Bytes fast = data;
        // The precomputed table must reproduce the bytewise reference exactly for all 1000
        // positions.
        PackedStream::ApplyTable(table, fast.data(), fast.size());
        EXPECT_EQ(fast, expected) << password;
        PackedStream::ScrambleTable scramble;
        // Applying the inverted table to the unscrambled bytes must restore the original data.
        // This checks that the table is a bijection.
        PackedStream::InvertTable(table, &scramble);
        PackedStream::ApplyTable(scramble, fast.data(), fast.size());
        EXPECT_EQ(fast, data) << password;
    }
    PackedStream::ScrambleTable table;
    // A 256-character password is refused, so 255 is the upper limit.
    EXPECT_FALSE(PackedStream::BuildUnscrambleTable(std::string(256, 'x').c_str(), &table));
}

TEST(PackedStream, HuffmanTreeMatchesTwoSmallestScan)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        // Table sizes run from 1 to 256. Weight spreads of 3, 256 and 65536 give many, some and
        // few equal weights, which exercises the tie-breaking rules in the merge scan.
        int count = 1 + static_cast<int>(rng() % 256);
        int spread = round % 3 == 0 ? 3 : round % 3 == 1 ? 256 : 65536;  // many ties, some, few
        std::vector<std::pair<uint8_t, uint16_t>> table;
        uint8_t symbols[256];
        uint16_t weights[256];
        for (int i = 0; i < count; ++i) {
            symbols[i] = static_cast<uint8_t>(rng());
            weights[i] = static_cast<uint16_t>(rng() % spread);
            table.push_back({symbols[i], weights[i]});
        }
        PackedStream::HuffmanTree fast;
        PackedStream::BuildHuffmanTree(symbols, weights, count, &fast);
        LiteralTree literal = BuildLiteralTree(table);
        // Node count and root index must match. Only merged nodes (index count and above) are
        // compared, since leaves have no children in either tree.
        ASSERT_EQ(fast.nodeCount, static_cast<int>(literal.weight.size()));
        ASSERT_EQ(fast.root, literal.root);
        for (int n = count; n < fast.nodeCount; ++n) {
            ASSERT_EQ(fast.child[0][n], literal.child0[n]) << "round " << round << " node " << n;
            ASSERT_EQ(fast.child[1][n], literal.child1[n]) << "round " << round << " node " << n;
        }
    }
}

struct ContentCase {
    const char* name;
    Bytes bytes;
};

std::vector<ContentCase> MixedContents()
{
    // Covers the edge contents: empty, one byte, a single byte value repeated, two values, text,
    // pixels, full noise, and a skewed 200-value alphabet.
    return {
        {"empty", {}},
        {"one byte", {42}},
        {"one value", Bytes(5000, 'a')},
        {"two values", RandomContent(3001, 1, 2)},
        {"text", TextContent(150000, 2)},
        {"pixels", PixelContent(90000, 3)},
        {"noise", RandomContent(70000, 4, 256)},
        {"skewed", RandomContent(20000, 5, 200)},
    };
}

TEST(PackedStream, FastDecodingMatchesLiteralForEveryStage)
{
    for (const ContentCase& c : MixedContents()) {
        // Each stage byte is decoded as 2-bit codes from the top. 0x00 stores; 0x40, 0x80 and 0xC0
        // are single stages; 0xE4 is Huffman, block repeat, run-length; 0x9C is block repeat,
        // run-length, Huffman; 0xE5 adds a fourth stage.
        for (uint8_t stages : {0x00, 0x40, 0x80, 0xC0, 0xD0, 0xE0, 0xE4, 0xD8, 0x9C, 0xE5}) {
            Bytes entry = ArchivePacker::PackEntry(c.bytes.data(), c.bytes.size(), stages);
            std::optional<Bytes> fast = FastDecode(entry);
            std::optional<Bytes> literal = LiteralDecode(entry);
            ASSERT_TRUE(fast.has_value()) << c.name << " stages " << int(stages);
            ASSERT_TRUE(literal.has_value()) << c.name << " stages " << int(stages);
            EXPECT_EQ(*fast, c.bytes) << c.name << " stages " << int(stages);
            EXPECT_EQ(*literal, c.bytes) << c.name << " stages " << int(stages);
        }
    }
}

// Damaged streams: random bytes changed after packing, the packed checksum
// made right again so that the stages run. Both readings must agree on
// failure and, where they succeed, on every byte.
TEST(PackedStream, FastDecodingMatchesLiteralOnDamagedStreams)
{
    test::LogCapture log;
    std::mt19937 rng(99);
    Bytes content = TextContent(6000, 8);
    int agreedSuccesses = 0;
    for (int round = 0; round < 600; ++round) {
        uint8_t stages = static_cast<uint8_t>(rng());
        Bytes entry = ArchivePacker::PackEntry(content.data(), content.size(), stages);
        // Each round packs with a random stage byte, so invalid or repeated stage chains are also
        // exercised.
        size_t packedSize = entry.size() - 20;
        int flips = 1 + static_cast<int>(rng() % 3);
        // The guard on packedSize skips changes when the packer produced no packed bytes, such as
        // for an empty chain result.
        for (int f = 0; f < flips && packedSize > 0; ++f) entry[20 + rng() % packedSize] = static_cast<uint8_t>(rng());
        Bytes packed(entry.begin() + 20, entry.end());
        // The packed checksum is rewritten to match the altered bytes, so the change reaches the
        // stages instead of being caught by the first check.
        SetU32(&entry, 12, LiteralChecksum(packed));
        std::optional<Bytes> literal = LiteralDecode(entry, false);
        // When the reference still decodes, the output checksum is set to match. Both readers can
        // then only differ through the stages themselves.
        if (literal) SetU32(&entry, 8, LiteralChecksum(*literal));
        std::optional<Bytes> fast = FastDecode(entry);
        ASSERT_EQ(fast.has_value(), literal.has_value()) << "round " << round << " stages " << int(stages);
        if (fast) {
            ASSERT_EQ(*fast, *literal) << "round " << round;
            ++agreedSuccesses;
        }
    }
    // At least one damaged round must decode, or the byte-for-byte comparison would never have
    // run.
    EXPECT_GT(agreedSuccesses, 0);
}

// Writes Huffman blocks from explicit tables, whatever their code lengths.
struct HuffmanBlockSpec {
    // Group A weights are 16-bit and group B weights 8-bit, matching the two entry sizes. data
    // must use only symbols named in the groups.
    std::vector<std::pair<uint8_t, uint16_t>> groupA;
    std::vector<std::pair<uint8_t, uint8_t>> groupB;
    Bytes data;
};

Bytes WriteHuffmanBlocks(const std::vector<HuffmanBlockSpec>& blocks)
{
    Bytes out;
    for (const HuffmanBlockSpec& b : blocks) {
        // The table is assembled in the same A-then-B order the reader uses, so both build the
        // same tree and agree on the codes.
        std::vector<std::pair<uint8_t, uint16_t>> table = b.groupA;
        for (auto [s, w] : b.groupB) table.push_back({s, w});
        // Both counts are written as 16-bit little-endian values. The spec must keep their sum at
        // 256 or below for a reader to accept it.
        out.push_back(static_cast<uint8_t>(b.groupA.size())), out.push_back(static_cast<uint8_t>(b.groupA.size() >> 8));
        out.push_back(static_cast<uint8_t>(b.groupB.size())), out.push_back(static_cast<uint8_t>(b.groupB.size() >> 8));
        for (auto [s, w] : b.groupA) out.push_back(s), out.push_back(static_cast<uint8_t>(w)), out.push_back(w >> 8);
        for (auto [s, w] : b.groupB) out.push_back(s), out.push_back(w);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(b.data.size() >> (8 * i)));
        // Codes are assigned by walking down from the root, appending "0" for child0 and "1" for
        // child1. A lone-leaf tree gives every symbol an empty code, so such a block writes no
        // bits.
        LiteralTree t = BuildLiteralTree(table);
        std::vector<std::string> codes(t.weight.size());
        std::vector<int> stack{t.root};
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            if (t.child0[n] < 0) continue;
            codes[t.child0[n]] = codes[n] + "0";
            codes[t.child1[n]] = codes[n] + "1";
            stack.push_back(t.child0[n]);
            stack.push_back(t.child1[n]);
        }
        std::string bits;
        for (uint8_t v : b.data)
            for (size_t k = 0; k < table.size(); ++k)
                if (table[k].first == v) {
                    // The first table entry with a matching symbol supplies the code, so a symbol
                    // listed twice is always written with its first leaf.
                    bits += codes[k];
                    break;
                }
        while (bits.size() % 8) bits += '0';
        // The bits are padded with zeros to a whole byte, so the next block starts on a byte
        // boundary, as the reader expects.
        for (size_t i = 0; i < bits.size(); i += 8) out.push_back(static_cast<uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2)));
    }
    // The end block is four zero bytes: group A count 0 and group B count 0.
    out.insert(out.end(), 4, 0);
    return out;
}

Bytes HuffmanEntry(const Bytes& packed, uint32_t workSize, uint32_t outputChecksum)
{
    // Wraps packed Huffman bytes in a header with stage byte 0xC0 (Huffman only) and a correct
    // packed checksum. The caller chooses the work size and output checksum.
    Bytes entry(20 + packed.size(), 0);
    SetU32(&entry, 0, static_cast<uint32_t>(packed.size()));
    SetU32(&entry, 4, workSize);
    SetU32(&entry, 8, outputChecksum);
    SetU32(&entry, 12, LiteralChecksum(packed));
    entry[16] = 0xC0;
    std::copy(packed.begin(), packed.end(), entry.begin() + 20);
    return entry;
}

TEST(PackedStream, CodesLongerThanTheTableDecodeLikeTheTree)
{
    // Fibonacci weights make a tree 20 levels deep; the data uses every
    // symbol, so the long-code path runs between fast stretches.
    HuffmanBlockSpec block;
    // Weights follow the Fibonacci sequence 1, 1, 2, 3, 5 and so on. Every merge joins the newest
    // subtree with the next leaf, giving a chain 20 levels deep for 21 symbols.
    uint16_t a = 1, b = 1;
    for (int s = 0; s < 21; ++s) {
        block.groupA.push_back({static_cast<uint8_t>('A' + s), a});
        uint16_t next = static_cast<uint16_t>(a + b);
        a = b, b = next;
    }
    std::mt19937 rng(5);
    // One byte in seven is any of the 21 symbols; the rest are the three heaviest, 'S' to 'U',
    // whose codes are short.
    for (int i = 0; i < 5000; ++i) block.data.push_back(static_cast<uint8_t>('A' + (i % 7 == 0 ? rng() % 21 : 20 - rng() % 3)));
    HuffmanBlockSpec second = block;
    // The second block reuses the same table with only 13 symbols. This checks that decoding
    // resumes correctly at a block boundary after long codes.
    second.data.resize(13);
    Bytes packed = WriteHuffmanBlocks({block, second});
    Bytes expected = block.data;
    expected.insert(expected.end(), second.data.begin(), second.data.end());
    // The work size equals the total output exactly, so any extra byte from either reader would
    // fail.
    Bytes entry = HuffmanEntry(packed, static_cast<uint32_t>(expected.size()), LiteralChecksum(expected));
    ASSERT_EQ(LiteralDecode(entry), expected);
    EXPECT_EQ(FastDecode(entry), expected);
}

TEST(PackedStream, SingleSymbolBlockRepeatsItsSymbolWithoutCodeBits)
{
    HuffmanBlockSpec lone;
    // A single group B entry makes a one-leaf tree, so the 300 'q' take no code bits at all.
    lone.groupB = {{'q', 9}};
    lone.data = Bytes(300, 'q');
    HuffmanBlockSpec next;
    next.groupB = {{'x', 1}, {'y', 3}};
    next.data = {'x', 'y', 'y'};
    Bytes packed = WriteHuffmanBlocks({lone, next});
    Bytes expected = lone.data;
    expected.insert(expected.end(), next.data.begin(), next.data.end());
    // A work size of 303 is exactly 300 plus 3. The reader must not consume any byte for the lone
    // block, or the next block's header would be misread.
    Bytes entry = HuffmanEntry(packed, 303, LiteralChecksum(expected));
    EXPECT_EQ(FastDecode(entry), expected);

    // The packer never writes a one-leaf table: a block of one byte value
    // gets a second, unused symbol, so every reader of the format can read it.
    Bytes same(1000, 'z');
    Bytes huffman = ArchivePacker::EncodeHuffman(same.data(), same.size());
    // The first four bytes of the encoding are the two 16-bit counts, whose sum is the table size.
    int entries = (huffman[0] | huffman[1] << 8) + (huffman[2] | huffman[3] << 8);
    EXPECT_EQ(entries, 2);
}

TEST(PackedStream, DamagedHuffmanTablesFailCleanly)
{
    test::TextTableScope text;
    struct Case {
        const char* name;
        Bytes packed;
    };
    // The counts 0x0101 and 0 declare 257 group A entries, one more than allowed. The padding that
    // follows is enough for the table to be read in full.
    Bytes tooMany = {0x01, 0x01, 0x00, 0x00};  // 257 entries in group A
    tooMany.resize(4 + 257 * 3 + 4 + 8, 1);
    tooMany.insert(tooMany.end(), 4, 0);
    HuffmanBlockSpec ok;
    ok.groupB = {{'a', 1}, {'b', 1}};
    ok.data = Bytes(64, 'a');
    Bytes runOut = WriteHuffmanBlocks({ok});
    // Cutting the end block and three more bytes leaves 5 of the 8 code bytes that 64 one-bit
    // codes need.
    runOut.resize(runOut.size() - 4 - 3);  // code bits cut short, no end block
    Bytes noEnd = WriteHuffmanBlocks({ok});
    // The block decodes in full, but the next header read finds no bytes, so the stream fails for
    // lack of an end block.
    noEnd.resize(noEnd.size() - 4);
    // The table declares five group A entries but holds only one.
    Bytes tableCut = {0x05, 0x00, 0x00, 0x00, 'a', 1, 0};
    const Case cases[] = {
        {"more than 256 entries", tooMany},
        {"code bits run out", runOut},
        {"no end block", noEnd},
        {"table cut short", tableCut},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        // The output checksum is 0 and never checked, since each case must fail inside the Huffman
        // stage, reported as stage 1.
        Bytes entry = HuffmanEntry(c.packed, 1 << 16, 0);
        EXPECT_FALSE(FastDecode(entry).has_value()) << c.name;
        EXPECT_TRUE(log.Contains("damaged in stage 1")) << c.name << "\n" << log.Dump();
    }
}

TEST(PackedStream, WorkSizeSmallerThanAStageOutputFails)
{
    test::TextTableScope text;
    Bytes content = TextContent(5000, 3);
    for (uint8_t stages : {0x40, 0x80, 0xC0}) {
        test::LogCapture log;
        Bytes entry = ArchivePacker::PackEntry(content.data(), content.size(), stages);
        // The work size is one byte below the 5000 that the single stage must write, so the
        // stage's output bound is exceeded.
        SetU32(&entry, 4, 4999);
        EXPECT_FALSE(FastDecode(entry).has_value());
        EXPECT_TRUE(log.Contains("more than its work size")) << log.Dump();
    }
    test::LogCapture log;
    Bytes entry = ArchivePacker::PackEntry(content.data(), content.size(), 0xC0);
    // A work size above the maximum is refused before decoding, with its own message.
    SetU32(&entry, 4, PackedStream::kMaxWorkSize + 1);
    EXPECT_FALSE(FastDecode(entry).has_value());
    EXPECT_TRUE(log.Contains("work space")) << log.Dump();
}

TEST(PackedStream, StageByteZeroPassesPackedBytesThrough)
{
    Bytes content = TextContent(777, 4);
    Bytes entry = ArchivePacker::PackEntry(content.data(), content.size(), 0);
    // With no stages, the entry is the header followed by the content unchanged.
    ASSERT_EQ(entry.size(), 20 + content.size());
    EXPECT_EQ(FastDecode(entry), content);
}

TEST(PackedStream, HuffmanThenRunLengthIsStageByteD0)
{
    const uint8_t chain[] = {3, 1};
    // The chain is given in reading order, and the first stage lands in the top two bits: 3 then 1
    // gives 11 01 00 00, which is 0xD0.
    EXPECT_EQ(ArchivePacker::StageByte(chain, 2), 0xD0);
    // Run-length bytes only make sense after the Huffman stage has run.
    Bytes content(4000, 7);
    Bytes entry = ArchivePacker::PackEntry(content.data(), content.size(), 0xD0);
    Bytes packed(entry.begin() + 20, entry.end());
    // The two stages are run separately with generous caps. This shows the packed bytes really are
    // Huffman over run-length tokens.
    std::optional<Bytes> afterHuffman = LiteralHuffman(packed, 1 << 20);
    ASSERT_TRUE(afterHuffman.has_value());
    EXPECT_EQ(LiteralRunLength(*afterHuffman, 1 << 20), content);
    EXPECT_EQ(FastDecode(entry), content);
}

// ------------------------------------------------------------------------
// Huffman then run-length as one pass, held against the stages run apart

// Run-length tokens written by hand, with the bytes they expand to.
struct RunLengthStream {
    Bytes tokens;
    Bytes expanded;

    // The control byte is 128 + count - 1, so counts 1 to 128 map to 0x80 through 0xFF.
    void Run(int count, uint8_t value)  // count 1..128
    {
        tokens.push_back(static_cast<uint8_t>(128 + count - 1));
        tokens.push_back(value);
        expanded.insert(expanded.end(), count, value);
    }
    void Literals(int count, uint32_t seed)  // count 1..128, letters
    {
        // The control byte is count - 1, in 0x00 to 0x7F. The letters that follow are derived from
        // seed, so the stream needs no randomness of its own.
        tokens.push_back(static_cast<uint8_t>(count - 1));
        for (int k = 0; k < count; ++k) {
            // The letters cycle through the 23 letters 'a' to 'w' in steps of 7.
            uint8_t c = static_cast<uint8_t>('a' + (seed + k * 7) % 23);
            tokens.push_back(c);
            expanded.push_back(c);
        }
    }
};

RunLengthStream RandomRunLengthStream(size_t tokenBytes, uint32_t seed)
{
    std::mt19937 rng(seed);
    RunLengthStream s;
    // Token bytes may pass tokenBytes by up to one token of 129 bytes. About one token in three is
    // a run.
    while (s.tokens.size() < tokenBytes) {
        if (rng() % 3 == 0) s.Run(1 + static_cast<int>(rng() % 128), static_cast<uint8_t>(rng()));
        else s.Literals(1 + static_cast<int>(rng() % 128), rng());
    }
    return s;
}

// An entry whose Huffman stage yields exactly these run-length bytes; the
// output checksum is right when they expand within the work size.
Bytes HuffmanOverRunLength(const Bytes& tokens, uint32_t workSize, uint8_t stages = 0xD0)
{
    // The tokens are Huffman-packed, and the header declares the given stage byte. When the tokens
    // do not expand within workSize, the output checksum is left at 0, since such entries are
    // meant to fail.
    Bytes packed = ArchivePacker::EncodeHuffman(tokens.data(), tokens.size());
    std::optional<Bytes> out = LiteralRunLength(tokens, workSize);
    Bytes entry(20 + packed.size(), 0);
    SetU32(&entry, 0, static_cast<uint32_t>(packed.size()));
    SetU32(&entry, 4, workSize);
    SetU32(&entry, 8, out ? LiteralChecksum(*out) : 0);
    SetU32(&entry, 12, LiteralChecksum(packed));
    entry[16] = stages;
    std::copy(packed.begin(), packed.end(), entry.begin() + 20);
    return entry;
}

struct PassResult {
    std::optional<Bytes> bytes;
    std::string log;
};

// Decodes with one pass for Huffman then run-length switched on or off. The log captured during
// that decode alone is kept, so the two paths can be compared message by message.
PassResult DecodeWithFusion(const Bytes& entry, bool fuse)
{
    test::LogCapture log;
    PackedStream stream;
    stream.SetFuseStages(fuse);
    PassResult result;
    if (stream.Decode(PackedStream::ReadHeader(entry.data()), entry.data() + 20))
        result.bytes = Bytes(stream.Output(), stream.Output() + stream.OutputSize());
    result.log = log.Dump();
    return result;
}

TEST(PackedStream, OnePassHuffmanRunLengthGivesTheStagedBytes)
{
    test::TextTableScope text;
    struct Case {
        std::string name;
        Bytes entry;
        Bytes expected;
    };
    std::vector<Case> cases;
    // Several Huffman blocks and many chunks, tokens cut anywhere.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        // Token streams of over 150 KB span several Huffman blocks and many fused chunks, so
        // tokens get split at arbitrary points.
        RunLengthStream s = RandomRunLengthStream(150000 + seed * 9000, seed);
        cases.push_back({"random tokens " + std::to_string(seed), HuffmanOverRunLength(s.tokens, 1u << 24), s.expanded});
        // Stage byte 0xC4 is 11 00 01 00: Huffman, an empty position, then run-length. The pair is
        // not adjacent in the byte, but both decode paths must still give the same bytes.
        cases.push_back({"random tokens, a stage between " + std::to_string(seed),
                         HuffmanOverRunLength(s.tokens, 1u << 24, 0xC4), s.expanded});
    }
    // Every phase of a repeating pattern (a run, the longest literal token,
    // a long run, a one-byte literal) meets the first chunk boundaries:
    // a run's control byte without its value, literals cut after any byte.
    for (int shift = 0; shift < 140; ++shift) {
        // Leading literal tokens take up about shift bytes. Each repetition of the pattern that
        // follows is 135 token bytes (2 + 129 + 2 + 2), so the 140 shifts meet the chunk boundary
        // at every offset within the pattern.
        RunLengthStream s;
        for (int filler = shift; filler > 0; filler -= std::min(filler, 129))
            s.Literals(std::max(1, std::min(filler, 129) - 1), static_cast<uint32_t>(filler));
        // Three fused chunks of tokens guarantee that several chunk boundaries fall inside the
        // pattern.
        while (s.tokens.size() < 3u * PackedStream::kFusedChunkSize) {
            s.Run(77, 'r');
            s.Literals(128, static_cast<uint32_t>(s.tokens.size()));
            s.Run(128, 0);
            s.Literals(1, 5);
        }
        cases.push_back({"pattern shifted by " + std::to_string(shift), HuffmanOverRunLength(s.tokens, 1u << 22), s.expanded});
    }
    // Whole contents through the packer, with other stages around the pair.
    for (const ContentCase& c : MixedContents())
        for (uint8_t stages : {0xD0, 0xC4, 0xD8, 0x74, 0xF4, 0x9D})
            cases.push_back({std::string(c.name) + " stages " + std::to_string(stages),
                             ArchivePacker::PackEntry(c.bytes.data(), c.bytes.size(), stages), c.bytes});
    // Besides the hand-made cases, the packer's output for 0xD0, 0xC4, 0xD8 (Huffman, run-length,
    // block repeat), 0x74 (run-length, Huffman, run-length), 0xF4 (two Huffman stages, run-length)
    // and 0x9D (four stages) is checked both ways.
    for (const Case& c : cases) {
        PassResult fused = DecodeWithFusion(c.entry, true);
        PassResult staged = DecodeWithFusion(c.entry, false);
        ASSERT_TRUE(staged.bytes.has_value()) << c.name << "\n" << staged.log;
        ASSERT_TRUE(fused.bytes.has_value()) << c.name << "\n" << fused.log;
        EXPECT_EQ(*staged.bytes, c.expected) << c.name;
        EXPECT_EQ(*fused.bytes, c.expected) << c.name;
    }
}

TEST(PackedStream, OnePassHuffmanRunLengthFailsLikeTheStages)
{
    test::TextTableScope text;
    RunLengthStream body = RandomRunLengthStream(40000, 21);
    const uint32_t roomy = 1u << 22;
    // Appends tail bytes to a copy of the body tokens, so each case differs only in its last
    // tokens.
    auto with = [&body](std::initializer_list<uint8_t> tail) {
        Bytes tokens = body.tokens;
        tokens.insert(tokens.end(), tail);
        return tokens;
    };
    // Runs of 128 from two bytes each: the expansion passes a small work
    // size early, while the Huffman stage itself still fits.
    RunLengthStream runs;
    // 2000 runs of 128 are only 4000 token bytes but expand to 256000 bytes. A 10000-byte work
    // size therefore holds the Huffman output but not the expansion.
    for (int k = 0; k < 2000; ++k) runs.Run(128, static_cast<uint8_t>(k));
    // The same, its Huffman code bits cut short at the end: the Huffman
    // stage fails after the run-length one has overflowed, and the Huffman
    // stage's failure is the one reported.
    Bytes cutHuffman = HuffmanOverRunLength(runs.tokens, 10000);
    // The 40 bytes cut include the end block and some code bits. The packed size and checksum are
    // rewritten so the damage reaches the Huffman stage.
    cutHuffman.resize(cutHuffman.size() - 40);
    SetU32(&cutHuffman, 0, static_cast<uint32_t>(cutHuffman.size() - 20));
    SetU32(&cutHuffman, 12, LiteralChecksum(Bytes(cutHuffman.begin() + 20, cutHuffman.end())));
    struct Case {
        const char* name;
        Bytes entry;
        const char* expected;
    };
    // Stage numbers in the messages count positions in the stage byte, gaps included, which is why
    // 0xC4 reports stage 3. The fused pass must produce exactly the staged log, not just the same
    // failure.
    const Case cases[] = {
        {"run without its value at the end", HuffmanOverRunLength(with({0x85}), roomy), "damaged in stage 2"},
        {"literals cut at the end", HuffmanOverRunLength(with({0x10, 'a', 'b'}), roomy), "damaged in stage 2"},
        {"cut token after a stage gap", HuffmanOverRunLength(with({0x85}), roomy, 0xC4), "damaged in stage 3"},
        {"expansion past the work size", HuffmanOverRunLength(runs.tokens, 10000), "stage 2 writes more than its work size"},
        {"Huffman block past the work size", HuffmanOverRunLength(body.tokens, 1000), "stage 1 writes more than its work size"},
        {"Huffman damage after a run-length overflow", cutHuffman, "damaged in stage 1"},
    };
    for (const Case& c : cases) {
        PassResult fused = DecodeWithFusion(c.entry, true);
        PassResult staged = DecodeWithFusion(c.entry, false);
        EXPECT_FALSE(staged.bytes.has_value()) << c.name;
        EXPECT_FALSE(fused.bytes.has_value()) << c.name;
        EXPECT_NE(staged.log.find(c.expected), std::string::npos) << c.name << "\n" << staged.log;
        EXPECT_EQ(fused.log, staged.log) << c.name;
    }

    // Random damage, the packed checksum made right so that the stages run:
    // the one pass must succeed, fail and log exactly as the stages do.
    std::mt19937 rng(31);
    Bytes content = TextContent(30000, 9);
    // Triplets of 'x' every 40 bytes in the first 3000 give the run-length stage some real runs to
    // encode.
    for (int k = 0; k < 3000; k += 40) content[k] = content[k + 1] = content[k + 2] = 'x';
    const uint8_t chains[] = {0xD0, 0xC4, 0xD8, 0x74};
    int failures = 0;
    for (int round = 0; round < 400; ++round) {
        uint8_t stages = chains[round % 4];
        Bytes entry = ArchivePacker::PackEntry(content.data(), content.size(), stages);
        size_t packedSize = entry.size() - 20;
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int f = 0; f < flips; ++f) entry[20 + rng() % packedSize] = static_cast<uint8_t>(rng());
        // Every fifth round also sets a random work size below the content size, mixing overflow
        // failures with damage failures.
        if (round % 5 == 0) SetU32(&entry, 4, static_cast<uint32_t>(rng() % content.size()));
        SetU32(&entry, 12, LiteralChecksum(Bytes(entry.begin() + 20, entry.end())));
        std::optional<Bytes> literal = LiteralDecode(entry, false);
        if (literal) SetU32(&entry, 8, LiteralChecksum(*literal));
        PassResult fused = DecodeWithFusion(entry, true);
        PassResult staged = DecodeWithFusion(entry, false);
        ASSERT_EQ(fused.bytes, staged.bytes) << "round " << round << " stages " << int(stages);
        ASSERT_EQ(fused.log, staged.log) << "round " << round << " stages " << int(stages);
        failures += !fused.bytes.has_value();
    }
    // Some rounds must fail, or the log comparison for failures would never have run.
    EXPECT_GT(failures, 0);
}

// ------------------------------------------------------------------------
// Archives

struct ArchiveFixture : ::testing::Test {
    // Each test gets its own text table, log capture and scratch folder.
    test::TextTableScope text;
    test::LogCapture log;
    test::ScratchDir dir;

    std::string Pack(const std::vector<std::pair<std::string, Bytes>>& files, const char* password,
                     const std::vector<uint8_t>& stages, const char* name = "test.far")
    {
        ArchivePacker packer;
        // EXPECT is used instead of ASSERT because gtest's ASSERT macros need a void function and
        // Pack returns the path.
        EXPECT_TRUE(packer.SetPassword(password));
        EXPECT_TRUE(packer.SetStages(stages.data(), static_cast<int>(stages.size())));
        for (const auto& [path, bytes] : files) EXPECT_TRUE(packer.AddFile(path.c_str(), bytes.data(), bytes.size()));
        std::string file = dir.File(name);
        EXPECT_TRUE(packer.Write(file.c_str()));
        return file;
    }
};

std::optional<Bytes> ReadAll(std::unique_ptr<FileReader> reader)
{
    if (!reader) return std::nullopt;
    // Takes ownership of the reader and reads its full size in one call. A null reader or a short
    // read gives nullopt.
    Bytes out(static_cast<size_t>(reader->Size()));
    if (reader->Read(out.data(), 1, out.size()) != out.size()) return std::nullopt;
    return out;
}

using ArchiveTest = ArchiveFixture;

TEST_F(ArchiveTest, EveryStageChainRoundTripsWithAndWithoutPassword)
{
    std::vector<std::pair<std::string, Bytes>> files = {
        {"data/scripts/scene.ini", TextContent(9000, 1)},
        {"data/textures/wall.bmp", PixelContent(12000, 2)},
        {"data/objects/ship.fob", RandomContent(3000, 3, 40)},
        {"readme.txt", Bytes(1, 'x')},
    };
    std::vector<std::vector<uint8_t>> chains;
    // Every chain of 1 to 4 stages over codes 1 to 3 is generated from the base-3 digits of k.
    // That gives 3 + 9 + 27 + 81 = 120 chains.
    for (int length = 1; length <= 4; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i) total *= 3;
        for (int k = 0; k < total; ++k) {
            std::vector<uint8_t> chain;
            for (int i = 0, v = k; i < length; ++i, v /= 3) chain.push_back(static_cast<uint8_t>(1 + v % 3));
            chains.push_back(chain);
        }
    }
    ASSERT_EQ(chains.size(), 120u);
    // Each chain is packed and read back twice, without a password (nullptr) and with one.
    for (const char* password : {static_cast<const char*>(nullptr), "bramwick!"}) {
        for (const std::vector<uint8_t>& chain : chains) {
            std::string file = Pack(files, password, chain);
            Archive archive;
            ASSERT_TRUE(archive.OpenArchive(file.c_str(), password));
            for (const auto& [path, bytes] : files) {
                std::optional<Bytes> read = ReadAll(archive.OpenFile(path.c_str()));
                ASSERT_TRUE(read.has_value()) << path << log.Dump();
                ASSERT_EQ(*read, bytes) << path << " chain size " << chain.size() << " first " << int(chain[0]);
            }
        }
    }
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// An entry of a megabyte or more takes the decoder's buffer along instead of
// being copied; the entries read after it must still decode, whichever work
// buffer each chain ends in, and the reader must outlive the next reads.
TEST_F(ArchiveTest, LargeEntriesTakeTheirBufferAndLaterEntriesStillDecode)
{
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"data/music/big.ogg", PixelContent(3 << 20, 5)},
        {"data/scripts/scene.ini", TextContent(9000, 1)},
        {"data/textures/large.bmp", TextContent(2 << 20, 6)},
    };
    // These chains end in different stages, so the last output buffer differs. Big entries come
    // first and last, so smaller ones are read after a buffer has been taken.
    const std::vector<std::vector<uint8_t>> chains = {{3}, {3, 1}, {1, 3, 1}, {2, 1}};
    for (const std::vector<uint8_t>& chain : chains) {
        const std::string file = Pack(files, "bramwick!", chain);
        Archive archive;
        ASSERT_TRUE(archive.OpenArchive(file.c_str(), "bramwick!"));
        std::vector<std::unique_ptr<FileReader>> kept;
        // Every entry is opened twice and all readers are kept alive, so earlier readers must stay
        // valid while later ones decode.
        for (int round = 0; round < 2; ++round) {
            for (const auto& [path, bytes] : files) {
                kept.emplace_back(archive.OpenFile(path.c_str()));
                ASSERT_TRUE(kept.back() && kept.back()->Data()) << path;
            }
        }
        for (size_t i = 0; i < kept.size(); ++i) {
            // Readers were opened in file order, twice over, so i modulo the file count gives the
            // expected content.
            const Bytes& want = files[i % files.size()].second;
            ASSERT_EQ(static_cast<size_t>(kept[i]->Size()), want.size()) << i << " chain " << chain.size();
            EXPECT_EQ(memcmp(kept[i]->Data(), want.data(), want.size()), 0) << i << " chain " << chain.size();
        }
    }
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

TEST_F(ArchiveTest, AutomaticChainKeepsSmallestAndStoresIncompressibleFiles)
{
    // No stages are set, so the packer chooses for each file.
    ArchivePacker packer;
    Bytes noise = RandomContent(5000, 1, 256);
    Bytes prose = TextContent(20000, 2);
    ASSERT_TRUE(packer.AddFile("noise.bin", noise.data(), noise.size()));
    ASSERT_TRUE(packer.AddFile("text.txt", prose.data(), prose.size()));
    std::string file = dir.File("auto.far");
    ASSERT_TRUE(packer.Write(file.c_str()));
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(file.c_str(), nullptr));
    std::vector<ArchiveFileInfo> list = archive.ListFiles(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "noise.bin");
    // Noise is stored unpacked, and its listed size is its raw 5000 bytes.
    EXPECT_FALSE(list[0].packed);
    EXPECT_EQ(list[0].size, 5000u);
    EXPECT_TRUE(list[1].packed);
    Bytes huffmanOnly = ArchivePacker::PackEntry(prose.data(), prose.size(), 0xC0);
    // The text's stored size must be no larger than the Huffman-only entry, header included.
    EXPECT_LE(list[1].size, huffmanOnly.size());
    EXPECT_EQ(ReadAll(archive.OpenFile("text.txt")), prose);
    EXPECT_EQ(ReadAll(archive.OpenFile("noise.bin")), noise);
}

TEST_F(ArchiveTest, LookupIgnoresCaseAndSeparatorKind)
{
    Bytes bytes = TextContent(100, 1);
    std::string file = Pack({{"data/scripts/scene.ini", bytes}, {"data/other.txt", bytes}}, nullptr, {});
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(file.c_str(), nullptr));
    // Lookups ignore case and accept "/" and "\" interchangeably, mixed within one name.
    for (const char* name : {"data/scripts/scene.ini", "DATA\\Scripts\\SCENE.INI", "Data/scripts\\Scene.ini"}) {
        Archive::EntryStatus status;
        EXPECT_EQ(ReadAll(archive.OpenArchivedFile(name, &status)), bytes) << name;
    }
    // Folders, paths through a file, doubled separators and bare base names must all report
    // NotFound.
    for (const char* name : {"data/scripts", "data", "data/scripts/scene.ini/x", "data//scripts/scene.ini", "scene.ini"}) {
        Archive::EntryStatus status;
        EXPECT_EQ(archive.OpenArchivedFile(name, &status), nullptr) << name;
        EXPECT_EQ(status, Archive::EntryStatus::NotFound) << name;
    }
}

TEST_F(ArchiveTest, DiskServesWhatTheArchiveLacks)
{
    // The test changes into the scratch folder so that relative paths reach the loose files
    // written here.
    dir.ChangeInto();
    test::WriteFile("data/both.txt", std::string("disk"));
    test::WriteFile("data/empty.txt", std::string("disk copy"));
    std::string absolute = dir.File("lead.txt");
    test::WriteFile(absolute, std::string("leading"));
    Bytes archived = {'a', 'r', 'c'};
    // The archive entry name is the absolute path without its leading "/", so it is relative
    // inside the archive.
    std::string file = Pack({{"data/both.txt", archived}, {"data/empty.txt", {}}, {absolute.substr(1), archived}}, "pw", {});
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(file.c_str(), "pw"));
    EXPECT_EQ(ReadAll(archive.OpenFile("data/both.txt")), archived);
    // An archived entry of zero bytes does not hide the disk file; the disk copy is served.
    EXPECT_EQ(ReadAll(archive.OpenFile("data/empty.txt")), (Bytes{'d', 'i', 's', 'k', ' ', 'c', 'o', 'p', 'y'}));
    // A leading separator ends the split: never matched in the archive.
    EXPECT_EQ(ReadAll(archive.OpenFile(absolute.substr(1).c_str())), archived);
    // The same name with its leading "/" is never looked up in the archive, so the disk file is
    // read.
    EXPECT_EQ(ReadAll(archive.OpenFile(absolute.c_str())), (Bytes{'l', 'e', 'a', 'd', 'i', 'n', 'g'}));
    // A file found neither in the archive nor on disk still gives a reader, empty, and the name
    // appears in the log.
    std::unique_ptr<FileReader> missing(archive.OpenFile("data/nowhere.txt"));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->IsEmpty());
    EXPECT_TRUE(log.Contains("data/nowhere.txt"));
}

TEST_F(ArchiveTest, EarlierArchiveWinsAndSlotsAreLimited)
{
    std::string first = Pack({{"a.txt", {'1'}}}, nullptr, {}, "first.far");
    std::string second = Pack({{"a.txt", {'2'}}, {"b.txt", {'b'}}}, nullptr, {}, "second.far");
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(first.c_str(), nullptr));
    ASSERT_TRUE(archive.OpenArchive(second.c_str(), nullptr));
    // a.txt comes from the first archive opened. b.txt, present only in the second, is still
    // found.
    EXPECT_EQ(ReadAll(archive.OpenFile("a.txt")), Bytes{'1'});
    EXPECT_EQ(ReadAll(archive.OpenFile("b.txt")), Bytes{'b'});
    // Two slots are already in use. Filling the rest takes exactly kMaxArchives opens in total,
    // and the next one is refused.
    for (int i = 2; i < Archive::kMaxArchives; ++i) ASSERT_TRUE(archive.OpenArchive(first.c_str(), nullptr));
    EXPECT_FALSE(archive.OpenArchive(first.c_str(), nullptr));
    EXPECT_EQ(archive.ArchiveCount(), Archive::kMaxArchives);
    EXPECT_TRUE(log.Contains("slots are in use"));
}

TEST_F(ArchiveTest, WrongOutputChecksumGivesNoReader)
{
    Bytes bytes = TextContent(3000, 5);
    std::string file = Pack({{"f.txt", bytes}}, nullptr, {3});
    Bytes archive = test::ReadFileBytes(file);
    // The entry starts at file offset 0, so offset 8 is its output checksum.
    SetU32(&archive, 8, 12345);  // the entry is first: its header starts the file
    test::WriteFile(file, archive);
    Archive reader;
    ASSERT_TRUE(reader.OpenArchive(file.c_str(), nullptr));
    EXPECT_EQ(reader.OpenFile("f.txt"), nullptr);
    EXPECT_TRUE(log.Contains("Checksum error"));
}

TEST_F(ArchiveTest, WrongPasswordFailsThePackedChecksum)
{
    Bytes bytes = TextContent(3000, 5);
    std::string file = Pack({{"f.txt", bytes}}, "right", {3, 1});
    Archive reader;
    // Opening succeeds with the wrong password. The failure comes only when the entry is read and
    // its packed checksum fails.
    ASSERT_TRUE(reader.OpenArchive(file.c_str(), "wrong"));
    EXPECT_EQ(reader.OpenFile("f.txt"), nullptr);
    EXPECT_TRUE(log.Contains("Checksum error"));
}

TEST_F(ArchiveTest, PathsDeeperThanSixteenComponentsGoToDisk)
{
    std::string deep;
    // 17 "d/" prefixes plus "f" make 18 components, past the limit of 16.
    for (int i = 0; i < 17; ++i) deep += "d/";
    deep += "f";
    Archive archive;
    std::string file = Pack({{"x", {'x'}}}, nullptr, {});
    ASSERT_TRUE(archive.OpenArchive(file.c_str(), nullptr));
    // A path too deep for the archive still gives a reader, empty, as for any file that is not
    // found.
    std::unique_ptr<FileReader> reader(archive.OpenFile(deep.c_str()));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->IsEmpty());
    EXPECT_TRUE(log.Contains("path components"));
}

TEST_F(ArchiveTest, PackerRefusesNamesTheReaderCannotFind)
{
    ArchivePacker packer;
    Bytes one = {1};
    std::string deep;
    for (int i = 0; i < 16; ++i) deep += "d/";
    deep += "f";
    struct Case {
        std::string path;
        const char* message;
    };
    ASSERT_TRUE(packer.AddFile("Data/File.txt", one.data(), 1));
    // Names that clash with existing entries case-insensitively, as a child of a file or as the
    // folder itself, are refused. So are names over 127 characters, with 17 components, or with
    // empty or leading components.
    const Case cases[] = {
        {"data/file.TXT", "already in the archive"},
        {"DATA/FILE.txt/x", "already in the archive"},
        {"data", "already in the archive"},
        {std::string(128, 'n'), "longer than 127"},
        {deep, "more than 16 path components"},
        {"a//b", "not a valid entry name"},
        {"/abs", "not a valid entry name"},
    };
    for (const Case& c : cases) {
        log.Clear();
        EXPECT_FALSE(packer.AddFile(c.path.c_str(), one.data(), 1)) << c.path;
        EXPECT_TRUE(log.Contains(c.message)) << c.path << "\n" << log.Dump();
    }
    // Exactly 127 characters is accepted, so FileCount counts the first file and this one.
    EXPECT_TRUE(packer.AddFile(std::string(127, 'n').c_str(), one.data(), 1));
    EXPECT_EQ(packer.FileCount(), 2);
}

TEST_F(ArchiveTest, FullDirectoryWithOneHugeFolderStillFitsItsOffsets)
{
    // 4096 entries: 15 small folders of 10 files and one folder whose list
    // runs to some 470 KB. Sibling offsets span whole subtrees, so the huge
    // folder must come last on its level.
    ArchivePacker packer;
    Bytes one = {1};
    // File entries in RawDirectory take 14 header bytes, so each huge entry is about 119 bytes.
    // That puts the folder's list far beyond the ±32767 range of the 16-bit sibling and child
    // offsets.
    std::string longName(100, 'n');
    for (int f = 0; f < 15; ++f)
        for (int i = 0; i < 10; ++i) {
            std::string path = "small" + std::to_string(f) + "/file" + std::to_string(i);
            ASSERT_TRUE(packer.AddFile(path.c_str(), one.data(), 1));
        }
    // 15 folders and 150 files make 165 entries, and the huge folder is one more. This leaves 4096
    // - 166 = 3930 files inside it, for exactly 4096 entries.
    for (int i = 0; i < 4096 - 15 * 11 - 1; ++i) {
        std::string path = "huge/" + longName + std::to_string(i);
        ASSERT_TRUE(packer.AddFile(path.c_str(), one.data(), 1));
    }
    // The limit counts folders too, so any further file is refused.
    EXPECT_FALSE(packer.AddFile("one/too/many", one.data(), 1));
    EXPECT_TRUE(log.Contains("more than 4096"));
    std::string file = dir.File("full.far");
    ASSERT_TRUE(packer.Write(file.c_str())) << log.Dump();
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(file.c_str(), nullptr)) << log.Dump();
    // ListFiles returns files only: 4096 entries minus the 16 folders.
    EXPECT_EQ(archive.ListFiles(0).size(), 4096u - 16u);
    EXPECT_EQ(ReadAll(archive.OpenFile("small7/file9")), one);
    EXPECT_EQ(ReadAll(archive.OpenFile(("HUGE/" + longName + "3000").c_str())), one);
}

// ------------------------------------------------------------------------
// Damaged archives, with directories written entry by entry

struct RawEntry {
    // A directory entry as written on disk. child and sibling are signed byte offsets from the
    // entry's own start, with 0 meaning none. Type 1 is a file, which adds the packed flag, offset
    // and size; type 0 is a folder. terminated false leaves the name's NUL out.
    int16_t child = 0;
    int16_t sibling = 0;
    uint8_t type = 1;
    uint8_t packed = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string name;
    bool terminated = true;
};

// Each entry is 2 bytes of child, 2 of sibling and 1 of type. Files add 1 packed byte plus 4-byte
// offset and size. The name follows with a NUL. For example, file "a" takes 16 bytes and folder
// "d" takes 7.
Bytes RawDirectory(const std::vector<RawEntry>& entries)
{
    Bytes out;
    for (const RawEntry& e : entries) {
        out.push_back(static_cast<uint8_t>(e.child)), out.push_back(static_cast<uint8_t>(e.child >> 8));
        out.push_back(static_cast<uint8_t>(e.sibling)), out.push_back(static_cast<uint8_t>(e.sibling >> 8));
        out.push_back(e.type);
        if (e.type == 1) {
            out.push_back(e.packed);
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(e.offset >> (8 * i)));
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(e.size >> (8 * i)));
        }
        out.insert(out.end(), e.name.begin(), e.name.end());
        if (e.terminated) out.push_back(0);
    }
    return out;
}

// Links each entry to the next as its sibling.
std::vector<RawEntry> Chained(std::vector<RawEntry> entries)
{
    // Each entry's sibling is set to its own encoded length, which points to the entry written
    // right after it. The last keeps sibling 0 and ends the chain.
    for (size_t i = 0; i + 1 < entries.size(); ++i)
        entries[i].sibling = static_cast<int16_t>(RawDirectory({entries[i]}).size());
    return entries;
}

Bytes RawArchive(const Bytes& data, const std::vector<RawEntry>& entries)
{
    // The layout is the data bytes, then the directory, then a 4-byte little-endian trailer
    // holding the directory's start offset, which is the data size.
    Bytes out = data;
    Bytes directory = RawDirectory(entries);
    out.insert(out.end(), directory.begin(), directory.end());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
    return out;
}

TEST_F(ArchiveTest, HandWrittenDirectoryWithNegativeOffsetsReads)
{
    // File "a" at 0, a child file "f" at 16, folder "d" at 32 whose child
    // offset points back to "f".
    Bytes data = {'h', 'i'};
    // "a" is 16 bytes long, so its sibling 32 skips over "f" to "d", and "f" is reached only as
    // "d"'s child through -16. Offsets are relative to each entry's own start, and may be
    // negative.
    std::vector<RawEntry> entries = {
        {0, 32, 1, 0, 0, 1, "a"},
        {0, 0, 1, 0, 1, 1, "f"},
        {-16, 0, 0, 0, 0, 0, "d"},
    };
    std::string file = dir.File("raw.far");
    test::WriteFile(file, RawArchive(data, entries));
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(file.c_str(), nullptr)) << log.Dump();
    EXPECT_EQ(ReadAll(archive.OpenFile("a")), Bytes{'h'});
    // "D/F" reaches "f" through the folder, with case ignored.
    EXPECT_EQ(ReadAll(archive.OpenFile("D/F")), Bytes{'i'});
    std::vector<ArchiveFileInfo> list = archive.ListFiles(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].path, "d/f");
}

TEST_F(ArchiveTest, DamagedDirectoriesAreRefused)
{
    Bytes data = {'x', 'y'};
    auto chain = [](int count) {
        std::vector<RawEntry> e;
        for (int i = 0; i < count; ++i) e.push_back({0, 0, 1, 0, 0, 1, "a"});
        return Chained(e);
    };
    struct Case {
        const char* name;
        Bytes archive;
        const char* message;
    };
    Bytes truncated = RawArchive(data, {{0, 0, 1, 0, 0, 1, "a"}});
    // Removing the two bytes before the trailer drops "a"'s name and NUL, so the name runs into
    // the trailer.
    truncated.erase(truncated.end() - 6, truncated.end() - 4);
    Bytes trailerPastEnd = RawArchive(data, {{0, 0, 1, 0, 0, 1, "a"}});
    // A trailer offset far past the end gives no directory to read.
    SetU32(&trailerPastEnd, trailerPastEnd.size() - 4, 0xfffffff0u);
    Bytes trailerAtEnd = trailerPastEnd;
    // The trailer points at itself, so the directory is empty.
    SetU32(&trailerAtEnd, trailerAtEnd.size() - 4, static_cast<uint32_t>(trailerAtEnd.size() - 4));
    // The siblings loop goes from "a" to "b" at 16 and back by -16. In "child points back", "d" is
    // 7 bytes, so its child 7 is "a", whose child -7 leads back to "d". Offsets of 3000 or -100
    // leave the directory. 4097 chained entries pass the limit by one.
    const Case cases[] = {
        {"tiny file", {1, 2}, "no readable directory"},
        {"trailer past end", trailerPastEnd, "no readable directory"},
        {"empty directory", trailerAtEnd, "no readable directory"},
        {"name cut by the trailer", truncated, "damaged directory"},
        {"siblings loop", RawArchive(data, {{0, 16, 1, 0, 0, 1, "a"}, {0, -16, 1, 0, 0, 1, "b"}}), "damaged directory"},
        {"child points back", RawArchive(data, {{7, 0, 0, 0, 0, 0, "d"}, {-7, 0, 1, 0, 0, 1, "a"}}), "damaged directory"},
        {"sibling leaves directory", RawArchive(data, {{0, 3000, 1, 0, 0, 1, "a"}}), "damaged directory"},
        {"child before directory", RawArchive(data, {{-100, 0, 0, 0, 0, 0, "d"}}), "damaged directory"},
        {"name without terminator", RawArchive(data, {{0, 0, 1, 0, 0, 1, "abc", false}}), "damaged directory"},
        {"name of 128 characters", RawArchive(data, {{0, 0, 1, 0, 0, 1, std::string(128, 'n')}}), "damaged directory"},
        {"unknown entry type", RawArchive(data, {{0, 0, 7, 0, 0, 1, "a"}}), "damaged directory"},
        {"4097 entries", RawArchive(data, chain(4097)), "more than 4096"},
    };
    for (const Case& c : cases) {
        log.Clear();
        std::string file = dir.File("bad.far");
        test::WriteFile(file, c.archive);
        Archive archive;
        EXPECT_FALSE(archive.OpenArchive(file.c_str(), nullptr)) << c.name;
        EXPECT_EQ(archive.ArchiveCount(), 0) << c.name;
        EXPECT_TRUE(log.Contains(c.message)) << c.name << "\n" << log.Dump();
    }
    // The largest directory that fits still opens.
    std::string file = dir.File("full.far");
    // 4096 chained entries, the most allowed, still open.
    test::WriteFile(file, RawArchive(data, chain(4096)));
    Archive archive;
    EXPECT_TRUE(archive.OpenArchive(file.c_str(), nullptr));
}

TEST_F(ArchiveTest, EntriesOutsideTheFileGiveNoReader)
{
    Bytes content = TextContent(500, 9);
    Bytes packed = ArchivePacker::PackEntry(content.data(), content.size(), 0xC0);
    Bytes data = packed;
    Bytes bigPacked = packed;
    // The second copy's header claims 1 GiB of packed bytes, far past the end of the file.
    SetU32(&bigPacked, 0, 1u << 30);  // packed size past the end
    data.insert(data.end(), bigPacked.begin(), bigPacked.end());
    uint32_t second = static_cast<uint32_t>(packed.size());
    // The "good" size covers header and packed bytes. "huge" claims about 4 GiB, "far" starts near
    // 4 GiB, and "packed" points at the copy with the oversized header.
    std::vector<RawEntry> entries = Chained({
        {0, 0, 1, 1, 0, second, "good"},
        {0, 0, 1, 0, 0, 0xffffff00u, "huge"},
        {0, 0, 1, 0, 0xfffffff0u, 4, "far"},
        {0, 0, 1, 1, 0, 20, "header"},
        {0, 0, 1, 1, second, second, "packed"},
    });
    // "header" starts 10 bytes before the end of the file.
    entries[3].offset = static_cast<uint32_t>(RawArchive(data, entries).size() - 10);
    std::string file = dir.File("outside.far");
    test::WriteFile(file, RawArchive(data, entries));
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive(file.c_str(), nullptr)) << log.Dump();
    EXPECT_EQ(ReadAll(archive.OpenFile("good")), content);
    for (const char* name : {"huge", "far", "header", "packed"}) {
        log.Clear();
        Archive::EntryStatus status;
        // Each bad entry is refused when opened, with status Damaged, while "good" in the same
        // archive reads normally.
        EXPECT_EQ(archive.OpenArchivedFile(name, &status), nullptr) << name;
        EXPECT_EQ(status, Archive::EntryStatus::Damaged) << name;
        EXPECT_TRUE(log.Contains("outside its archive")) << name << "\n" << log.Dump();
    }
}

// ------------------------------------------------------------------------
// varneth-far end to end

int RunTool(const std::string& command)
{
    // stderr is discarded. An exit by signal maps to -1, so it never passes for a real exit code.
    int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Exit code, stdout and stderr of one command.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

ToolRun RunCapture(const std::string& command, const test::ScratchDir& dir)
{
    ToolRun run;
    // The capture files sit in the scratch folder and are overwritten by each run.
    const std::string out = dir.File("run.out"), err = dir.File("run.err");
    int status = std::system((command + " >" + out + " 2>" + err).c_str());
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = test::ReadFileText(out);
    run.err = test::ReadFileText(err);
    return run;
}

struct ToolTest : ArchiveFixture {
    // VARNETH_BINARY_DIR must be defined at build time for the tool's path.
    std::string tool = std::string(VARNETH_BINARY_DIR) + "/varneth-far";
    std::string input;
    std::vector<std::pair<std::string, Bytes>> files = {
        {"scripts/scene.ini", TextContent(20000, 1)},
        {"textures/sky.bmp", PixelContent(30000, 2)},
        {"textures/deep/noise.raw", RandomContent(4000, 3, 256)},
        {"empty.txt", {}},
        {"single", {'s'}},
    };
    void SetUp() override
    {
        // SetUp runs after the fixture's scratch folder exists. It writes the five files under
        // "in", including an empty one.
        input = dir.File("in");
        for (const auto& [path, bytes] : files) test::WriteFile(input + "/" + path, bytes);
    }
};

TEST_F(ToolTest, PackedArchivesExtractAndVerifyForEveryOptionForm)
{
    struct Case {
        const char* options;
        const char* password;
    };
    const Case cases[] = {
        {"", nullptr},
        {"--store", nullptr},
        {"--stages 3", nullptr},
        {"--stages 3,1", "bramwick!"},
        {"--stages 1,2,3,1", "s3cret"},
        {"--password bramwick!", "bramwick!"},
    };
    for (const Case& c : cases) {
        std::string out = dir.File("tool.far");
        std::string pw = c.password ? std::string(" --password ") + c.password : "";
        // When the options already carry --password, it is not added a second time. pw is still
        // passed to verify and extract.
        std::string extra = std::string(c.options).find("--password") == std::string::npos ? pw : "";
        ASSERT_EQ(RunTool(tool + " pack " + out + " " + c.options + extra + " " + input + " >/dev/null"), 0) << c.options;
        EXPECT_EQ(RunTool(tool + " verify " + out + pw + " >/dev/null"), 0) << c.options;
        for (const auto& [path, bytes] : files) {
            // The empty file is skipped; extracting it exits with 1, as
            // ExitCodesTellMissingDamagedAndWrongUse shows.
            if (bytes.empty()) continue;
            std::string target = dir.File("extracted");
            ASSERT_EQ(RunTool(tool + " extract " + out + " " + path + pw + " -o " + target), 0) << c.options << " " << path;
            EXPECT_EQ(test::ReadFileBytes(target), bytes) << c.options << " " << path;
            std::string piped = dir.File("piped");
            // Without -o, extract writes the entry to stdout.
            ASSERT_EQ(RunTool(tool + " extract " + out + " " + path + pw + " > " + piped), 0);
            EXPECT_EQ(test::ReadFileBytes(piped), bytes);
        }
        // The engine's reader opens what the tool packed.
        Archive archive;
        // The engine's Archive must read the tool's output with a backslash, mixed-case name.
        ASSERT_TRUE(archive.OpenArchive(out.c_str(), c.password));
        EXPECT_EQ(ReadAll(archive.OpenFile("Textures\\Deep\\Noise.raw")), files[2].second);
    }
}

TEST_F(ToolTest, ListShowsBothSizesAndTheStageChain)
{
    std::string out = dir.File("list.far");
    ASSERT_EQ(RunTool(tool + " pack " + out + " --stages 3,1 --password pw " + input + " >/dev/null"), 0);
    ToolRun list = RunCapture(tool + " list " + out + " --password pw", dir);
    ASSERT_EQ(list.code, 0) << list.err;
    // Path, original size, stored size (header and packed bytes), chain in
    // reading order as --stages takes it.
    Bytes packed = ArchivePacker::PackEntry(files[0].second.data(), files[0].second.size(), 0xD0);
    EXPECT_NE(list.out.find("scripts/scene.ini\t20000\t" + std::to_string(packed.size()) + "\t3,1\n"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("textures/deep/noise.raw\t4000\t"), std::string::npos) << list.out;
    // A zero-byte file lists 0 for both sizes and shows as stored.
    EXPECT_NE(list.out.find("empty.txt\t0\t0\tstored\n"), std::string::npos) << list.out;
    int lines = 0;
    for (char ch : list.out) lines += ch == '\n';
    // Exactly one line per file, with no header or summary line on stdout.
    EXPECT_EQ(lines, 5);

    std::string stored = dir.File("stored.far");
    // With --store, stored size equals original size.
    ASSERT_EQ(RunTool(tool + " pack " + stored + " --store " + input + " >/dev/null"), 0);
    list = RunCapture(tool + " list " + stored, dir);
    EXPECT_NE(list.out.find("textures/sky.bmp\t30000\t30000\tstored\n"), std::string::npos) << list.out;
}

TEST_F(ToolTest, EveryEntryFailingSuggestsTheWrongPassword)
{
    std::string out = dir.File("secret.far");
    ASSERT_EQ(RunTool(tool + " pack " + out + " --stages 3 --password right " + input + " >/dev/null"), 0);
    struct Case {
        const char* verb;
        const char* password;
        int code;
        bool hint;
    };
    // The password hint appears only when every entry fails. A missing password counts as a wrong
    // one.
    const Case cases[] = {
        {"verify", " --password right", 0, false},
        {"verify", " --password wrong", 1, true},
        {"verify", "", 1, true},
        {"list", " --password wrong", 1, true},
        {"list", " --password right", 0, false},
    };
    for (const Case& c : cases) {
        ToolRun run = RunCapture(tool + " " + c.verb + " " + out + c.password, dir);
        EXPECT_EQ(run.code, c.code) << c.verb << c.password << "\n" << run.err;
        EXPECT_EQ(run.err.find("password right?") != std::string::npos, c.hint) << c.verb << c.password << "\n" << run.err;
    }
    // The chain shows even when the entries cannot be unpacked.
    ToolRun list = RunCapture(tool + " list " + out + " --password wrong", dir);
    // With the wrong password the original size shows as "?", but the chain still shows, since the
    // stage byte is read before any decoding.
    EXPECT_NE(list.out.find("scripts/scene.ini\t?\t"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\t3\n"), std::string::npos) << list.out;

    // Damage in one entry of several is not blamed on the password.
    Bytes bytes = test::ReadFileBytes(out);
    // The first entry's header takes file bytes 0 to 19, so byte 30 lies 10 bytes into its packed
    // data. Only that entry is damaged.
    bytes[30] ^= 0x55;
    test::WriteFile(out, bytes);
    ToolRun damaged = RunCapture(tool + " verify " + out + " --password right", dir);
    EXPECT_EQ(damaged.code, 1);
    EXPECT_NE(damaged.out.find("1 bad"), std::string::npos) << damaged.out;
    EXPECT_EQ(damaged.err.find("password right?"), std::string::npos) << damaged.err;
}

// What the player writes into its install folder, and earlier archives,
// never end up in a new archive of that folder.
TEST_F(ToolTest, PackingAFolderLeavesOutArchivesLogsAndScreenshots)
{
    std::string install = dir.File("install");
    test::WriteFile(install + "/data/scripts/engine.ini", TextContent(3000, 1));
    test::WriteFile(install + "/data/textures/wall.bmp", PixelContent(8000, 2));
    test::WriteFile(install + "/errorlog.html", std::string("<html>log</html>"));
    test::WriteFile(install + "/screenshots/shot0.bmp", PixelContent(9000, 3));
    // The left-out files are an error log, a screenshots folder, an archive with an uppercase
    // extension, and a nested archive: four in all.
    test::WriteFile(install + "/old.FAR", PixelContent(5000, 4));
    test::WriteFile(install + "/data/more/other.far", PixelContent(5000, 5));
    // The archive being written is left out under any name.
    std::string out = install + "/invitation.dat";
    std::vector<size_t> sizes;
    for (int run = 0; run < 3; ++run) {
        // The tool is run from inside the folder with ".", so the output file lies inside the
        // folder being packed.
        ToolRun pack = RunCapture("cd " + install + " && " + tool + " pack invitation.dat .", dir);
        ASSERT_EQ(pack.code, 0) << pack.err;
        EXPECT_NE(pack.out.find("2 files"), std::string::npos) << pack.out;
        // The first run finds no invitation.dat yet. Later runs also leave out the archive written
        // before.
        EXPECT_NE(pack.out.find(run == 0 ? "4 left out" : "5 left out"), std::string::npos) << pack.out;
        EXPECT_EQ(pack.err, "");
        sizes.push_back(test::ReadFileBytes(out).size());
    }
    // Equal sizes across runs show that no earlier output was packed into the next.
    EXPECT_EQ(sizes[0], sizes[1]);
    EXPECT_EQ(sizes[1], sizes[2]);
    ToolRun list = RunCapture(tool + " list " + out, dir);
    EXPECT_EQ(list.out.find("screenshots"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("errorlog"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find(".far"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("data/scripts/engine.ini\t"), std::string::npos) << list.out;

    // Matches cover the exact errorlog.html name, a screenshots component at any depth, and the
    // .far extension in any case.
    for (const char* path : {"errorlog.html", "screenshots/a.bmp", "data/screenshots/b.bmp", "x/y.Far", "a.far"})
        EXPECT_TRUE(ArchivePacker::IsLeftOut(path)) << path;
    // Names only resembling those rules are kept: "far" with no dot, a longer name, or a folder
    // with a prefix.
    for (const char* path : {"data/farm.bmp", "data/errorlog.html.txt", "data/myscreenshots/a.bmp", "far"})
        EXPECT_FALSE(ArchivePacker::IsLeftOut(path)) << path;
}

TEST_F(ToolTest, PackSaysWhatIsWrongWithItsFolder)
{
    std::string data = dir.File("install/data");
    test::WriteFile(data + "/scripts/engine.ini", TextContent(300, 1));
    std::string emptyDir = dir.File("nothing");
    mkdir(emptyDir.c_str(), 0755);
    std::string onlyShots = dir.File("shots");
    test::WriteFile(onlyShots + "/screenshots/shot0.bmp", PixelContent(100, 1));
    struct Case {
        std::string folder;
        int code;
        const char* said;
    };
    // The inside of a data folder is packed with exit 0 but draws a warning on stderr. The full
    // install folder packs silently.
    const Case cases[] = {
        {dir.File("no-such-dir"), 1, "does not exist"},
        {emptyDir, 1, "is an empty folder"},
        {onlyShots, 1, "holds no files to pack (1 left out"},
        {data + "/scripts/engine.ini", 1, "is not a folder"},
        // The inside of data/: packed, but names lack the prefix the player asks for.
        {data, 0, "looks like the inside of a data folder"},
        {dir.File("install"), 0, ""},
    };
    for (const Case& c : cases) {
        ToolRun run = RunCapture(tool + " pack " + dir.File("out.far") + " " + c.folder, dir);
        EXPECT_EQ(run.code, c.code) << c.folder << "\n" << run.err;
        // An empty expected message means stderr must be empty.
        if (c.said[0]) {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << c.folder << "\n" << run.err;
        } else {
            EXPECT_EQ(run.err, "") << c.folder;
        }
    }
}

TEST_F(ToolTest, ExitCodesTellMissingDamagedAndWrongUse)
{
    std::string out = dir.File("codes.far");
    ASSERT_EQ(RunTool(tool + " pack " + out + " --stages 3 " + input + " >/dev/null"), 0);
    // Present on disk but not in the archive: extract never looks on disk.
    test::WriteFile(dir.File("loose.txt"), std::string("loose"));
    // Run from the folder where loose.txt exists, extract still exits 1, since it reads only the
    // archive.
    EXPECT_EQ(RunTool("cd " + dir.Path() + " && " + tool + " extract " + out + " loose.txt >/dev/null"), 1);
    // An empty entry is reported like a missing one, with exit 1.
    EXPECT_EQ(RunTool(tool + " extract " + out + " empty.txt >/dev/null"), 1);
    EXPECT_EQ(RunTool(tool + " list " + dir.File("missing.far")), 1);
    // Exit 2 marks wrong use: an unknown verb, a stage code above 3, more than four stages, or
    // --store together with --stages.
    EXPECT_EQ(RunTool(tool + " frobnicate x"), 2);
    EXPECT_EQ(RunTool(tool + " pack " + out + " --stages 4 " + input), 2);
    EXPECT_EQ(RunTool(tool + " pack " + out + " --stages 1,1,1,1,1 " + input), 2);
    EXPECT_EQ(RunTool(tool + " pack " + out + " --store --stages 3 " + input), 2);
    EXPECT_EQ(RunTool(tool + " pack " + dir.File("nothing.far") + " " + dir.File("no-such-dir")), 1);

    // Damage one packed byte of the first entry (files are packed in path order).
    Bytes bytes = test::ReadFileBytes(out);
    bytes[30] ^= 0x55;
    test::WriteFile(out, bytes);
    // With the first entry damaged, extracting the empty entry is still a plain 1.
    EXPECT_EQ(RunTool(tool + " extract " + out + " empty.txt >/dev/null"), 1);
    std::string report = dir.File("verify.txt");
    EXPECT_EQ(RunTool(tool + " verify " + out + " > " + report), 1);
    std::string verifyReport = test::ReadFileText(report);
    EXPECT_NE(verifyReport.find("1 bad"), std::string::npos) << verifyReport;
    // Which entry sits first depends on the packing order; find it.
    size_t at = verifyReport.find("bad\t");
    // Verify lists a damaged entry as "bad", a tab, then the name. The name is taken up to the end
    // of its line.
    ASSERT_NE(at, std::string::npos) << verifyReport;
    std::string badName = verifyReport.substr(at + 4, verifyReport.find('\n', at) - at - 4);
    // Extracting the damaged entry exits 3, separate from missing (1) and wrong use (2).
    EXPECT_EQ(RunTool(tool + " extract " + out + " " + badName + " >/dev/null"), 3);
}

// ------------------------------------------------------------------------
// Names from archives choose where files go only inside the given folder

TEST(ContainedPath, NamesThatLeaveTheFolderOrNameADeviceAreRefused)
{
    std::string deep;
    // kMaxContainedComponents folders plus "f" is one component too many. Dropping one "d/" gives
    // exactly the limit.
    for (int i = 0; i < kMaxContainedComponents; ++i) deep += "d/";
    struct Case {
        std::string name;
        bool contained;
    };
    // Accepted names include dots inside a name, device-like names that are not exact device
    // names, spaces and UTF-8. Refused names include empty, absolute or drive paths, "." and ".."
    // components, empty components, colons, device names with or without an extension at any
    // depth, control characters, and components ending in a dot or space.
    const Case cases[] = {
        {"a", true},
        {"data/scripts/scene.ini", true},
        {"data\\textures\\wall.bmp", true},
        {".hidden", true},
        {"..a", true},
        {"a..b", true},
        {"console.txt", true},
        {"com10", true},
        {"nul_", true},
        {"lptx", true},
        {"with space.txt", true},
        {"\xc3\xa9t\xc3\xa9.txt", true},
        {deep + "f", false},
        {deep.substr(2) + "f", true},
        {std::string(255, 'n'), true},
        {std::string(256, 'n'), false},
        {"", false},
        {"/etc/passwd", false},
        {"\\server\\share", false},
        {"..", false},
        {"../x", false},
        {"a/../../x", false},
        {"a\\..\\..\\x", false},
        {"a/..", false},
        {".", false},
        {"./a", false},
        {"a//b", false},
        {"a/", false},
        {"C:/Windows/x", false},
        {"c:x", false},
        {"file:stream", false},
        {"CON", false},
        {"con.txt", false},
        {"Nul", false},
        {"aux.tar.gz", false},
        {"data/prn", false},
        {"COM1", false},
        {"lpt9.log", false},
        {"CONIN$", false},
        {"a\nb", false},
        {"\x1b[2Jx", false},
        {"tab\there", false},
        {"\x7f", false},
        {"x.", false},
        {"x ", false},
        {"dir./x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsContainedName(c.name.c_str()), c.contained) << c.name;
    // A null name is refused rather than read.
    EXPECT_FALSE(IsContainedName(nullptr));
}

// Every path under root, relative to it, "/" after folders.
std::set<std::string> TreeOf(const std::string& root)
{
    std::set<std::string> found;
    // The default iterator does not descend into symlinked folders. A link is listed once and its
    // target's contents are never counted.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string relative = std::filesystem::relative(entry.path(), root).string();
        // is_directory follows links, so the symlink test keeps a link to a folder from getting a
        // trailing "/".
        found.insert(entry.is_directory() && !entry.is_symlink() ? relative + "/" : relative);
    }
    return found;
}

TEST(ContainedPath, LinksAndFilesInTheFolderLeadNowhere)
{
    test::TextTableScope text;
    test::LogCapture log;
    test::ScratchDir dir;
    const std::string folder = dir.File("out");
    const std::string outside = dir.File("outside");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    test::WriteFile(outside + "/victim", std::string("keep"));
    // One link inside the output folder points to a folder outside it, and another points to a
    // file outside it.
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (folder + "/final").c_str()), 0);
    test::WriteFile(folder + "/plain", std::string("p"));
    ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
    struct Case {
        const char* name;
        const char* expected;  // path made, or nullptr when refused
        const char* message;
    };
    // Any existing link, or an existing non-folder, on the path is refused. So is an existing
    // folder where the file itself would go. Missing folders along the way are created inside.
    const Case cases[] = {
        {"link/victim", nullptr, "is a link or not a plain folder"},
        {"link/new/file", nullptr, "is a link or not a plain folder"},
        {"final", nullptr, "is a link or not a plain folder"},
        {"plain/x", nullptr, "is a link or not a plain folder"},
        {"sub", nullptr, "is a link or not a plain folder"},
        {"../outside/victim", nullptr, "must stay inside the folder"},
        {"plain", "/plain", nullptr},
        {"sub/x", "/sub/x", nullptr},
        {"new\\deeper/file.bin", "/new/deeper/file.bin", nullptr},
    };
    for (const Case& c : cases) {
        log.Clear();
        // path starts non-empty, so the test can see that a refusal clears it.
        std::string path = "unchanged";
        const bool made = PrepareContainedPath(folder.c_str(), c.name, &path);
        if (c.expected) {
            EXPECT_TRUE(made) << c.name << "\n" << log.Dump();
            EXPECT_EQ(path, folder + c.expected) << c.name;
            EXPECT_EQ(log.ErrorCount(), 0) << c.name;
        } else {
            EXPECT_FALSE(made) << c.name;
            // A refusal leaves path empty and logs exactly one error.
            EXPECT_EQ(path, "") << c.name;
            EXPECT_EQ(log.ErrorCount(), 1) << c.name << "\n" << log.Dump();
            EXPECT_TRUE(log.Contains(c.message)) << c.name << "\n" << log.Dump();
        }
    }
    // The folders between were made inside; nothing appeared outside.
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/new/deeper"));
    // Nothing was created through the links, and the outside file keeps its contents.
    EXPECT_EQ(TreeOf(outside), (std::set<std::string>{"victim"}));
    EXPECT_EQ(test::ReadFileText(outside + "/victim"), "keep");
}

TEST_F(ToolTest, ExtractToFolderWritesEveryEntryUnderItsPath)
{
    std::string out = dir.File("all.far");
    ASSERT_EQ(RunTool(tool + " pack " + out + " --password s3cret " + input + " >/dev/null"), 0);
    std::string folder = dir.File("unpacked");
    ASSERT_EQ(RunTool(tool + " extract " + out + " --password s3cret -d " + folder + " >/dev/null"), 0);
    for (const auto& [path, bytes] : files) EXPECT_EQ(test::ReadFileBytes(folder + "/" + path), bytes) << path;
    // Extraction with -d writes the empty file too, and creates each folder on the way.
    EXPECT_EQ(TreeOf(folder), (std::set<std::string>{"scripts/", "scripts/scene.ini", "textures/", "textures/sky.bmp",
                                                     "textures/deep/", "textures/deep/noise.raw", "empty.txt",
                                                     "single"}));
    // One entry by name, into a folder of its own.
    std::string one = dir.File("one");
    // The shell turns each doubled backslash into one, so the tool gets backslash separators. The
    // file is written under the name's own case with "/" separators.
    ASSERT_EQ(RunTool(tool + " extract " + out + " Textures\\\\Deep\\\\noise.raw --password s3cret -d " + one), 0);
    EXPECT_EQ(test::ReadFileBytes(one + "/Textures/Deep/noise.raw"), files[2].second);
    EXPECT_EQ(RunTool(tool + " extract " + out + " missing --password s3cret -d " + one), 1);
    // -o and -d together are wrong use, so the exit code is 2.
    EXPECT_EQ(RunTool(tool + " extract " + out + " single -o " + dir.File("x") + " -d " + one), 2);
}

TEST_F(ToolTest, HostileEntryNamesNeverWriteOutsideTheFolder)
{
    // Stored entries whose names, as read from the directory, point out of
    // the folder, at devices, or smuggle separators into one component.
    Bytes data = {'g', 'o', 'o', 'd', 'e', 'v', 'i', 'l'};
    // Every entry is stored, with no packed flag. Only good.txt points at "good"; the others share
    // the bytes "evil".
    auto file = [](const std::string& name, uint32_t offset, uint32_t size) {
        return RawEntry{0, 0, 1, 0, offset, size, name};
    };
    std::vector<RawEntry> entries = Chained({
        file("good.txt", 0, 4),
        file("../escaped", 4, 4),
        file("/tmp/varneth-hostile-absolute", 4, 4),
        file("CON", 4, 4),
        file("nul.txt", 4, 4),
        file("a/../../up", 4, 4),
        file("b\\..\\..\\up2", 4, 4),
        file("c:evil", 4, 4),
        file("", 4, 4),
        file("x\x1b[1m", 4, 4),
        {0, 0, 0, 0, 0, 0, ".."},  // a folder named "..", with a child below
    });
    RawEntry child = file("child", 4, 4);
    // The ".." folder is 7 bytes, so a child offset of that size points to the entry appended
    // right after it.
    entries.back().child = static_cast<int16_t>(RawDirectory({entries.back()}).size());
    entries.push_back(child);
    std::string archive = dir.File("nest/hostile.far");
    test::WriteFile(archive, RawArchive(data, entries));
    std::string folder = dir.File("nest/out");

    // The run exits 1 because entries were refused, yet the valid entry is still written.
    ASSERT_EQ(RunTool(tool + " extract " + archive + " -d " + folder + " >/dev/null"), 1);
    EXPECT_EQ(TreeOf(dir.File("nest")), (std::set<std::string>{"hostile.far", "out/", "out/good.txt"}));
    EXPECT_EQ(test::ReadFileText(folder + "/good.txt"), "good");
    // The absolute name was never created at its real location.
    EXPECT_FALSE(std::filesystem::exists("/tmp/varneth-hostile-absolute"));
    // The same names asked for one by one fare no better.
    for (const char* name : {"../escaped", "CON", "nul.txt", "c:evil"})
        EXPECT_EQ(RunTool(tool + " extract " + archive + " '" + name + "' -d " + folder), 1) << name;
    // Asking for the refused names one at a time, each exits 1 and leaves the tree as it was.
    EXPECT_EQ(TreeOf(dir.File("nest")), (std::set<std::string>{"hostile.far", "out/", "out/good.txt"}));
}

} // namespace
} // namespace varneth
