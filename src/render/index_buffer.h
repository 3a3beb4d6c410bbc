#pragma once
// IndexBuffer: the triangle indices of one mesh or one shadow volume in an
// OpenGL element buffer, 16 bits per index when every vertex index fits
// (fewer than 65536 vertices), else 32. Made, filled and drawn through the
// owning RenderState's table, which offers them only when the driver has
// buffer objects. A static buffer is filled once; a dynamic one takes fresh
// storage on every update, so the driver never waits for draws still
// reading the old indices. Capacity (indices) is fixed at creation.

#include <cstdint>
#include <memory>

namespace varneth {

class RenderState;

class IndexBuffer {
public:
    // usage: 0 static, 1 dynamic. vertexCount: the vertices the indices
    // refer to (decides the index size).
    IndexBuffer(RenderState* owner, int32_t usage, int32_t capacity, int32_t vertexCount);
    ~IndexBuffer();
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    bool Ok() const { return name_ != 0; }
    // Replaces the contents with count indices (cut to the capacity).
    void Update(const uint32_t* indices, int32_t count);
    // Binds the element buffer (through the owner's cache).
    void Bind();

    int32_t Capacity() const { return capacity_; }
    int32_t Count() const { return count_; }
    int32_t IndexBytes() const { return wide_ ? 4 : 2; }
    uint32_t GLType() const;
    uint32_t Name() const { return name_; }

private:
    RenderState* owner_ = nullptr;
    int32_t usage_ = 0;
    int32_t capacity_ = 0;
    int32_t count_ = 0;
    bool wide_ = true;
    uint32_t name_ = 0;
    std::unique_ptr<uint16_t[]> narrow_;  // conversion space for 16-bit indices, capacity entries
};

} // namespace varneth
