#pragma once
// ExecuteList: the command stream that draws one prepared mesh. It is built
// from the triangles in material order (one draw block per run of equal
// material and textures), then every triangle-list block is rewritten either
// in vertex-cache order or as strips plus a rest list. Drawing walks the
// words once per pass (mesh/execute_replay.h).
// Capacity: kCapacity words while building or rewriting; a mesh that does
// not fit is refused (logged) and keeps an empty list.

#include <cstdint>
#include <vector>

namespace varneth {

// Command codes. Codes 0, 1 and above 7 never occur; a reader skips them.
enum ExecuteCommand : uint32_t {
    kExecSetMaterial = 2,   // operand: material index
    kExecSetTexture1 = 3,   // operand: texture index or -1 (unbind unit 0)
    kExecSetTexture2 = 4,   // operand: texture index or -1 (unbind unit 1)
    kExecDrawList = 5,      // count N, then N render-vertex indices, 3 per triangle
    kExecDrawStrip = 6,     // count N, then N render-vertex indices of one strip
    kExecEnd = 7,
};

// What one triangle contributes to the list: its state and its corners.
struct ExecuteTriangle {
    int32_t material;
    int32_t texture1;
    int32_t texture2;
    uint32_t corners[3];  // render-vertex indices
};

class ExecuteList {
public:
    static constexpr int kCapacity = 65536;
    // Strip settings used by mesh preparation.
    static constexpr int kMinStripSize = 8;
    static constexpr int kMaxStripSize = 64;
    // The vertex-cache model: a FIFO of at most 16 entries, trimmed to 13
    // before the three vertices of each emitted triangle are appended.
    static constexpr int kCacheKeep = 13;

    // Writes SetMaterial/SetTexture1/SetTexture2 whenever one of them changes
    // (all three before the first triangle), one triangle-list block per run,
    // and End. Logs each command. False (and an empty list) when it would
    // exceed kCapacity.
    bool Build(const ExecuteTriangle* triangles, int triangleCount);
    // Rewrites every triangle-list block: vertex-cache order when useStrips is
    // false, else strips and a rest list. The words end with the End command.
    bool Optimise(bool useStrips);

    const std::vector<uint32_t>& Words() const { return words_; }
    std::vector<uint32_t>& Words() { return words_; }
    int Length() const { return static_cast<int>(words_.size()); }

    // Number of draw blocks (codes 5 and 6) in the list; one display list each.
    static int CountDrawBlocks(const uint32_t* words, int length);
    // Words taken by the command at words[i] (the code included), or 0 when
    // the command runs past the end.
    static int CommandLength(const uint32_t* words, int length, int i);
    // Calls visit(code, indices, count) for every draw block in order, up to
    // End or a command cut short.
    template <class Visit>
    static void ForEachDrawBlock(const std::vector<uint32_t>& words, Visit visit);
    // Appends the triangles of one draw block to out as a plain list, each
    // triangle's corners in the order GL takes them from the block (a
    // strip's every second triangle turned round), so that the list draws
    // the same pixels as the block. A list's incomplete last triangle is
    // left out, as GL leaves it out.
    static void AppendAsTriangles(ExecuteCommand code, const uint32_t* indices, int count, std::vector<uint32_t>* out);

private:
    std::vector<uint32_t> words_;
};

template <class Visit>
void ExecuteList::ForEachDrawBlock(const std::vector<uint32_t>& words, Visit visit)
{
    const int length = static_cast<int>(words.size());
    for (int i = 0; i < length;) {
        const int size = CommandLength(words.data(), length, i);
        if (size == 0 || words[i] == kExecEnd) return;
        if (words[i] == kExecDrawList || words[i] == kExecDrawStrip)
            visit(static_cast<ExecuteCommand>(words[i]), words.data() + i + 2, size - 2);
        i += size;
    }
}

// Orders triangleCount triangles (3 indices each) for a small vertex cache:
// each step emits, among the triangles left, the first with the most corners
// in the FIFO. out receives 3 × triangleCount indices.
void ReorderForVertexCache(const uint32_t* triangles, int triangleCount, uint32_t* out);

} // namespace varneth
