#pragma once
// VertexBuffer: the per-vertex arrays of one mesh in one block (a structure
// of arrays, present attributes in the fixed order of VertexAttribute), bound
// for drawing along one of five paths: plain client arrays, compiled (locked)
// arrays, ATI object buffers, NVIDIA vertex-array-range memory, or OpenGL 1.5
// buffer objects. Created, updated and selected through the owning
// RenderState's table. A buffer-object buffer keeps its block as the CPU
// copy that updates write into; a static one is uploaded once, a dynamic one
// again at the first bind after an update (the whole block into fresh
// storage when the update covered every vertex, else the updated range).

#include "render/render_state.h"

#include <cstdint>

namespace varneth {

enum class VertexPath : int32_t { Plain = 0, Compiled, ObjectBuffer, ArrayRange, BufferObject };

class VertexBuffer {
public:
    // Floats per vertex of each attribute, in attribute order.
    static constexpr int32_t kComponents[kAttribCount] = {3, 4, 3, 3, 1, 1, 2, 2, 2, 2};

    // path: the path asked for; the buffer demotes itself to Plain when the
    // driver (or the range block) cannot serve it.
    VertexBuffer(RenderState* owner, const GLExtensions* extensions, int32_t usage, VertexPath path,
                 int32_t vertexCount, const VertexSources& sources);
    ~VertexBuffer();
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    bool Ok() const { return data_ != nullptr || byteSize_ == 0; }
    void Update(int32_t vertexCount, const VertexSources& sources);
    void Bind();

    VertexPath Path() const { return static_cast<VertexPath>(path_); }
    int32_t Usage() const { return usage_; }
    int32_t Changed() const { return changed_; }
    int32_t VertexCount() const { return vertexCount_; }
    int32_t ByteSize() const { return byteSize_; }
    // Start of attribute a in 4-byte words from the block start, -1 absent.
    int32_t Offset(int attribute) const { return offsets_[attribute]; }
    const float* Data() const { return data_; }
    int32_t ObjectBufferName() const { return objectBuffer_; }
    // The GL buffer object of path BufferObject (0 for the other paths).
    uint32_t BufferObjectName() const { return bufferObject_; }

    // The path chosen for a new buffer from the settings and the driver: the
    // vendor paths when the hardware-buffer setting asks for them and the
    // driver has one, else buffer objects when either setting asks for
    // buffers and the driver has them, else compiled or plain arrays.
    static VertexPath ChoosePath(const GLExtensions& extensions, const VertexRangeBlock& range, bool compiledArrays,
                                 bool hardwareBuffers);

private:
    void UploadPending();

    int32_t usage_ = 0;
    int32_t path_ = 0;
    uint8_t* rangeNext_ = nullptr;
    uint8_t* rangeEnd_ = nullptr;
    const GLExtensions* extensions_ = nullptr;
    RenderState* owner_ = nullptr;
    int32_t objectBuffer_ = -1;
    int32_t changed_ = 0;
    int32_t vertexCount_ = 0;
    int32_t byteSize_ = 0;
    float* data_ = nullptr;
    bool ownsData_ = false;
    uint32_t bufferObject_ = 0;
    int32_t pendingCount_ = 0;  // leading vertices updated since the last upload
    int32_t offsets_[kAttribCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace varneth
