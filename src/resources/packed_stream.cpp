#include "resources/packed_stream.h"

#include "resources/services.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varneth {

namespace {

enum class StageResult { Ok, Damaged, Overflow };

constexpr uint32_t kHugePageSize = 2u << 20;

// Position of the first stage at or after n that does something
// (kMaxStages when none is left).
int FirstStageFrom(uint8_t stages, int n)
{
    while (n < PackedStream::kMaxStages && PackedStream::StageAt(stages, n) == PackedStream::kNoStage) ++n;
    return n;
}

uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void StoreU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    memcpy(&v, p, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// ---------------------------------------------------------------- checksum

// The weight of byte i is i mod 251. 4016 = 16 * 251 bytes repeat the same
// weights and fill whole 16-byte vectors, so one weight table serves all.
constexpr int kChecksumModulus = 251;
constexpr int kChecksumPeriod = 16 * kChecksumModulus;
// Sum over one period of (i mod 251) * 37, the "+ 37" part of every byte.
constexpr uint32_t kPeriodBias = 37u * 16u * (250u * 251u / 2u);

struct ChecksumWeights {
    alignas(16) int16_t w[kChecksumPeriod];
    ChecksumWeights()
    {
        for (int i = 0; i < kChecksumPeriod; ++i) w[i] = static_cast<int16_t>(i % kChecksumModulus);
    }
};

const ChecksumWeights& Weights()
{
    static const ChecksumWeights weights;
    return weights;
}

// Sum of w[k] * data[k] over one full period.
uint32_t PeriodDot(const uint8_t* data, const int16_t* w)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc0 = zero;
    __m128i acc1 = zero;
    for (int k = 0; k < kChecksumPeriod; k += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
        __m128i lo = _mm_unpacklo_epi8(x, zero);
        __m128i hi = _mm_unpackhi_epi8(x, zero);
        // Products are at most 250 * 255 and pairs of them fit in 32 bits;
        // the lane sums wrap exactly like the 32-bit checksum does.
        acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(lo, _mm_load_si128(reinterpret_cast<const __m128i*>(w + k))));
        acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(hi, _mm_load_si128(reinterpret_cast<const __m128i*>(w + k + 8))));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_add_epi32(acc0, acc1));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
#else
    uint32_t sum = 0;
    for (int k = 0; k < kChecksumPeriod; ++k) sum += static_cast<uint32_t>(w[k]) * data[k];
    return sum;
#endif
}

// ------------------------------------------------------------ stage 1 and 2

// Expands the run-length tokens of in[0..n) that lie wholly within it,
// adding to out at *o. *used is where the first token cut off by the end
// of in starts (n when none is): the staged pass calls that damage, the
// fused pass keeps those bytes for the next chunk.
StageResult RunLengthTokens(const uint8_t* in, size_t n, uint8_t* out, size_t cap, size_t* o, size_t* used)
{
    size_t i = 0;
    size_t at = *o;
    while (i < n) {
        uint8_t k = in[i];
        size_t count = (k & 127u) + 1;
        if (k & 128u) {
            if (n - i < 2) break;
            if (count > cap - at) {
                *o = at;
                return StageResult::Overflow;
            }
            memset(out + at, in[i + 1], count);
            i += 2;
        } else {
            if (count >= n - i) break;
            if (count > cap - at) {
                *o = at;
                return StageResult::Overflow;
            }
            memcpy(out + at, in + i + 1, count);
            i += 1 + count;
        }
        at += count;
    }
    *o = at;
    *used = i;
    return StageResult::Ok;
}

StageResult RunLength(const uint8_t* in, size_t n, uint8_t* out, size_t cap, size_t* produced)
{
    size_t o = 0;
    size_t used = 0;
    StageResult result = RunLengthTokens(in, n, out, cap, &o, &used);
    if (result != StageResult::Ok) return result;
    if (used < n) return StageResult::Damaged;
    *produced = o;
    return StageResult::Ok;
}

StageResult BlockRepeat(const uint8_t* in, size_t n, uint8_t* out, size_t cap, size_t* produced)
{
    size_t i = 0;
    size_t o = 0;
    while (i < n) {
        if (n - i < 2) return StageResult::Damaged;
        size_t length = static_cast<size_t>(in[i]) + 1;
        size_t total = length * (static_cast<size_t>(in[i + 1]) + 1);
        i += 2;
        if (length > n - i) return StageResult::Damaged;
        if (total > cap - o) return StageResult::Overflow;
        uint8_t* dst = out + o;
        if (length == 1) {
            memset(dst, in[i], total);
        } else {
            memcpy(dst, in + i, length);
            // Double the copied run until the block count is reached.
            for (size_t done = length; done < total;) {
                size_t chunk = std::min(done, total - done);
                memcpy(dst + done, dst, chunk);
                done += chunk;
            }
        }
        i += length;
        o += total;
    }
    *produced = o;
    return StageResult::Ok;
}

// ------------------------------------------------------------------ stage 3

// A table entry is either a leaf reached within kTableBits bits (symbol in
// bits 0-7, code length in bits 8-12) or, with kLongCode set, the internal
// node reached after kTableBits bits, from which the code continues.
constexpr int kTableBits = PackedStream::kTableBits;
constexpr int kTableSize = 1 << kTableBits;
constexpr uint16_t kLongCode = 0x8000;

struct DecodeTable {
    uint16_t entry[kTableSize];
    // Up to three codes at a time: bits 0-5 the bits they take (so that the
    // entry itself can be the shift count), 6-7 how many (1 to 3), 8-31 the
    // symbols, first in the low byte. An index whose first code is long
    // holds 0.
    uint32_t run[kTableSize];
};

void BuildDecodeTable(const PackedStream::HuffmanTree& tree, DecodeTable* table)
{
    struct Item {
        int16_t node;
        uint8_t depth;
        uint16_t code;
    };
    Item stack[PackedStream::HuffmanTree::kMaxNodes];
    int top = 0;
    stack[top++] = {static_cast<int16_t>(tree.root), 0, 0};
    while (top > 0) {
        Item item = stack[--top];
        int node = item.node;
        if (tree.child[0][node] < 0) {
            int span = 1 << (kTableBits - item.depth);
            uint16_t value = static_cast<uint16_t>(tree.symbol[node] | item.depth << 8);
            std::fill_n(table->entry + (item.code << (kTableBits - item.depth)), span, value);
        } else if (item.depth == kTableBits) {
            table->entry[item.code] = static_cast<uint16_t>(kLongCode | node);
        } else {
            for (int bit = 0; bit < 2; ++bit)
                stack[top++] = {tree.child[bit][node], static_cast<uint8_t>(item.depth + 1),
                                static_cast<uint16_t>(item.code << 1 | bit)};
        }
    }
    for (int index = 0; index < kTableSize; ++index) {
        uint16_t first = table->entry[index];
        if (first & kLongCode) {
            table->run[index] = 0;
            continue;
        }
        uint32_t symbols = first & 0xffu;
        int length = first >> 8;
        int count = 1;
        // Further codes that lie wholly within the index's bits.
        while (count < 3) {
            uint16_t next = table->entry[(index << length) & (kTableSize - 1)];
            int nextLength = next >> 8;
            if ((next & kLongCode) || length + nextLength > kTableBits) break;
            symbols |= static_cast<uint32_t>(next & 0xffu) << (8 * count);
            length += nextLength;
            ++count;
        }
        table->run[index] = symbols << 8 | static_cast<uint32_t>(count) << 6 | static_cast<uint32_t>(length);
    }
}

// MSB-first bit reader. buf holds count valid bits at its top; bits below
// them may already hold the following bytes, always with their true values,
// so a later refill may OR the same bits in again.
struct BitReader {
    const uint8_t* start;
    const uint8_t* p;
    const uint8_t* end;
    uint64_t buf = 0;
    int count = 0;

    void RefillFast()  // needs end - p >= 8
    {
        buf |= LoadBigEndian64(p) >> count;
        p += (63 - count) >> 3;
        count |= 56;
    }
    void RefillSafe()
    {
        while (count <= 56 && p < end) {
            buf |= static_cast<uint64_t>(*p++) << (56 - count);
            count += 8;
        }
    }
    void Consume(int n)
    {
        buf <<= n;
        count -= n;
    }
    size_t BitsUsed() const { return static_cast<size_t>(p - start) * 8 - static_cast<size_t>(count); }
};

// Decodes one symbol whose table entry is entry, from a reader that has been
// refilled; false when the code bits run out.
inline bool DecodeSlow(const PackedStream::HuffmanTree& tree, uint16_t entry, BitReader* bits, uint8_t* symbol)
{
    if (!(entry & kLongCode)) {
        int length = entry >> 8;
        if (length > bits->count) return false;
        bits->Consume(length);
        *symbol = static_cast<uint8_t>(entry);
        return true;
    }
    if (bits->count < kTableBits) return false;
    bits->Consume(kTableBits);
    int node = entry & 0x1ff;
    while (tree.child[0][node] >= 0) {
        if (bits->count == 0) {
            bits->RefillSafe();
            if (bits->count == 0) return false;
        }
        node = tree.child[bits->buf >> 63][node];
        bits->Consume(1);
    }
    *symbol = tree.symbol[node];
    return true;
}

// Decodes length symbols into out from a reader placed at the first code
// bit; false when the code bits run out. A block may be decoded in several
// calls with the same reader: the symbols are the same either way.
bool DecodeSymbols(const PackedStream::HuffmanTree& tree, const DecodeTable& table, BitReader* reader, uint8_t* out,
                   size_t length)
{
    // A local copy: the bytes stored through o could otherwise be taken to
    // change the reader, which would keep it in memory.
    BitReader bits = *reader;
    uint8_t* o = out;
    uint8_t* const outEnd = out + length;
    constexpr int kShift = 64 - kTableBits;
    for (;;) {
        // Fast path: four look-ups of at most kTableBits bits fit in one
        // refill, each giving up to three symbols; every look-up stores four
        // bytes, so the loop keeps room for sixteen.
        while (outEnd - o >= 16 && bits.end - bits.p >= 8) {
            bits.RefillFast();
            uint32_t e = 0;
            for (int k = 0; k < 4; ++k) {
                e = table.run[bits.buf >> kShift];
                uint32_t symbols = e >> 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                memcpy(o, &symbols, 4);
#else
                o[0] = static_cast<uint8_t>(symbols), o[1] = static_cast<uint8_t>(symbols >> 8), o[2] = static_cast<uint8_t>(symbols >> 16);
#endif
                o += (e >> 6) & 3;
                bits.Consume(static_cast<int>(e & 63));
            }
            // An index that starts a long code holds 0: it takes no bits and
            // writes nothing, so every look-up after it finds it again.
            if ((e & 63) == 0) break;
        }
        if (o == outEnd) break;
        // One symbol the careful way: a long code, or the block's last bytes.
        if (bits.end - bits.p >= 8) bits.RefillFast();
        else bits.RefillSafe();
        if (!DecodeSlow(tree, table.entry[bits.buf >> kShift], &bits, o)) return false;
        ++o;
    }
    *reader = bits;
    return true;
}

// Where the Huffman stage's bytes go when the stage runs on its own: the
// next work buffer, block by block in one piece.
struct BufferSink {
    uint8_t* out;
    size_t at = 0;

    // Room for the next piece; the stage checked its block against its cap.
    uint8_t* Window(size_t* room)
    {
        *room = SIZE_MAX;
        return out + at;
    }
    void Commit(size_t n) { at += n; }
};

// Where they go when a run-length stage follows: into a chunk, expanded
// whenever a piece arrives. A token cut off by the chunk's end stays at its
// front for the next piece. After a run-length failure the Huffman bytes
// are still taken and dropped, so that damage the Huffman stage finds later
// is still reported as its own, as it would be if the stages ran apart.
struct RunLengthSink {
    // A cut token holds at most its control byte and 127 literals.
    static constexpr size_t kCarry = 128;
    RunLengthSink(uint8_t* output, size_t capacity) : out(output), cap(capacity) {}
    uint8_t* out;
    size_t cap;
    size_t at = 0;
    size_t have = 0;
    StageResult result = StageResult::Ok;
    uint8_t chunk[PackedStream::kFusedChunkSize + kCarry];

    uint8_t* Window(size_t* room)
    {
        *room = sizeof chunk - have;
        return chunk + have;
    }
    void Commit(size_t n)
    {
        have += n;
        if (result != StageResult::Ok) {
            have = 0;
            return;
        }
        size_t used = 0;
        result = RunLengthTokens(chunk, have, out, cap, &at, &used);
        if (result != StageResult::Ok) {
            have = 0;
            return;
        }
        have -= used;
        memmove(chunk, chunk + used, have);
    }
    // What the run-length stage made of the whole stream.
    StageResult Finish() const { return result == StageResult::Ok && have > 0 ? StageResult::Damaged : result; }
};

template <typename Sink>
StageResult Huffman(const uint8_t* in, size_t n, size_t cap, Sink* sink, size_t* produced)
{
    PackedStream::HuffmanTree tree;
    DecodeTable table;
    uint8_t symbols[PackedStream::kMaxHuffmanSymbols];
    uint16_t weights[PackedStream::kMaxHuffmanSymbols];
    size_t i = 0;
    size_t o = 0;
    for (;;) {
        if (n - i < 4) return StageResult::Damaged;
        int countA = in[i] | in[i + 1] << 8;
        int countB = in[i + 2] | in[i + 3] << 8;
        i += 4;
        if (countA == 0 && countB == 0) break;
        int count = countA + countB;
        // More entries than byte values can only come from damage; it would
        // also let the summed weights pass the merge limit.
        if (count > PackedStream::kMaxHuffmanSymbols) return StageResult::Damaged;
        if (static_cast<size_t>(countA) * 3 + static_cast<size_t>(countB) * 2 + 4 > n - i) return StageResult::Damaged;
        for (int k = 0; k < countA; ++k, i += 3) {
            symbols[k] = in[i];
            weights[k] = static_cast<uint16_t>(in[i + 1] | in[i + 2] << 8);
        }
        for (int k = countA; k < count; ++k, i += 2) {
            symbols[k] = in[i];
            weights[k] = in[i + 1];
        }
        size_t length = LoadU32(in + i);
        i += 4;
        if (length > cap - o) return StageResult::Overflow;
        PackedStream::BuildHuffmanTree(symbols, weights, count, &tree);
        const bool lone = tree.child[0][tree.root] < 0;
        BitReader bits{in + i, in + i, in + n};
        if (!lone) BuildDecodeTable(tree, &table);
        for (size_t left = length; left > 0;) {
            size_t room = 0;
            uint8_t* window = sink->Window(&room);
            size_t piece = std::min(left, room);
            // A lone symbol needs no code bits: the block is that symbol repeated.
            if (lone) memset(window, tree.symbol[tree.root], piece);
            else if (!DecodeSymbols(tree, table, &bits, window, piece)) return StageResult::Damaged;
            sink->Commit(piece);
            left -= piece;
        }
        // The block's last symbol ends where its last code bit ends; the
        // bytes the codes touched are consumed, so the next block starts at
        // the first byte with no code bit.
        if (!lone) i += (bits.BitsUsed() + 7) / 8;
        o += length;
    }
    *produced = o;
    return StageResult::Ok;
}

} // namespace

// ------------------------------------------------------------------ public

PackedStream::PackedStream(uint32_t maxWorkSize) : maxWorkSize_(std::min(maxWorkSize, kMaxWorkSize)) {}

PackedStream::Header PackedStream::ReadHeader(const uint8_t* bytes)
{
    Header h;
    h.packedSize = LoadU32(bytes);
    h.workSize = LoadU32(bytes + 4);
    h.outputChecksum = LoadU32(bytes + 8);
    h.packedChecksum = LoadU32(bytes + 12);
    h.stages = bytes[16];
    return h;
}

void PackedStream::WriteHeader(const Header& header, uint8_t* bytes)
{
    StoreU32(bytes, header.packedSize);
    StoreU32(bytes + 4, header.workSize);
    StoreU32(bytes + 8, header.outputChecksum);
    StoreU32(bytes + 12, header.packedChecksum);
    bytes[16] = header.stages;
    bytes[17] = bytes[18] = bytes[19] = 0;
}

uint32_t PackedStream::Checksum(const uint8_t* data, size_t size)
{
    const int16_t* w = Weights().w;
    uint32_t sum = 0;
    size_t i = 0;
    for (; size - i >= static_cast<size_t>(kChecksumPeriod); i += kChecksumPeriod) sum += PeriodDot(data + i, w) + kPeriodBias;
    for (size_t k = 0; i < size; ++i, ++k) sum += static_cast<uint32_t>(w[k]) * (data[i] + 37u);
    return sum;
}

bool PackedStream::BuildUnscrambleTable(const char* password, ScrambleTable* table)
{
    size_t length = password ? strlen(password) : 0;
    table->active = false;
    if (length > static_cast<size_t>(kMaxPassword)) return false;
    for (int position = 0; position < 8; ++position) {
        int s = (3 * position) % 8;
        for (int v = 0; v < 256; ++v) {
            uint32_t x = static_cast<uint32_t>(v);
            for (size_t k = length; k-- > 0;) {
                x = ((x << s) | (x >> ((8 - s) & 7))) & 0xffu;
                uint8_t p = static_cast<uint8_t>(password[k]);
                x = (k & 1) ? ((x - p) & 0xffu) : (x ^ p);
            }
            table->map[position][v] = static_cast<uint8_t>(x);
        }
    }
    table->active = length > 0;
    return true;
}

void PackedStream::InvertTable(const ScrambleTable& unscramble, ScrambleTable* scramble)
{
    scramble->active = unscramble.active;
    for (int position = 0; position < 8; ++position)
        for (int v = 0; v < 256; ++v) scramble->map[position][unscramble.map[position][v]] = static_cast<uint8_t>(v);
}

void PackedStream::ApplyTable(const ScrambleTable& table, uint8_t* data, size_t size)
{
    if (!table.active) return;
    size_t i = 0;
    for (; size - i >= 8; i += 8) {
        // One load and one store per eight bytes; byte k of the word sits
        // at position class k (little-endian words).
        uint64_t w;
        memcpy(&w, data + i, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint64_t r = static_cast<uint64_t>(table.map[0][w & 0xff]) | static_cast<uint64_t>(table.map[1][(w >> 8) & 0xff]) << 8 |
                     static_cast<uint64_t>(table.map[2][(w >> 16) & 0xff]) << 16 |
                     static_cast<uint64_t>(table.map[3][(w >> 24) & 0xff]) << 24 |
                     static_cast<uint64_t>(table.map[4][(w >> 32) & 0xff]) << 32 |
                     static_cast<uint64_t>(table.map[5][(w >> 40) & 0xff]) << 40 |
                     static_cast<uint64_t>(table.map[6][(w >> 48) & 0xff]) << 48 |
                     static_cast<uint64_t>(table.map[7][w >> 56]) << 56;
        memcpy(data + i, &r, 8);
#else
        for (int k = 0; k < 8; ++k) data[i + k] = table.map[k][data[i + k]];
        (void)w;
#endif
    }
    for (; i < size; ++i) data[i] = table.map[i & 7][data[i]];
}

void PackedStream::BuildHuffmanTree(const uint8_t* symbols, const uint16_t* weights, int count, HuffmanTree* tree)
{
    // Nodes without a parent are merged two at a time, smallest weight first;
    // among equal weights the higher node index counts as smaller (the same
    // pairs as a scan from the highest index down keeping the two smallest,
    // strictly less replaces, which is how the tree is defined).
    //
    // Merged weights never decrease from one merge to the next, so two
    // queues in that order give the smallest in constant time: the leaves,
    // sorted once, and the merged nodes as they are made. A new node has the
    // highest index, so it goes before the merged nodes of its own weight at
    // the end of its queue; and a merged node beats a leaf of equal weight.
    int32_t weight[HuffmanTree::kMaxNodes];
    int32_t key[HuffmanTree::kMaxNodes];
    for (int i = 0; i < count; ++i) {
        weight[i] = weights[i];
        key[i] = i * 256;
        tree->symbol[i] = symbols[i];
        tree->child[0][i] = tree->child[1][i] = -1;
    }
    // Leaves by weight, higher index first among equal weights: a stable
    // counting sort on the low, then the high byte of the weight, fed from
    // the highest index down.
    int16_t leaves[kMaxHuffmanSymbols];
    int16_t sorting[kMaxHuffmanSymbols];
    for (int i = 0; i < count; ++i) sorting[i] = static_cast<int16_t>(count - 1 - i);
    for (int shift = 0; shift < 16; shift += 8) {
        int start[257] = {};
        for (int i = 0; i < count; ++i) ++start[((weights[sorting[i]] >> shift) & 0xff) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (int i = 0; i < count; ++i) leaves[start[(weights[sorting[i]] >> shift) & 0xff]++] = sorting[i];
        if (shift == 0) std::copy_n(leaves, count, sorting);
    }
    int16_t merged[HuffmanTree::kMaxNodes];
    int leafHead = 0;
    int mergedHead = 0;
    int mergedEnd = 0;
    auto take = [&]() {
        if (leafHead < count && (mergedHead == mergedEnd || weight[leaves[leafHead]] < weight[merged[mergedHead]]))
            return static_cast<int>(leaves[leafHead++]);
        return static_cast<int>(merged[mergedHead++]);
    };
    int nodes = count;
    for (int merges = 1; merges < count; ++merges) {
        int first = take();
        int second = take();
        int c0 = key[first] < key[second] ? first : second;
        int c1 = c0 == first ? second : first;
        const int32_t sum = weight[first] + weight[second];
        weight[nodes] = sum;
        key[nodes] = (key[c0] + key[c1]) >> 1;
        tree->child[0][nodes] = static_cast<int16_t>(c0);
        tree->child[1][nodes] = static_cast<int16_t>(c1);
        tree->symbol[nodes] = 0;
        int at = mergedEnd++;
        for (; at > mergedHead && weight[merged[at - 1]] == sum; --at) merged[at] = merged[at - 1];
        merged[at] = static_cast<int16_t>(nodes);
        ++nodes;
    }
    tree->nodeCount = nodes;
    tree->root = nodes - 1;
}

bool PackedStream::Reserve(int buffer, uint32_t size, bool hugePages)
{
    // A large buffer starts on a huge-page boundary and spans whole huge
    // pages (the addresses cost nothing until written), so that it can be
    // faulted in as huge pages where the kernel offers them on request: a
    // 16 MiB entry then costs a few faults instead of thousands, which is
    // most of the time its decoding takes.
    const bool large = size >= kHugePageSize * 2;
    const size_t largeSize = (size_t{size} + kHugePageSize - 1) & ~(size_t{kHugePageSize} - 1);
    if (workCapacity_[buffer] < size || !work_[buffer]) {
        // The old block goes first, so that the two never take memory together.
        work_[buffer].reset();
        work_[buffer] = large ? AllocateAlignedBytes(largeSize, kHugePageSize) : AllocateBytes(size);
        workCapacity_[buffer] = work_[buffer] ? size : 0;
        if (!work_[buffer]) {
            LogText(LogLevel::Error, "txt_OutOfMemory", size);
            return false;
        }
    }
    // Only the buffers asked for (the input and the last stage's output):
    // the memory a huge page adds past the last byte written would
    // otherwise come with every buffer. Asked again when a kept buffer is
    // reused, since it may have been made for a stage in the middle.
    if (hugePages && large) madvise(work_[buffer].get(), largeSize, MADV_HUGEPAGE);
    return true;
}

uint8_t* PackedStream::InputBuffer(const Header& header)
{
    // Room for the later stages' output too, when the header's work size
    // is one the stream will accept: pages never written take no memory.
    uint32_t size = header.packedSize;
    if (header.workSize <= maxWorkSize_) size = std::max(size, header.workSize);
    // The input's buffer also takes the second stage's output, the last one
    // of the usual two-stage chain.
    return Reserve(0, size, true) ? work_[0].get() : nullptr;
}

MallocBytes PackedStream::TakeOutput()
{
    for (int buffer = 0; buffer < 2; ++buffer) {
        if (!output_ || output_ != work_[buffer].get()) continue;
        output_ = nullptr;
        outputSize_ = 0;
        workCapacity_[buffer] = 0;
        return std::move(work_[buffer]);
    }
    return MallocBytes();
}

bool PackedStream::Decode(const Header& header, const uint8_t* packed)
{
    output_ = nullptr;
    outputSize_ = 0;
    if (Checksum(packed, header.packedSize) != header.packedChecksum) {
        LogText(LogLevel::Error, "txt_ChecksumError");
        return false;
    }
    bool anyStage = false;
    for (int n = 0; n < kMaxStages; ++n) anyStage = anyStage || StageAt(header.stages, n) != kNoStage;
    if (anyStage && header.workSize > maxWorkSize_) {
        LogText(LogLevel::Error, "txt_PackedWorkSize", header.workSize);
        return false;
    }
    const uint8_t* current = packed;
    size_t currentSize = header.packedSize;
    // Input read into the first work buffer: the first stage writes to the
    // second, and the buffers take turns from there.
    int turn = packed && packed == work_[0].get() ? 1 : 0;
    for (int n = 0; n < kMaxStages; ++n) {
        int code = StageAt(header.stages, n);
        if (code == kNoStage) continue;
        const int next = FirstStageFrom(header.stages, n + 1);
        const bool fused = fuseStages_ && code == kHuffman && next < kMaxStages && StageAt(header.stages, next) == kRunLength;
        const int after = fused ? FirstStageFrom(header.stages, next + 1) : next;
        // The last stage's buffer becomes the entry: worth huge pages.
        if (!Reserve(turn, header.workSize, after == kMaxStages)) return false;
        uint8_t* out = work_[turn].get();
        size_t produced = 0;
        int failedStage = n + 1;
        StageResult result = StageResult::Ok;
        if (fused) {
            RunLengthSink sink(out, header.workSize);
            result = Huffman(current, currentSize, header.workSize, &sink, &produced);
            if (result == StageResult::Ok) {
                result = sink.Finish();
                failedStage = next + 1;
            }
            produced = sink.at;
            n = next;
        } else if (code == kHuffman) {
            BufferSink sink{out};
            result = Huffman(current, currentSize, header.workSize, &sink, &produced);
        } else {
            result = code == kRunLength ? RunLength(current, currentSize, out, header.workSize, &produced)
                                        : BlockRepeat(current, currentSize, out, header.workSize, &produced);
        }
        if (result == StageResult::Overflow) {
            LogText(LogLevel::Error, "txt_PackedStageOverflow", failedStage, header.workSize);
            return false;
        }
        if (result == StageResult::Damaged) {
            LogText(LogLevel::Error, "txt_PackedStageDamaged", failedStage);
            return false;
        }
        current = out;
        currentSize = produced;
        turn ^= 1;
    }
    if (Checksum(current, currentSize) != header.outputChecksum) {
        LogText(LogLevel::Error, "txt_ChecksumError");
        return false;
    }
    output_ = current;
    outputSize_ = static_cast<uint32_t>(currentSize);
    return true;
}

} // namespace varneth
