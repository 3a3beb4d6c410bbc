#pragma once
// ResourceHandle: the name of one GPU resource in GpuResources' tables (a
// slot and the generation of that slot). One handle type per kind of
// resource, so that a vertex buffer's handle can never be passed where a
// material pass is meant. A handle is invalid until a create succeeds and
// again after its release; a handle kept past its release stays invalid
// even when the slot serves a new resource, because the generation moved
// on. Every use checks it, and a use of an invalid handle does nothing and
// says so in its result.

#include <cstdint>

namespace varneth {

class VertexBuffer;
class IndexBuffer;
class MaterialPass;

template <typename Resource>
struct ResourceHandle {
    int32_t slot = -1;
    uint32_t generation = 0;

    constexpr bool Valid() const { return slot >= 0; }
    friend constexpr bool operator==(const ResourceHandle&, const ResourceHandle&) = default;
};

using VertexBufferHandle = ResourceHandle<VertexBuffer>;
using IndexBufferHandle = ResourceHandle<IndexBuffer>;
using MaterialPassHandle = ResourceHandle<MaterialPass>;

} // namespace varneth
