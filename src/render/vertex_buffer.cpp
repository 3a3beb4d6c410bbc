/*
 * Packs a mesh's per-vertex attribute arrays into one float block, laid out attribute after
 * attribute, and hands it to GL by whichever vertex path the driver supports: plain or compiled
 * client arrays, a slice of the owner's vertex-array-range block, an ATI object buffer or an ARB
 * buffer object. ChoosePath proposes a path, and the constructor demotes it again, lays out
 * offsets, copies the sources and creates the GL storage. Update rewrites the block in place and,
 * for buffer objects, records how many vertices still need uploading. Bind sends those vertices
 * and sets every array pointer, so it must come after Update and before drawing.
 */
#include "render/vertex_buffer.h"

#include "platform/gl_api.h"

#include <cstdint>
#include <cstring>

namespace varneth {

namespace {

// GL array of each attribute for the ATI object-buffer path (texture
// coordinates use the client-active unit).
constexpr GLenum kArrays[kAttribCount] = {GL_VERTEX_ARRAY,
                                          GL_COLOR_ARRAY,
                                          GL_SECONDARY_COLOR_ARRAY_EXT,
                                          GL_NORMAL_ARRAY,
                                          GL_VERTEX_WEIGHT_ARRAY_EXT,
                                          GL_FOG_COORDINATE_ARRAY_EXT,
                                          GL_TEXTURE_COORD_ARRAY,
                                          GL_TEXTURE_COORD_ARRAY,
                                          GL_TEXTURE_COORD_ARRAY,
                                          GL_TEXTURE_COORD_ARRAY};

} // namespace

// Preference runs object buffer, then array range, then ARB buffer object, then compiled or plain
// arrays. The buffer object is tried only when neither vendor path won and the caller asked for
// compiled arrays or hardware buffers. Example: compiledArrays true, hardwareBuffers false,
// bufferObjects present gives BufferObject.
VertexPath VertexBuffer::ChoosePath(const GLExtensions& extensions, const VertexRangeBlock& range, bool compiledArrays,
                                    bool hardwareBuffers)
{
    VertexPath path = compiledArrays ? VertexPath::Compiled : VertexPath::Plain;
    if (hardwareBuffers) {
        if (extensions.vertexArrayRange && extensions.vertexArrayRange2 && extensions.fences && range.start)
            path = VertexPath::ArrayRange;
        // Tested after the array-range check so that it overrides it.
        if (extensions.objectBuffers) path = VertexPath::ObjectBuffer;  // object buffers win
    }
    const bool vendorPath = path == VertexPath::ArrayRange || path == VertexPath::ObjectBuffer;
    if (!vendorPath && extensions.bufferObjects && (compiledArrays || hardwareBuffers)) path = VertexPath::BufferObject;
    return path;
}

VertexBuffer::VertexBuffer(RenderState* owner, const GLExtensions* extensions, int32_t usage, VertexPath path,
                           int32_t vertexCount, const VertexSources& sources)
    : usage_(usage), path_(static_cast<int32_t>(path)), extensions_(extensions), owner_(owner)
{
    // Only the free window of the range block is copied here; the constructor advances range->next
    // itself when it takes a slice.
    VertexRangeBlock* range = owner ? owner->RangeBlock() : nullptr;
    if (range) {
        rangeNext_ = range->next;
        rangeEnd_ = range->end;
    }
    // Demote paths the driver cannot serve.
    if (path == VertexPath::Compiled && !extensions->compiledArrays) path = VertexPath::Plain;
    // Without an owner or range block rangeNext_ stays null, so the array-range path is dropped.
    if (path == VertexPath::ArrayRange &&
        !(extensions->vertexArrayRange && extensions->vertexArrayRange2 && extensions->fences && rangeNext_))
        path = VertexPath::Plain;
    if (path == VertexPath::ObjectBuffer && !extensions->objectBuffers) path = VertexPath::Plain;
    if (path == VertexPath::BufferObject && !extensions->bufferObjects) path = VertexPath::Plain;

    vertexCount_ = vertexCount > 0 ? vertexCount : 0;
    int64_t words = 0;
    // Attributes are stacked in order, each taking vertexCount_ times its component count.
    // Example: 100 vertices with three-float positions and four-float colours gives position
    // offset 0, colour offset 300, 700 words and 2800 bytes. Missing sources get no offset here,
    // and later loops skip negative offsets.
    for (int a = 0; a < kAttribCount; ++a) {
        if (!sources.data[a]) continue;
        offsets_[a] = static_cast<int32_t>(words);
        words += static_cast<int64_t>(vertexCount_) * kComponents[a];
    }
    // Offsets and byteSize_ are 32-bit byte counts, so a larger block is refused. The buffer is
    // left empty: offsets are -1, the count is zero and data_ stays null.
    if (words * 4 > INT32_MAX) {
        path_ = static_cast<int32_t>(VertexPath::Plain);
        for (int32_t& o : offsets_) o = -1;
        vertexCount_ = 0;
        return;  // Ok() is false: nothing allocated
    }
    byteSize_ = static_cast<int32_t>(words * 4);

    if (path == VertexPath::ArrayRange) {
        // A buffer that does not fit into the range block takes plain arrays.
        if (rangeEnd_ - rangeNext_ < byteSize_) {
            path = VertexPath::Plain;
        } else {
            data_ = reinterpret_cast<float*>(rangeNext_);
            range->next = rangeNext_ + byteSize_;
        }
    }
    path_ = static_cast<int32_t>(path);
    if (path != VertexPath::ArrayRange) {
        // At least one zeroed float is allocated, so data_ is non-null even with no attributes;
        // Update relies on that.
        data_ = new float[words > 0 ? static_cast<size_t>(words) : 1]();
        ownsData_ = true;
    }
    // Flushes the range before the CPU writes into memory the GPU may be reading.
    if (path == VertexPath::ArrayRange && qgl.FlushVertexArrayRangeNV) qgl.FlushVertexArrayRangeNV();
    for (int a = 0; a < kAttribCount; ++a) {
        if (offsets_[a] < 0) continue;
        memcpy(data_ + offsets_[a], sources.data[a], static_cast<size_t>(vertexCount_) * kComponents[a] * sizeof(float));
    }
    // Object buffers are only made for usage 0 or 1. Otherwise objectBuffer_ is not set here, and
    // Bind uses client pointers into data_ when it is negative.
    if (path == VertexPath::ObjectBuffer && (usage == 0 || usage == 1) && qgl.NewObjectBufferATI)
        objectBuffer_ = static_cast<int32_t>(qgl.NewObjectBufferATI(byteSize_, data_, GL_STATIC_ATI));
    if (path == VertexPath::BufferObject) {
        GLuint name = 0;
        qgl.GenBuffersARB(1, &name);
        bufferObject_ = name;
        // Binding through the owner keeps its record of the bound array buffer in step with GL.
        if (owner_) owner_->BindArrayBuffer(name);
        else qgl.BindBufferARB(GL_ARRAY_BUFFER_ARB, name);
        // Usage 0 is uploaded as static data; any other usage as stream data.
        qgl.BufferDataARB(GL_ARRAY_BUFFER_ARB, byteSize_, data_, usage == 0 ? GL_STATIC_DRAW_ARB : GL_STREAM_DRAW_ARB);
    }
    changed_ = 1;
}

VertexBuffer::~VertexBuffer()
{
    if (ownsData_) delete[] data_;
    if (path_ == static_cast<int32_t>(VertexPath::ObjectBuffer) && objectBuffer_ >= 0 && qgl.FreeObjectBufferATI)
        qgl.FreeObjectBufferATI(static_cast<GLuint>(objectBuffer_));
    if (bufferObject_ != 0 && qgl.DeleteBuffersARB) {
        // The owner drops the name first, so its cached binding never refers to a deleted buffer.
        if (owner_) owner_->ForgetBuffer(bufferObject_);
        const GLuint name = bufferObject_;
        qgl.DeleteBuffersARB(1, &name);
    }
}

void VertexBuffer::Update(int32_t vertexCount, const VertexSources& sources)
{
    // Nothing to write into when construction refused the block.
    if (!data_) return;
    // The block was laid out for the creation count; never write past it.
    if (vertexCount < 0) vertexCount = 0;
    // Example: a buffer created with 100 vertices and updated with 150 copies only 100.
    if (vertexCount > vertexCount_) vertexCount = vertexCount_;
    if (path_ == static_cast<int32_t>(VertexPath::ArrayRange) && qgl.FlushVertexArrayRangeNV)
        qgl.FlushVertexArrayRangeNV();
    // Only usage 1 object buffers are patched per attribute. The others keep what was uploaded at
    // creation.
    bool updateObject = path_ == static_cast<int32_t>(VertexPath::ObjectBuffer) && usage_ == 1 && objectBuffer_ >= 0 &&
                        qgl.UpdateObjectBufferATI;
    for (int a = 0; a < kAttribCount; ++a) {
        if (!sources.data[a] || offsets_[a] < 0) continue;
        size_t bytes = static_cast<size_t>(vertexCount) * kComponents[a] * sizeof(float);
        memcpy(data_ + offsets_[a], sources.data[a], bytes);
        if (updateObject)
            qgl.UpdateObjectBufferATI(static_cast<GLuint>(objectBuffer_), static_cast<GLuint>(offsets_[a] * 4),
                                      static_cast<GLsizei>(bytes), data_ + offsets_[a], GL_PRESERVE_ATI);
    }
    // Keeps the largest count since the last Bind. Example: Update(40) then Update(60) leaves 60
    // pending.
    if (bufferObject_ != 0 && vertexCount > pendingCount_) pendingCount_ = vertexCount;
    changed_ = 1;
}

void VertexBuffer::UploadPending()
{
    if (pendingCount_ <= 0) return;
    // A partial update re-sends each attribute's first pendingCount_ vertices at its own offset.
    // Example: 60 of 100 vertices sends 60 × components floats per attribute.
    if (pendingCount_ >= vertexCount_) {
        // Fresh storage for the whole block: the driver need not wait for
        // draws still reading the old contents.
        qgl.BufferDataARB(GL_ARRAY_BUFFER_ARB, byteSize_, data_, usage_ == 0 ? GL_STATIC_DRAW_ARB : GL_STREAM_DRAW_ARB);
    } else {
        // Part of the block: the vertices past the update keep their contents.
        for (int a = 0; a < kAttribCount; ++a) {
            if (offsets_[a] < 0) continue;
            qgl.BufferSubDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLintptrARB>(offsets_[a]) * 4,
                                 static_cast<GLsizeiptrARB>(pendingCount_) * kComponents[a] * 4, data_ + offsets_[a]);
        }
    }
    pendingCount_ = 0;
}

void VertexBuffer::Bind()
{
    const GLExtensions& ext = *extensions_;
    VertexPath path = Path();
    // Compiled arrays are unlocked before the pointers change, then locked again over vertexCount_
    // at the end.
    if (path == VertexPath::Compiled && qgl.UnlockArraysEXT) qgl.UnlockArraysEXT();
    if (path == VertexPath::ArrayRange) qgl.EnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    bool objects = path == VertexPath::ObjectBuffer && objectBuffer_ >= 0 && qgl.ArrayObjectATI;
    // Array pointers are offsets into the bound buffer object, or client
    // addresses while none is bound.
    const bool buffered = path == VertexPath::BufferObject;
    // Binding 0 when not buffered makes the pointers below client addresses rather than offsets.
    const GLuint arrayBuffer = buffered ? bufferObject_ : 0;
    if (owner_) owner_->BindArrayBuffer(arrayBuffer);
    else if (ext.bufferObjects) qgl.BindBufferARB(GL_ARRAY_BUFFER_ARB, arrayBuffer);
    // Runs after the bind because BufferDataARB and BufferSubDataARB write to whatever
    // GL_ARRAY_BUFFER_ARB is bound.
    if (buffered) UploadPending();

    for (int a = 0; a < kAttribCount; ++a) {
        bool present = offsets_[a] >= 0;
        const float* pointer = nullptr;
        // With a buffer object bound, the pointer argument carries the byte offset into that
        // buffer.
        if (present && buffered) pointer = reinterpret_cast<const float*>(static_cast<uintptr_t>(offsets_[a]) * 4);
        else if (present) pointer = data_ + offsets_[a];
        GLuint byteOffset = present ? static_cast<GLuint>(offsets_[a] * 4) : 0;
        switch (a) {
        case kAttribSecondary:
            if (!ext.secondaryColour) continue;
            break;
        case kAttribWeight:
            if (!ext.vertexWeighting) continue;
            break;
        case kAttribFogCoord:
            if (!ext.fogCoord) continue;
            break;
        default:
            break;
        }
        if (a >= kAttribTexCoord0) {
            int unit = a - kAttribTexCoord0;
            // Units past 0 need multitexture, an owner and a unit the hardware has; unit 0 is
            // always set.
            if (unit > 0 && (!ext.multitexture || !owner_ || unit >= owner_->Caps().textureUnits)) continue;
            if (ext.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(a - kAttribTexCoord0));
        }
        // Every supported array is disabled first, so an array enabled by a previously bound
        // buffer does not stay on for an attribute this one lacks.
        if (a == kAttribWeight) qgl.Disable(GL_VERTEX_WEIGHTING_EXT);
        qgl.DisableClientState(kArrays[a]);
        if (!present) continue;
        if (objects) {
            qgl.ArrayObjectATI(kArrays[a], kComponents[a], GL_FLOAT, 0, static_cast<GLuint>(objectBuffer_), byteOffset);
        } else {
            switch (a) {
            case kAttribPosition: qgl.VertexPointer(3, GL_FLOAT, 0, pointer); break;
            case kAttribColour: qgl.ColorPointer(4, GL_FLOAT, 0, pointer); break;
            case kAttribSecondary: qgl.SecondaryColorPointerEXT(3, GL_FLOAT, 0, pointer); break;
            case kAttribNormal: qgl.NormalPointer(GL_FLOAT, 0, pointer); break;
            case kAttribWeight: qgl.VertexWeightPointerEXT(1, GL_FLOAT, 0, pointer); break;
            case kAttribFogCoord: qgl.FogCoordPointerEXT(GL_FLOAT, 0, pointer); break;
            default: qgl.TexCoordPointer(2, GL_FLOAT, 0, pointer); break;
            }
        }
        // Vertex weighting is switched on only when a weight array is actually supplied.
        if (a == kAttribWeight) qgl.Enable(GL_VERTEX_WEIGHTING_EXT);
        qgl.EnableClientState(kArrays[a]);
    }
    // Restores unit 0 as client-active for code that sets texture coordinates afterwards.
    if (ext.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    if (path == VertexPath::Compiled && qgl.LockArraysEXT) qgl.LockArraysEXT(0, vertexCount_);
    changed_ = 0;
}

} // namespace varneth
