#pragma once
// MallocBytes: a block of bytes from malloc, freed with free. The archive's
// decoder hands its finished buffer to the FileReader in this form, so that
// a large entry is never copied once it is decoded.

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace varneth {

struct FreeBytes {
    void operator()(uint8_t* bytes) const { free(bytes); }
};
using MallocBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// size bytes (at least one), or empty when the memory is not there.
inline MallocBytes AllocateBytes(size_t size) { return MallocBytes(static_cast<uint8_t*>(malloc(size > 0 ? size : 1))); }

// The same, starting at a multiple of alignment (a power of two, at least
// the size of a pointer); freed with free like the others.
inline MallocBytes AllocateAlignedBytes(size_t size, size_t alignment)
{
    void* bytes = nullptr;
    if (posix_memalign(&bytes, alignment, size > 0 ? size : 1) != 0) return MallocBytes();
    return MallocBytes(static_cast<uint8_t*>(bytes));
}

} // namespace varneth
