#pragma once
// HeapTuning: the player's settings for glibc's allocator, made once at
// launch before anything has allocated much (the driver included). Freed
// memory stays with the heap, large blocks come from it, and its first
// kHugePageHeap bytes are marked for huge pages.
// VARNETH_DEFAULT_MALLOC=1 keeps glibc's defaults (to measure both ways).

#include <cstddef>

namespace varneth {

struct HeapTuning {
    // Mesa's software renderer allocates and frees large blocks many times
    // per frame; with glibc's defaults the heap top is trimmed and grown
    // back each time, which makes frames up to four times slower. Freed
    // memory is kept up to kTrimThreshold and blocks below kMmapThreshold
    // come from the heap.
    static constexpr int kTrimThreshold = 256 * 1024 * 1024;
    static constexpr int kMmapThreshold = 32 * 1024 * 1024;  // glibc's upper limit on 64-bit
    // The heap reaches about 60 MiB at the sample production's first frame.
    static constexpr size_t kHugePageHeap = 64u * 1024 * 1024;
    static constexpr size_t kHugePage = 2u * 1024 * 1024;

    // Applies the settings unless VARNETH_DEFAULT_MALLOC=1. True when the
    // huge-page span was marked (the kernel may still give small pages).
    static bool Apply();
};

} // namespace varneth
