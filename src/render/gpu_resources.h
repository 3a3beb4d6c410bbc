#pragma once
// GpuResources: the GPU resources of one GL context in tables, named by
// typed handles: vertex buffers, index buffers, material passes, and the
// texture cache with the use count of every GL texture. Every create has a
// release, and the one who created a resource releases it (a geometry its
// buffers, a shadow volume its buffer pairs, a material its pass, a texture
// its GL textures): the tables' use stays flat however often objects are
// loaded again. A use of an invalid or released handle does nothing and
// answers false, so a caller never counts as drawn what was not.
// Given: the context's RenderState (not owned), through which buffers bind.
// Capacities: kMaxVertexBuffers, kMaxIndexBuffers, kMaxMaterialPasses,
// kMaxTextures cached textures.

#include "render/resource_handle.h"
#include "render/slot_table.h"
#include "render/vertex_sources.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace varneth {

class RenderState;
class Texture;
struct MaterialParams;

class GpuResources {
public:
    static constexpr int kMaxTextures = 1024;
    static constexpr int kMaxVertexBuffers = 1024;
    static constexpr int kMaxIndexBuffers = 1024;
    static constexpr int kMaxMaterialPasses = 256;

    explicit GpuResources(RenderState* state);
    ~GpuResources();
    GpuResources(const GpuResources&) = delete;
    GpuResources& operator=(const GpuResources&) = delete;

    // Vertex buffers; an invalid handle when the table is full (logged) or
    // the buffer could not be made. usage: 0 static, 1 dynamic.
    [[nodiscard]] VertexBufferHandle AddVertexBuffer(int32_t usage, int32_t vertexCount, const VertexSources& sources);
    // Frees the buffer and makes the handle invalid; the slot serves the next Add.
    void ReleaseVertexBuffer(VertexBufferHandle* handle);
    bool UpdateVertexBuffer(VertexBufferHandle handle, int32_t vertexCount, const VertexSources& sources);
    // Sets up the buffer's arrays for drawing; false (nothing set up) for an
    // invalid handle.
    bool SelectVertexBuffer(VertexBufferHandle handle);
    VertexBuffer* GetVertexBuffer(VertexBufferHandle handle) const;
    int VertexBuffersInUse() const { return vertexBuffers_.InUse(); }

    // Index buffers (element buffers on the GPU side) of capacity indices
    // into vertexCount vertices, empty until updated. An invalid handle when
    // the driver has no buffer objects or the table is full: the caller
    // keeps drawing from its own index arrays. usage: 0 static, 1 dynamic.
    [[nodiscard]] IndexBufferHandle AddIndexBuffer(int32_t usage, int32_t capacity, int32_t vertexCount);
    void ReleaseIndexBuffer(IndexBufferHandle* handle);
    bool UpdateIndexBuffer(IndexBufferHandle handle, const uint32_t* indices, int32_t count);
    IndexBuffer* GetIndexBuffer(IndexBufferHandle handle) const;
    // Draws count indices from index first on, as independent triangles or
    // one strip; false when nothing was drawn (invalid handle or range).
    bool DrawIndexBuffer(IndexBufferHandle handle, int32_t first, int32_t count, bool strip);
    int IndexBuffersInUse() const { return indexBuffers_.InUse(); }

    // Material passes; an invalid handle when the table is full (logged).
    [[nodiscard]] MaterialPassHandle AddMaterialPass(const MaterialParams* material);
    void ReleaseMaterialPass(MaterialPassHandle* handle);
    // Makes the pass current and applies it (an invalid handle: no pass,
    // the fixed pipeline). Skipped when it is current already and not forced.
    void SelectMaterialPass(MaterialPassHandle handle, const MaterialParams* material, bool force);
    MaterialPass* GetMaterialPass(MaterialPassHandle handle) const;
    MaterialPass* CurrentPass() const { return materialPasses_.Get(currentPass_); }
    MaterialPassHandle CurrentMaterialPass() const { return currentPass_; }
    int MaterialPassesInUse() const { return materialPasses_.InUse(); }

    // The texture cache: every texture holding GL textures, found by the
    // name of the image a frame was made from. Find answers null while
    // texture sharing is off.
    Texture* FindCachedTexture(const char* name, int32_t kind, float strength, int* frameIndex = nullptr) const;
    bool AddCachedTexture(Texture* texture);
    void RemoveCachedTexture(Texture* texture);
    int CachedTextureCount() const { return static_cast<int>(textures_.size()); }
    // Decodes the image file again into every GL texture made from it
    // (live reload); returns how many textures took it.
    int ReloadTextureFile(const char* fileName);

    // GL textures are shared between textures made from the same file: each
    // user holds one count, and the last one to let go deletes it. A user
    // that made the GL texture and goes while others still use it hands the
    // reloading of its file to one of them.
    void RetainGLTexture(uint32_t name);
    // madeIt: the user made the GL texture (and reloads it from its file).
    void ReleaseGLTexture(uint32_t name, const Texture* user, bool madeIt);
    int GLTexturesInUse() const { return static_cast<int>(glTextureUsers_.size()); }
    int GLTextureUsers(uint32_t name) const;

private:
    RenderState* state_ = nullptr;
    SlotTable<VertexBuffer> vertexBuffers_;
    SlotTable<IndexBuffer> indexBuffers_;
    SlotTable<MaterialPass> materialPasses_;
    VertexBufferHandle currentVertexBuffer_;
    MaterialPassHandle currentPass_{-2, 0};  // neither a pass nor "no pass": the first selection applies
    std::vector<Texture*> textures_;
    std::unordered_map<uint32_t, int32_t> glTextureUsers_;
};

} // namespace varneth
