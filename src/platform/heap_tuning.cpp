#include "platform/heap_tuning.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace varneth {

namespace {

// Each block is below the mmap threshold, so it comes from the heap.
constexpr size_t kBlockSize = 16u * 1024 * 1024;
constexpr int kBlocks = static_cast<int>(HeapTuning::kHugePageHeap / kBlockSize);
static_assert(kBlockSize < static_cast<size_t>(HeapTuning::kMmapThreshold));
// Blocks taken one after another from the heap top lie one chunk header apart.
constexpr uintptr_t kMaxHeaderGap = 64;

uintptr_t AlignUp(uintptr_t address)
{
    return (address + HeapTuning::kHugePage - 1) & ~(uintptr_t{HeapTuning::kHugePage} - 1);
}

uintptr_t AlignDown(uintptr_t address)
{
    return address & ~(uintptr_t{HeapTuning::kHugePage} - 1);
}

// First touch of memory costs a page fault for every 4 KiB page, and in a
// virtual machine a fault is dear (about 10 microseconds here): a one-frame
// run of the sample production took about 19800 faults, 7700 with the span
// (textures, driver buffers, objects). The heap grows once by
// kHugePageHeap, the span is marked for huge pages, which the kernel then
// faults in 2 MiB at a time where it offers them on request
// (transparent_hugepage "madvise" or "always"), and the blocks go back:
// kept below kTrimThreshold, the span stays with the heap and later blocks
// are carved from it.
bool MarkHugePageHeap()
{
    uintptr_t blocks[kBlocks] = {};
    for (uintptr_t& block : blocks) block = reinterpret_cast<uintptr_t>(malloc(kBlockSize));
    // Blocks that follow one another make one span; anything else (a block
    // that came from elsewhere, none at all) starts a new one, so that no
    // mapping between them is marked.
    bool marked = false;
    for (int i = 0; i < kBlocks;) {
        if (!blocks[i]) {
            ++i;
            continue;
        }
        const uintptr_t start = blocks[i];
        uintptr_t end = start + kBlockSize;
        for (++i; i < kBlocks && blocks[i] >= end && blocks[i] - end <= kMaxHeaderGap; ++i) end = blocks[i] + kBlockSize;
        const uintptr_t first = AlignUp(start);
        const uintptr_t last = AlignDown(end);
        // A refusal (no huge pages in this kernel) leaves small pages: nothing to report.
        if (first < last && madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) == 0) marked = true;
    }
    for (const uintptr_t block : blocks) free(reinterpret_cast<void*>(block));
    return marked;
}

} // namespace

bool HeapTuning::Apply()
{
    const char* keep = getenv("VARNETH_DEFAULT_MALLOC");
    if (keep && keep[0] == '1') return false;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    return MarkHugePageHeap();
}

} // namespace varneth
