#pragma once
// RenderState: the single path from the engine to OpenGL's pipeline state,
// one per GL context. It holds what the driver offers (GLCaps, GLExtensions)
// and caches every piece of pipeline state so that a request equal to the
// last one costs no GL call. Beside it, one per context and reached through
// it, stand the context's GPU resources (GpuResources: buffers, material
// passes, textures) and its view (RenderView: camera, viewport, projection,
// depth read-back); it owns both because they live and die with the context
// and every drawing part already holds the RenderState. The settings the
// drawing works with are handed in (RenderSettings) at creation and again
// whenever they may have changed.
// Lights, materials and cameras are plain parameter records owned by the
// object model (LightParams, MaterialParams, CameraParams); matrices are the
// twelve floats of a Matrix43 (rows 0-2, then translation), cached by address.
// Capacity: kMaxUnits texture units.

#include "render/gl_extensions.h"
#include "render/gpu_resources.h"
#include "render/render_settings.h"
#include "render/render_view.h"
#include "render/vertex_sources.h"

#include <cstdint>
#include <memory>

namespace varneth {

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

class RenderState {
public:
    static constexpr int kMaxUnits = GLCaps::kMaxUnits;

    RenderState(int width, int height, int stencilBits, const RenderSettings& settings = {});
    ~RenderState();
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    const GLCaps& Caps() const { return caps_; }
    const GLExtensions& Extensions() const { return extensions_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int StencilBits() const { return stencilBits_; }
    GpuResources& Resources() { return *resources_; }
    const GpuResources& Resources() const { return *resources_; }
    RenderView& View() { return *view_; }
    const RenderView& View() const { return *view_; }
    const RenderSettings& Settings() const { return settings_; }
    // New settings (the caller's, every frame or when they changed). What
    // the context did with them at creation (the vendors' vertex memory,
    // vertical sync) stays; resources made later follow the new ones.
    void SetSettings(const RenderSettings& settings) { settings_ = settings; }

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
    // Frames that are going away (count of them from first): a unit bound to
    // one binds afresh at its next request, whatever frame then has the address.
    void ForgetFrames(const TextureFrame* first, int count);

    // Model-view matrices. slot 0 = GL_MODELVIEW, 1 = GL_MODELVIEW1_EXT.
    void SetModelView(int slot, const float* matrix);
    // The frame's camera into the view, and the polygon mode (wireframe).
    void BeginFrame(const CameraParams* camera);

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
    uint32_t GenLists(int32_t count);
    void DeleteLists(uint32_t first, int32_t count);
    void NewList(uint32_t id);
    void EndList();
    void CallList(uint32_t id);

    bool SaveScreenshot(const char* path);
    VertexRangeBlock* RangeBlock() { return &range_; }
    // Whether the driver keeps vertex and index data in buffer objects.
    bool HasBufferObjects() const { return extensions_.bufferObjects != 0; }

    // The bound array and element buffer objects, cached (0: client memory).
    void BindArrayBuffer(uint32_t name);
    void BindElementBuffer(uint32_t name);
    // A buffer object is being deleted: GL unbinds it, so must the cache.
    void ForgetBuffer(uint32_t name);

private:
    void InitGL();
    void ApplyPlacement(int unit, const TexturePlacement* placement);
    void StoreFogColour(int32_t selector, uint32_t colour);
    void SetSeparateSpecular(bool separate);

    GLCaps caps_;
    GLExtensions extensions_;
    RenderSettings settings_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stencilBits_ = 0;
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
    std::unique_ptr<const LightParams*[]> lights_;
    const MaterialParams* material_ = nullptr;
    int32_t separateSpecular_ = -1;  // GL's colour control: -1 unknown, 0 single, 1 separate
    int32_t activeUnit_ = -1;
    const TextureFrame* unitTexture_[kMaxUnits] = {};
    const TexturePlacement* unitPlacement_[kMaxUnits] = {};
    int32_t unitTexGen_[kMaxUnits] = {};
    float unitMatrix_[kMaxUnits][12] = {};
    VertexRangeBlock range_;
    uint32_t arrayBuffer_ = 0;
    uint32_t elementBuffer_ = 0;
    std::unique_ptr<GpuResources> resources_;
    std::unique_ptr<RenderView> view_;
};

} // namespace varneth
