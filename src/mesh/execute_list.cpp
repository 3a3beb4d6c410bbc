/*
 * Builds and rewrites a flat list of 32-bit command words. State commands take two words (code,
 * value), draw commands take a code, an index count and the indices, and End takes one word. Build
 * groups consecutive triangles that share material and both textures into one draw list, writing
 * only the state commands that change. Optimise walks the list with CommandLength and rewrites
 * each draw list into scratch, as a cache-ordered list or as strips. It swaps the result in only
 * when it is complete. AppendAsTriangles and CountDrawBlocks read such lists back.
 */
#include "mesh/execute_list.h"

#include "mesh/strip_builder.h"
#include "resources/services.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace varneth {

namespace {

using MinHeap = std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>>;

void LogEmpty()
{
    LogLine(LogLevel::Info, "%s", "");
}

} // namespace

// Greedy order: each step emits the unemitted triangle with the most corners in a simulated FIFO,
// lowest index first among equals. When nothing scores, it takes the lowest remaining index. out
// must hold 3 * triangleCount indices.
void ReorderForVertexCache(const uint32_t* triangles, int triangleCount, uint32_t* out)
{
    if (triangleCount <= 0) return;
    const size_t count = static_cast<size_t>(triangleCount);
    uint32_t maxIndex = 0;
    for (size_t i = 0; i < 3 * count; ++i) maxIndex = std::max(maxIndex, triangles[i]);
    const size_t vertexCount = static_cast<size_t>(maxIndex) + 1;

    // Triangles at each vertex, once per corner (a degenerate triangle that
    // repeats a vertex scores it once per corner).
    std::vector<int32_t> firstAt(vertexCount + 1, 0);
    // Counting sort into per-vertex lists: triangles (0,1,2) and (2,1,3) give firstAt = {0, 1, 3,
    // 5, 6}, so vertex 1's triangles are incident[1] and incident[2].
    for (size_t i = 0; i < 3 * count; ++i) ++firstAt[triangles[i] + 1];
    for (size_t v = 0; v < vertexCount; ++v) firstAt[v + 1] += firstAt[v];
    std::vector<int32_t> incident(3 * count);
    {
        std::vector<int32_t> fill(firstAt.begin(), firstAt.end() - 1);
        for (size_t i = 0; i < 3 * count; ++i) {
            incident[static_cast<size_t>(fill[triangles[i]]++)] = static_cast<int32_t>(i / 3);
        }
    }

    std::vector<uint8_t> emitted(count, 0);
    std::vector<int8_t> score(count, 0);  // corners whose vertex is in the FIFO
    std::vector<uint8_t> inFifo(vertexCount, 0);
    MinHeap buckets[4];  // by score; stale entries are skipped when popped
    uint32_t fifo[ExecuteList::kCacheKeep + 3];
    int fifoSize = 0;
    size_t firstLeft = 0;

    // Adds delta to each unemitted triangle using v; a positive new score is pushed into that
    // score's heap, which leaves the older entry stale.
    auto changeMembership = [&](uint32_t v, int delta) {
        for (int32_t k = firstAt[v]; k < firstAt[v + 1]; ++k) {
            const int32_t t = incident[static_cast<size_t>(k)];
            if (emitted[static_cast<size_t>(t)]) continue;
            score[static_cast<size_t>(t)] = static_cast<int8_t>(score[static_cast<size_t>(t)] + delta);
            if (score[static_cast<size_t>(t)] > 0) buckets[score[static_cast<size_t>(t)]].push(t);
        }
    };

    for (size_t step = 0; step < count; ++step) {
        int32_t pick = -1;
        for (int s = 3; s >= 1 && pick < 0; --s) {
            MinHeap& heap = buckets[s];
            while (!heap.empty()) {
                const int32_t t = heap.top();
                if (emitted[static_cast<size_t>(t)] || score[static_cast<size_t>(t)] != s) {
                    heap.pop();
                    continue;
                }
                pick = t;
                break;
            }
        }
        if (pick < 0) {
            while (emitted[firstLeft]) ++firstLeft;
            pick = static_cast<int32_t>(firstLeft);
        }
        emitted[static_cast<size_t>(pick)] = 1;
        const uint32_t* v = triangles + 3 * static_cast<size_t>(pick);
        std::copy(v, v + 3, out + 3 * step);

        // New FIFO: without the picked vertices, trimmed to the newest
        // kCacheKeep entries, then the three picked vertices appended.
        uint32_t next[ExecuteList::kCacheKeep + 3];
        int nextSize = 0;
        for (int i = 0; i < fifoSize; ++i) {
            if (fifo[i] == v[0] || fifo[i] == v[1] || fifo[i] == v[2]) continue;
            next[nextSize++] = fifo[i];
        }
        // Keeping at most kCacheKeep old entries before the three new ones bounds the FIFO at
        // kCacheKeep + 3, the size of these arrays.
        const int drop = std::max(0, nextSize - ExecuteList::kCacheKeep);
        int kept = 0;
        for (int i = drop; i < nextSize; ++i) next[kept++] = next[i];
        next[kept++] = v[0];
        next[kept++] = v[1];
        next[kept++] = v[2];

        // Score changes only for vertices that entered or left the FIFO.
        for (int i = 0; i < fifoSize; ++i) inFifo[fifo[i]] = 0;
        uint32_t before[ExecuteList::kCacheKeep + 3];
        const int beforeSize = fifoSize;
        std::copy(fifo, fifo + fifoSize, before);
        for (int i = 0; i < kept; ++i) inFifo[next[i]] = 2;
        // An old vertex still at 0 has left, so its triangles lose a point; mark 3 keeps a
        // repeated FIFO entry from counting twice. A vertex found at 2 stayed and is set to 1, so
        // it does not count as entering below.
        for (int i = 0; i < beforeSize; ++i) {
            if (inFifo[before[i]] == 0) {
                inFifo[before[i]] = 3;  // left: counted once
                changeMembership(before[i], -1);
            } else if (inFifo[before[i]] == 2) {
                inFifo[before[i]] = 1;  // stayed
            }
        }
        for (int i = 0; i < beforeSize; ++i) {
            if (inFifo[before[i]] == 3) inFifo[before[i]] = 0;
        }
        for (int i = 0; i < kept; ++i) {
            // Vertices still at 2 were not in the old FIFO, so their triangles gain a point.
            if (inFifo[next[i]] == 2) {
                inFifo[next[i]] = 1;  // entered
                changeMembership(next[i], +1);
            }
        }
        std::copy(next, next + kept, fifo);
        fifoSize = kept;
    }
}

// Example: two triangles with material 1 and textures 2 and 3 give SetMaterial 1, SetTexture1 2,
// SetTexture2 3, DrawList 6 with six indices, then End: 15 words.
bool ExecuteList::Build(const ExecuteTriangle* triangles, int triangleCount)
{
    words_.clear();
    words_.reserve(kCapacity);
    LogEmpty();
    LogLine(LogLevel::Info, "Creating ExecuteList");
    LogLine(LogLevel::Info, "====================");
    // -2 matches nothing, so the first triangle writes all three commands.
    int32_t material = -2;
    int32_t texture1 = -2;
    int32_t texture2 = -2;
    size_t open = 0;  // word holding the open block's count, 0 = none
    auto closeBlock = [&]() {
        if (!open) return;
        // open indexes the count word, so every word after it is one of this block's indices,
        // three per triangle.
        const auto indexCount = static_cast<uint32_t>(words_.size() - open - 1);
        words_[open] = indexCount;
        LogLine(LogLevel::Info, "Triangles: %d", static_cast<int>(indexCount / 3));
        open = 0;
    };
    for (int i = 0; i < triangleCount; ++i) {
        const ExecuteTriangle& triangle = triangles[i];
        const bool newMaterial = triangle.material != material;
        const bool newTexture1 = triangle.texture1 != texture1;
        const bool newTexture2 = triangle.texture2 != texture2;
        // This triangle's words: the state commands that change and a block
        // head with them, its indices, and room for the closing End.
        const size_t need = (newMaterial || newTexture1 || newTexture2 ? 2 : 0) + (newMaterial ? 2 : 0) +
                            (newTexture1 ? 2 : 0) + (newTexture2 ? 2 : 0) + 3 + 1;
        // For the first triangle all states change, so need is 2 + 2 + 2 + 2 + 3 + 1 = 12 words.
        // Room for End is reserved each time so that the list can always be closed. On overflow
        // words_ is left empty.
        if (words_.size() + need > static_cast<size_t>(kCapacity)) {
            LogText(LogLevel::Error, "txt_ExecuteListFull", kCapacity);
            words_.clear();
            return false;
        }
        if (newMaterial || newTexture1 || newTexture2) {
            closeBlock();
            if (newMaterial) {
                words_.push_back(kExecSetMaterial);
                words_.push_back(static_cast<uint32_t>(triangle.material));
                LogLine(LogLevel::Info, "SetMaterial: %d", triangle.material);
            }
            if (newTexture1) {
                words_.push_back(kExecSetTexture1);
                words_.push_back(static_cast<uint32_t>(triangle.texture1));
                LogLine(LogLevel::Info, "SetTexture1: %d", triangle.texture1);
            }
            if (newTexture2) {
                words_.push_back(kExecSetTexture2);
                words_.push_back(static_cast<uint32_t>(triangle.texture2));
                LogLine(LogLevel::Info, "SetTexture2: %d", triangle.texture2);
            }
            material = triangle.material;
            texture1 = triangle.texture1;
            texture2 = triangle.texture2;
            words_.push_back(kExecDrawList);
            // The count word is pushed as 0; closeBlock fills it in at the next state change or at
            // the end of the input.
            open = words_.size();
            words_.push_back(0);
            LogLine(LogLevel::Info, "Draw Trianglelist");
        }
        words_.insert(words_.end(), triangle.corners, triangle.corners + 3);
    }
    closeBlock();
    words_.push_back(kExecEnd);
    return true;
}

// Works on a copy, so a false return keeps the list from Build. Commands other than DrawList,
// including any DrawStrip already present, are copied unchanged.
bool ExecuteList::Optimise(bool useStrips)
{
    std::vector<uint32_t> scratch;
    scratch.reserve(kCapacity);
    const int length = Length();
    const uint32_t* words = words_.data();
    std::vector<uint32_t> reordered;
    bool full = false;
    auto fits = [&](size_t more) {
        if (scratch.size() + more <= static_cast<size_t>(kCapacity)) return true;
        full = true;
        return false;
    };
    int i = 0;
    while (i < length && !full) {
        const int size = CommandLength(words, length, i);
        if (size == 0) break;  // truncated command: the list ends here
        const uint32_t code = words[i];
        if (code == kExecDrawList) {
            const int indexCount = static_cast<int>(words[i + 1]);
            const uint32_t* indices = words + i + 2;
            // Indices past the last whole triangle are dropped: a count of 7 gives two triangles.
            const int triangleCount = indexCount / 3;
            if (!useStrips) {
                reordered.resize(static_cast<size_t>(triangleCount) * 3);
                ReorderForVertexCache(indices, triangleCount, reordered.data());
                if (!fits(2 + reordered.size())) break;
                scratch.push_back(kExecDrawList);
                scratch.push_back(static_cast<uint32_t>(reordered.size()));
                scratch.insert(scratch.end(), reordered.begin(), reordered.end());
            } else {
                LogEmpty();
                LogLine(LogLevel::Info, "Creating Trianglestrips");
                LogLine(LogLevel::Info, "=======================");
                StripBuilder builder(indices, triangleCount, kMinStripSize, kMaxStripSize, true, false);
                for (int s = 0; s < builder.StripCount(); ++s) {
                    const StripList& strip = builder.Strip(s);
                    if (strip.Count() > 2) {
                        if (!fits(2 + strip.indices.size())) break;
                        scratch.push_back(kExecDrawStrip);
                        scratch.push_back(static_cast<uint32_t>(strip.Count()));
                        scratch.insert(scratch.end(), strip.indices.begin(), strip.indices.end());
                    }
                    LogLine(LogLevel::Info, "Adding Strip: %d", strip.Count());
                }
                // fits set full before the inner break, which left only the strip loop; this also
                // leaves the block loop.
                if (full) break;
                if (builder.RestCount() > 2) {
                    if (!fits(2 + builder.Rest().size())) break;
                    scratch.push_back(kExecDrawList);
                    scratch.push_back(static_cast<uint32_t>(builder.RestCount()));
                    scratch.insert(scratch.end(), builder.Rest().begin(), builder.Rest().end());
                    LogLine(LogLevel::Info, "Adding List: %d", builder.RestCount());
                }
            }
        } else {
            if (!fits(static_cast<size_t>(size))) break;
            scratch.insert(scratch.end(), words + i, words + i + size);
            if (code == kExecEnd) break;
        }
        i += size;
    }
    // Success needs the copied End; a truncated command or a list with no End also returns false.
    if (full || scratch.empty() || scratch.back() != kExecEnd) {
        // Keep the list as built: it is complete and drawable.
        if (full) LogText(LogLevel::Error, "txt_ExecuteListFull", kCapacity);
        return false;
    }
    scratch.shrink_to_fit();
    words_ = std::move(scratch);
    return true;
}

// Example: length 10, i = 3 and a DrawList count of 6 leave only 5 words after the head, so the
// result is 0. The count is compared unsigned against the words left, so a huge count is rejected,
// not added. Unknown codes and End take one word.
int ExecuteList::CommandLength(const uint32_t* words, int length, int i)
{
    switch (words[i]) {
    case kExecSetMaterial:
    case kExecSetTexture1:
    case kExecSetTexture2:
        return i + 1 < length ? 2 : 0;
    case kExecDrawList:
    case kExecDrawStrip: {
        if (i + 1 >= length) return 0;
        const uint32_t count = words[i + 1];
        if (count > static_cast<uint32_t>(length - i - 2)) return 0;
        return 2 + static_cast<int>(count);
    }
    default:
        return 1;
    }
}

void ExecuteList::AppendAsTriangles(ExecuteCommand code, const uint32_t* indices, int count, std::vector<uint32_t>* out)
{
    if (code == kExecDrawList) {
        out->insert(out->end(), indices, indices + (count / 3) * 3);
        return;
    }
    // Strip triangle k uses indices k to k + 2, with the first two swapped on odd k to keep one
    // winding: strip 0,1,2,3 gives (0,1,2) and (2,1,3).
    for (int k = 0; k + 2 < count; ++k) {
        const bool odd = (k & 1) != 0;
        out->push_back(indices[odd ? k + 1 : k]);
        out->push_back(indices[odd ? k : k + 1]);
        out->push_back(indices[k + 2]);
    }
}

int ExecuteList::CountDrawBlocks(const uint32_t* words, int length)
{
    int blocks = 0;
    for (int i = 0; i < length;) {
        const int size = CommandLength(words, length, i);
        // Blocks after End or after a truncated command are not counted.
        if (size == 0 || words[i] == kExecEnd) break;
        if (words[i] == kExecDrawList || words[i] == kExecDrawStrip) ++blocks;
        i += size;
    }
    return blocks;
}

} // namespace varneth
