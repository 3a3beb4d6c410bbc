/*
 * Replaces the global operator new and delete forms with ones over malloc and free that count
 * calls only while a flag is set. The two test functions reset the counters, set the flag around
 * the body and read the totals afterward, so allocations made outside them leave the counts alone.
 */
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

bool gCounting = false;
int gAllocations = 0;
int gFrees = 0;

void* CountedAlloc(size_t size) noexcept
{
    if (gCounting) ++gAllocations;
    // A zero-byte request still asks malloc for one byte, so a successful new returns a usable
    // non-null pointer.
    return malloc(size ? size : 1);
}

} // namespace

void* operator new(size_t size)
{
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
namespace {

void CountedFree(void* p) noexcept
{
    if (gCounting && p) ++gFrees;
    free(p);
}

} // namespace

void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace varneth::test {

int AllocationsDuring(const std::function<void()>& body)
{
    gAllocations = 0;
    gCounting = true;
    body();
    gCounting = false;
    return gAllocations;
}

int HeldAfter(const std::function<void()>& body)
{
    gAllocations = 0;
    gFrees = 0;
    gCounting = true;
    body();
    gCounting = false;
    // Frees of memory allocated before the body also count, so a body that releases older memory
    // lowers the result, which can then fall below 0.
    return gAllocations - gFrees;
}

} // namespace varneth::test
