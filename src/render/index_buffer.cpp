/*
 * Wraps a GL element buffer: the constructor fixes width and capacity and names the buffer, Update
 * narrows indices into a side array when needed and re-specifies the whole storage, and the
 * destructor tells the owner before deleting the name.
 */
#include "render/index_buffer.h"

#include "platform/gl_api.h"
#include "render/render_state.h"

#include <cstddef>

namespace varneth {

namespace {

// 65536 vertices still fit, since their indices run 0 to 65535; one more vertex makes the buffer
// 32-bit.
constexpr int32_t kNarrowVertexLimit = 65536;

} // namespace

IndexBuffer::IndexBuffer(RenderState* owner, int32_t usage, int32_t capacity, int32_t vertexCount)
    : owner_(owner), usage_(usage), capacity_(capacity > 0 ? capacity : 0), wide_(vertexCount > kNarrowVertexLimit)
{
    if (!qgl.GenBuffersARB || !qgl.BindBufferARB || !qgl.BufferDataARB) return;
    // At least one entry, so the array exists even at capacity 0.
    if (!wide_) narrow_ = std::make_unique<uint16_t[]>(capacity_ > 0 ? static_cast<size_t>(capacity_) : 1);
    GLuint name = 0;
    qgl.GenBuffersARB(1, &name);
    name_ = name;
}

IndexBuffer::~IndexBuffer()
{
    if (name_ != 0 && qgl.DeleteBuffersARB) {
        if (owner_) owner_->ForgetBuffer(name_);
        const GLuint name = name_;
        qgl.DeleteBuffersARB(1, &name);
    }
}

uint32_t IndexBuffer::GLType() const
{
    return wide_ ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
}

void IndexBuffer::Update(const uint32_t* indices, int32_t count)
{
    if (name_ == 0) return;
    if (count < 0 || !indices) count = 0;
    // For example, capacity 100 and count 150 upload 100 indices, which is 200 bytes when narrow.
    if (count > capacity_) count = capacity_;
    count_ = count;
    const void* data = indices;
    if (!wide_) {
        for (int32_t i = 0; i < count; ++i) narrow_[i] = static_cast<uint16_t>(indices[i]);
        data = narrow_.get();
    }
    Bind();
    qgl.BufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(count) * IndexBytes(), data,
                      usage_ == 0 ? GL_STATIC_DRAW_ARB : GL_STREAM_DRAW_ARB);
}

void IndexBuffer::Bind()
{
    if (owner_) owner_->BindElementBuffer(name_);
    else qgl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name_);
}

} // namespace varneth
