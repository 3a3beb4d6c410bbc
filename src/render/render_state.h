#pragma once
// RenderState: the single path from the engine to OpenGL, one per GL context.
// It holds what the driver offers (GLCaps, GLExtensions), caches every piece
// of pipeline state so that a request equal to the last one costs no GL call,
// and owns the texture cache, the vertex buffers and the material passes.
// Lights, materials and cameras are plain parameter records owned by the
// object model (LightParams, MaterialParams, CameraParams); matrices are the
// twelve floats of a Matrix43 (rows 0-2, then translation), cached by address.
// Capacities: kMaxTextures cached textures, kMaxVertexBuffers vertex buffers,
// kMaxIndexBuffers index buffers, kMaxMaterialPasses material passes,
// kMaxUnits texture units.

#include "math/view_bounds.h"
#include "render/gl_extensions.h"

#include <cstdint>

namespace varneth {

class Texture;
class VertexBuffer;
class IndexBuffer;
class MaterialPass;
struct TextureFrame;
struct TexturePlacement;
struct LightParams;
struct MaterialParams;
struct CameraParams;

enum class DepthMode : int32_t { Off = 1, Less, LessEqual, Equal, GreaterEqual, Greater };
enum class SwitchMode : int32_t { Off = 1, On };
enum class CullMode : int32_t { Off = 1, Back, Front };
enum class BlendMode : int32_t { Opaque = 1, AlphaTest, AlphaBlend, Additive, Multiply };
enum class StencilFunc : int32_t { Always = 1, Equal, NotEqual, Greater, Less };
enum class StencilOp : int32_t { Zero = 0, Keep, Replace, Incr, Decr };
enum class FogMode : int32_t { Off = 1, Depth, Coordinate };
enum class TexGenMode : int32_t { None = 0, SphereMap, ReflectionMap };

// The number a mode is stored as in records and files (materials' blend
// mode, geometries' cull mode).
constexpr int32_t ModeCode(BlendMode mode) { return static_cast<int32_t>(mode); }
constexpr int32_t ModeCode(CullMode mode) { return static_cast<int32_t>(mode); }

// The ten per-vertex attributes of a vertex buffer, in block order.
enum VertexAttribute : int32_t {
    kAttribPosition = 0,  // 3 floats
    kAttribColour,        // 4 floats
    kAttribSecondary,     // 3 floats
    kAttribNormal,        // 3 floats
    kAttribWeight,        // 1 float
    kAttribFogCoord,      // 1 float
    kAttribTexCoord0,     // 2 floats each
    kAttribTexCoord1,
    kAttribTexCoord2,
    kAttribTexCoord3,
    kAttribCount
};

// Sources of one fill or update: one pointer per attribute, null = absent.
struct VertexSources {
    const float* data[kAttribCount] = {};
};

class RenderState {
public:
    static constexpr int kMaxTextures = 1024;
    static constexpr int kMaxVertexBuffers = 1024;
    static constexpr int kMaxIndexBuffers = 1024;
    static constexpr int kMaxMaterialPasses = 256;
    static constexpr int kMaxUnits = GLCaps::kMaxUnits;
    static constexpr float kFarPlane = 10000.0f;  // projection far plane, whatever the camera says

    RenderState(int width, int height, int stencilBits);
    ~RenderState();
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    const GLCaps& Caps() const { return caps_; }
    const GLExtensions& Extensions() const { return extensions_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int StencilBits() const { return stencilBits_; }
    float Aspect() const { return aspect_; }

    // Pipeline state
    void SetDepth(DepthMode mode);
    void SetDepthWrite(SwitchMode mode);
    void SetColourWrite(SwitchMode mode);
    void SetCull(CullMode mode);
    void SetBlend(BlendMode mode);
    void SetStencilTest(SwitchMode mode);
    void SetRenderStates(DepthMode depth, SwitchMode depthWrite, SwitchMode colourWrite, CullMode cull, BlendMode blend);
    void SetLighting(SwitchMode mode);
    void SetStencilFunc(StencilFunc function, int32_t reference, uint32_t mask);
    void SetStencilOp(StencilOp fail, StencilOp depthFail, StencilOp pass);
    void SetPNTriangles(int32_t level);
    CullMode GetCull() const { return static_cast<CullMode>(cull_); }
    BlendMode GetBlend() const { return static_cast<BlendMode>(blend_); }

    // Fog. Colours are packed 0xAARRGGBB.
    void SetFog(FogMode mode, float start, float end, uint32_t colour);
    void SetFogMode(FogMode mode);
    void SetFogRange(float start, float end);
    void SetFogColour(uint32_t colour);
    void SetSecondFogColour(uint32_t colour);
    // selector 0/1: fog colour 0/1, 2: black (additive drawing), other: opaque black.
    void SelectFogColour(int32_t selector, int32_t force);

    // Lights and material
    void EnableLight(const LightParams* light);
    void DisableLight(const LightParams* light);
    void DisableAllLights();
    void SetGlobalAmbient(const LightParams* light);
    void SetMaterial(const MaterialParams* material, float alphaScale);
    const float* GlobalAmbient() const { return globalAmbient_; }
    const LightParams* LightInSlot(int slot) const;

    // Textures (per unit; units beyond the driver's count are ignored)
    void SetTexture(int unit, const TexturePlacement* placement, const TextureFrame* frame);
    void SelectUnit(int unit);
    void SetTextureMatrix(int unit, const float* matrix);
    void SetTexGen(int unit, TexGenMode mode);
    const TextureFrame* BoundTexture(int unit) const;
    // Forget the active unit (after code that changed it behind the cache).
    void InvalidateActiveUnit() { activeUnit_ = -1; }
    // A texture was bound behind the cache (uploads, copies): the next
    // request on the active unit (every unit when it is unknown) goes to GL.
    void ForgetUnitTexture();

    // Matrices, camera, viewport. slot 0 = GL_MODELVIEW, 1 = GL_MODELVIEW1_EXT.
    void SetModelView(int slot, const float* matrix);
    void SetCamera(const CameraParams* camera);
    // rect: left, bottom, right, top as fractions of the window (not owned).
    void SetViewport(const float* rect);
    void SetClipRange(float nearDistance, float farDistance);
    void BeginFrame(const CameraParams* camera);
    void GetProjectionScales(float* scaleX, float* scaleY) const;
    const ViewBounds& GetViewBounds() const { return viewBounds_; }
    void ProjectPoint(const float* p, float* x, float* y) const;
    // Sends the projection and viewport again (after a render target changed them).
    void UpdateProjection();

    // Clears and frame operations
    void ClearColour(uint32_t packed);
    void ClearDepth();
    void ClearStencil(int32_t value);
    void SetColour(const float* rgba);
    void Finish();

    // Draw calls (uncached)
    void DrawTriangles(const uint32_t* indices, int32_t count);
    void DrawStrip(const uint32_t* indices, int32_t count);
    void DrawStripArrays(int32_t count, int32_t first);
    void DrawLine(const float* p0, const float* p1);
    void DrawAxes(float radius);
    uint32_t GenLists(int32_t count);
    void DeleteLists(uint32_t first, int32_t count);
    void NewList(uint32_t id);
    void EndList();
    void CallList(uint32_t id);

    // Read-back
    void SnapshotDepth(int32_t enable);
    int32_t IsPointVisible(const float* p);
    bool SaveScreenshot(const char* path);

    // Vertex buffers; index -1 on failure (table full).
    int32_t AddVertexBuffer(int32_t usage, int32_t vertexCount, const VertexSources& sources);
    // Frees a buffer; the slot serves the next AddVertexBuffer.
    void ReleaseVertexBuffer(int32_t index);
    void UpdateVertexBuffer(int32_t index, int32_t vertexCount, const VertexSources& sources);
    void SelectVertexBuffer(int32_t index);
    VertexBuffer* GetVertexBuffer(int32_t index) const;
    int32_t VertexBufferCount() const { return vertexBufferCount_; }
    VertexRangeBlock* RangeBlock() { return &range_; }
    // Whether the driver keeps vertex and index data in buffer objects.
    bool HasBufferObjects() const { return extensions_.bufferObjects != 0; }

    // Index buffers (element buffers on the GPU side) of capacity indices
    // into vertexCount vertices, empty until updated; -1 when the driver has
    // no buffer objects or the table is full, and the caller keeps drawing
    // from its own index arrays. usage: 0 static, 1 dynamic.
    int32_t AddIndexBuffer(int32_t usage, int32_t capacity, int32_t vertexCount);
    void UpdateIndexBuffer(int32_t index, const uint32_t* indices, int32_t count);
    IndexBuffer* GetIndexBuffer(int32_t index) const;
    // Draws count indices of an index buffer from index first on, as
    // independent triangles or as one strip.
    void DrawIndexBuffer(int32_t index, int32_t first, int32_t count, bool strip);

    // The bound array and element buffer objects, cached (0: client memory).
    void BindArrayBuffer(uint32_t name);
    void BindElementBuffer(uint32_t name);
    // A buffer object is being deleted: GL unbinds it, so must the cache.
    void ForgetBuffer(uint32_t name);

    // Material passes; index -1 on failure (table full).
    int32_t AddMaterialPass(const MaterialParams* material);
    // Frees a pass (an object that is reloaded gives its passes back); the
    // slot serves the next AddMaterialPass.
    void ReleaseMaterialPass(int32_t index);
    void SelectMaterialPass(int32_t index, const MaterialParams* material, int32_t force);
    MaterialPass* GetMaterialPass(int32_t index) const;
    int32_t CurrentMaterialPass() const { return currentPass_; }

    // Texture cache. Find answers null while texture sharing is off.
    Texture* FindCachedTexture(const char* name, int32_t kind, float strength) const;
    // Finds the cached frame with that name (and its index in its texture).
    Texture* FindCachedTexture(const char* name, int32_t kind, float strength, int* frameIndex) const;
    bool AddCachedTexture(Texture* texture);
    void RemoveCachedTexture(Texture* texture);
    int32_t CachedTextureCount() const { return textureCount_; }
    // Decodes the image file again into every GL texture made from it
    // (live reload); returns how many textures took it.
    int ReloadTextureFile(const char* fileName);

private:
    void InitGL();
    void ApplyPlacement(int unit, const TexturePlacement* placement);
    void StoreFogColour(int32_t selector, uint32_t colour);
    void SetSeparateSpecular(bool separate);

    GLCaps caps_;
    GLExtensions extensions_;
    ViewBounds viewBounds_;
    int32_t depthSnapshotValid_ = 0;
    float* depthSnapshot_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stencilBits_ = 0;
    float aspect_ = 1.0f;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    const float* viewport_ = nullptr;
    const CameraParams* camera_ = nullptr;
    float clipNear_ = -1.0f;
    float clipFar_ = -1.0f;
    int32_t fogMode_ = 0;
    float fogStart_ = -1.0f;
    float fogEnd_ = -1.0f;
    uint32_t fogColour_[2] = {0, 0};
    int32_t fogSelector_ = 0;
    int32_t lastFogSelector_ = 0;
    int32_t lighting_ = 0;
    int32_t depth_ = 0;
    int32_t depthWrite_ = 0;
    int32_t colourWrite_ = 0;
    int32_t cull_ = 0;
    int32_t blend_ = 0;
    int32_t pnLevel_ = -1;
    int32_t stencilTest_ = 0;
    int32_t stencilFunc_ = 0;
    int32_t stencilFail_ = 0;
    int32_t stencilDepthFail_ = 0;
    int32_t stencilPass_ = 0;
    int32_t stencilRef_ = -1;
    uint32_t stencilMask_ = 0xFFFFFFFFu;
    const float* modelView_[2] = {};
    float globalAmbient_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const LightParams** lights_ = nullptr;
    const MaterialParams* material_ = nullptr;
    int32_t separateSpecular_ = -1;  // GL's colour control: -1 unknown, 0 single, 1 separate
    int32_t currentVertexBuffer_ = -1;
    int32_t currentPass_ = -2;
    int32_t activeUnit_ = -1;
    const TextureFrame* unitTexture_[kMaxUnits] = {};
    const TexturePlacement* unitPlacement_[kMaxUnits] = {};
    int32_t unitTexGen_[kMaxUnits] = {};
    float unitMatrix_[kMaxUnits][12] = {};
    VertexRangeBlock range_;
    int32_t textureCount_ = 0;
    Texture** textures_ = nullptr;
    int32_t vertexBufferCount_ = 0;
    VertexBuffer** vertexBuffers_ = nullptr;
    int32_t indexBufferCount_ = 0;
    IndexBuffer** indexBuffers_ = nullptr;
    uint32_t arrayBuffer_ = 0;
    uint32_t elementBuffer_ = 0;
    int32_t passCount_ = 0;
    MaterialPass** passes_ = nullptr;
};

} // namespace varneth
