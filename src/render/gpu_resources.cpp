/*
 * Keeps one context's vertex buffers, index buffers and material passes in slot tables addressed
 * by typed handles, along with a list of cached textures and a use count per GL texture name. Each
 * Add checks its table's capacity, builds the object and moves ownership into the table, which
 * hands back the handle. Every Update, Select and Draw first looks the handle up and answers false
 * when no object is found. The current vertex buffer and current pass handles let selection skip
 * rebinding, so releasing either clears it first. A GL texture is deleted only when
 * ReleaseGLTexture drops its last count.
 */
#include "render/gpu_resources.h"

#include "platform/gl_api.h"
#include "render/index_buffer.h"
#include "render/material_params.h"
#include "render/material_pass.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/texture_frame.h"
#include "render/vertex_buffer.h"
#include "resources/services.h"

#include <algorithm>
#include <cstring>

namespace varneth {

GpuResources::GpuResources(RenderState* state)
    : state_(state), vertexBuffers_(kMaxVertexBuffers), indexBuffers_(kMaxIndexBuffers),
      materialPasses_(kMaxMaterialPasses)
{
    // Reserving the whole cap means AddCachedTexture never reallocates, since it refuses to grow
    // past kMaxTextures.
    textures_.reserve(kMaxTextures);
}

// The tables free what is still in them; textures belong to their owners,
// which leave the cache themselves.
GpuResources::~GpuResources() = default;

// ---------------------------------------------------------------------------
// Vertex buffers

VertexBufferHandle GpuResources::AddVertexBuffer(int32_t usage, int32_t vertexCount, const VertexSources& sources)
{
    // The capacity check comes before any GL work, so a full table never builds a buffer only to
    // drop it.
    if (vertexBuffers_.InUse() >= kMaxVertexBuffers) {
        LogText(LogLevel::Error, "txt_TooManyVertexBuffers", kMaxVertexBuffers);
        return {};
    }
    const RenderSettings& settings = state_->Settings();
    // The path is chosen per buffer from the driver's extensions, the range block and the two
    // vertex settings.
    const VertexPath path =
        VertexBuffer::ChoosePath(state_->Extensions(), *state_->RangeBlock(), settings.vertexBuffers, settings.vertexExtensions);
    auto buffer = std::make_unique<VertexBuffer>(state_, &state_->Extensions(), usage, path, vertexCount, sources);
    // A buffer that failed to set up is destroyed here by its unique_ptr, and the caller gets an
    // invalid handle; nothing is logged for this case.
    if (!buffer->Ok()) return {};
    return vertexBuffers_.Add(std::move(buffer));
}

void GpuResources::ReleaseVertexBuffer(VertexBufferHandle* handle)
{
    // The next selection binds afresh, whatever slot it names.
    if (*handle == currentVertexBuffer_) currentVertexBuffer_ = {};
    vertexBuffers_.Take(handle);
}

bool GpuResources::UpdateVertexBuffer(VertexBufferHandle handle, int32_t vertexCount, const VertexSources& sources)
{
    VertexBuffer* buffer = vertexBuffers_.Get(handle);
    if (!buffer) return false;
    buffer->Update(vertexCount, sources);
    return true;
}

bool GpuResources::SelectVertexBuffer(VertexBufferHandle handle)
{
    VertexBuffer* buffer = vertexBuffers_.Get(handle);
    if (!buffer) return false;
    // Rebinding is skipped only when this handle is already current and the buffer reports no
    // change; a changed buffer binds again even while current.
    if (handle == currentVertexBuffer_ && !buffer->Changed()) return true;
    currentVertexBuffer_ = handle;
    buffer->Bind();
    return true;
}

VertexBuffer* GpuResources::GetVertexBuffer(VertexBufferHandle handle) const
{
    return vertexBuffers_.Get(handle);
}

// ---------------------------------------------------------------------------
// Index buffers

IndexBufferHandle GpuResources::AddIndexBuffer(int32_t usage, int32_t capacity, int32_t vertexCount)
{
    // Without buffer objects the answer is an invalid handle, silently, and the table is left
    // untouched.
    if (!state_->HasBufferObjects()) return {};
    if (indexBuffers_.InUse() >= kMaxIndexBuffers) {
        // The caller draws from its own indices instead: nothing is lost but
        // speed, and a table that fills up is worth a line in the log.
        LogText(LogLevel::Yellow, "txt_TooManyIndexBuffers", kMaxIndexBuffers);
        return {};
    }
    auto buffer = std::make_unique<IndexBuffer>(state_, usage, capacity, vertexCount);
    if (!buffer->Ok()) return {};
    return indexBuffers_.Add(std::move(buffer));
}

void GpuResources::ReleaseIndexBuffer(IndexBufferHandle* handle)
{
    indexBuffers_.Take(handle);
}

bool GpuResources::UpdateIndexBuffer(IndexBufferHandle handle, const uint32_t* indices, int32_t count)
{
    IndexBuffer* buffer = indexBuffers_.Get(handle);
    if (!buffer) return false;
    buffer->Update(indices, count);
    return true;
}

IndexBuffer* GpuResources::GetIndexBuffer(IndexBufferHandle handle) const
{
    return indexBuffers_.Get(handle);
}

bool GpuResources::DrawIndexBuffer(IndexBufferHandle handle, int32_t first, int32_t count, bool strip)
{
    IndexBuffer* buffer = indexBuffers_.Get(handle);
    // With Count() 300, first 297 and count 3 draw the last three indices, while count 4 is
    // refused; a zero or negative count is refused too.
    if (!buffer || first < 0 || count <= 0 || first + count > buffer->Count()) return false;
    buffer->Bind();
    // The index pointer is a byte offset into the bound element buffer.
    const auto offset = static_cast<uintptr_t>(first) * static_cast<uintptr_t>(buffer->IndexBytes());
    // For example, first 6 with 4-byte indices gives a pointer of byte 24 into the element buffer.
    qgl.DrawElements(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, count, buffer->GLType(),
                     reinterpret_cast<const GLvoid*>(offset));
    return true;
}

// ---------------------------------------------------------------------------
// Material passes

MaterialPassHandle GpuResources::AddMaterialPass(const MaterialParams* material)
{
    if (materialPasses_.InUse() >= kMaxMaterialPasses) {
        LogText(LogLevel::Error, "txt_TooManyMaterialPasses", kMaxMaterialPasses);
        return {};
    }
    auto pass = std::make_unique<MaterialPass>(state_, &state_->Extensions());
    // The pass is stored whatever Build made of the material; unlike the buffers, there is no Ok
    // check here.
    pass->Build(material);
    return materialPasses_.Add(std::move(pass));
}

void GpuResources::ReleaseMaterialPass(MaterialPassHandle* handle)
{
    // An unknown handle is still reset to invalid, so releasing the same handle twice is harmless.
    if (!materialPasses_.Get(*handle)) {
        *handle = {};
        return;
    }
    // Releasing the current pass first forces the no-pass state, so the fragment programs it
    // enabled are switched off before it goes.
    if (*handle == currentPass_) SelectMaterialPass({}, nullptr, true);
    materialPasses_.Take(handle);
}

void GpuResources::SelectMaterialPass(MaterialPassHandle handle, const MaterialParams* material, bool force)
{
    MaterialPass* pass = materialPasses_.Get(handle);
    // Any handle that names no pass becomes the invalid handle, so it compares equal to an earlier
    // no-pass selection and is skipped like it.
    if (!pass) handle = {};
    // Because currentPass_ starts at {-2, 0}, the very first call applies even when it selects no
    // pass.
    if (handle == currentPass_ && !force) return;
    currentPass_ = handle;
    if (pass) {
        pass->Apply(material);
        return;
    }
    const GLExtensions& extensions = state_->Extensions();
    // Each disable is guarded by its flag, so a driver without that extension never receives its
    // enum.
    if (extensions.fragmentShader) qgl.Disable(GL_FRAGMENT_SHADER_ATI);
    if (extensions.registerCombiners) qgl.Disable(GL_REGISTER_COMBINERS_NV);
}

MaterialPass* GpuResources::GetMaterialPass(MaterialPassHandle handle) const
{
    return materialPasses_.Get(handle);
}

// ---------------------------------------------------------------------------
// Texture cache

Texture* GpuResources::FindCachedTexture(const char* name, int32_t kind, float strength, int* frameIndex) const
{
    // With sharing off or a null name, no lookup happens at all.
    if (!state_->Settings().textureSharing || !name) return nullptr;
    for (Texture* texture : textures_) {
        // Both kind and strength must match exactly; strength is compared as a float for equality.
        if (texture->Kind() != kind || texture->Strength() != strength) continue;
        for (int f = 0; f < texture->FrameCount(); ++f) {
            const TextureFrame* frame = texture->Frame(f);
            // Frames whose glName is negative are passed over, and names are compared over at most
            // kNameSize characters.
            if (frame->glName >= 0 && strncmp(frame->name, name, TextureFrame::kNameSize) == 0) {
                if (frameIndex) *frameIndex = f;
                return texture;
            }
        }
    }
    return nullptr;
}

int GpuResources::ReloadTextureFile(const char* fileName)
{
    // Only the textures that made GL textures from the file upload again;
    // every texture sharing them sees the new pixels through the same names.
    int reloaded = 0;
    for (Texture* texture : textures_)
        if (texture->ReloadFile(fileName)) ++reloaded;
    return reloaded;
}

bool GpuResources::AddCachedTexture(Texture* texture)
{
    // Adding a texture that is already listed answers true and leaves the list unchanged, so the
    // list never holds duplicates.
    if (std::find(textures_.begin(), textures_.end(), texture) != textures_.end()) return true;
    if (static_cast<int>(textures_.size()) >= kMaxTextures) {
        LogText(LogLevel::Error, "txt_TextureCacheFull", kMaxTextures);
        return false;
    }
    textures_.push_back(texture);
    return true;
}

void GpuResources::RemoveCachedTexture(Texture* texture)
{
    auto found = std::find(textures_.begin(), textures_.end(), texture);
    if (found == textures_.end()) return;
    *found = textures_.back();
    textures_.pop_back();
}

// ---------------------------------------------------------------------------
// Shared GL textures

void GpuResources::RetainGLTexture(uint32_t name)
{
    // operator[] creates a missing entry at 0 before the increment, so the first retain leaves a
    // count of 1.
    ++glTextureUsers_[name];
}

void GpuResources::ReleaseGLTexture(uint32_t name, const Texture* user, bool madeIt)
{
    auto found = glTextureUsers_.find(name);
    // A name that was never retained is ignored; it is neither counted down nor deleted.
    if (found == glTextureUsers_.end()) return;
    // For example, a count of 2 drops to 1 here and the GL texture stays alive.
    if (--found->second > 0) {
        // Someone else still draws with it: when its maker goes, the first
        // other user in the cache takes over reloading it.
        if (!madeIt) return;
        // The first texture other than the leaving user whose AdoptGLTexture accepts takes over;
        // if none accepts, the name stays counted with no maker.
        for (Texture* texture : textures_)
            if (texture != user && texture->AdoptGLTexture(name)) break;
        return;
    }
    // The last user is gone: the count entry is erased first, then the GL texture is deleted when
    // the DeleteTextures entry point is present.
    glTextureUsers_.erase(found);
    const GLuint glName = name;
    if (qgl.DeleteTextures) qgl.DeleteTextures(1, &glName);
}

int GpuResources::GLTextureUsers(uint32_t name) const
{
    auto found = glTextureUsers_.find(name);
    return found == glTextureUsers_.end() ? 0 : found->second;
}

} // namespace varneth
