/*
 * Turns the engine's rendering requests into OpenGL calls through qgl, keeping a cached copy of
 * every piece of pipeline state so that a request equal to the cached value makes no GL call. The
 * constructor detects the driver's extensions, then InitGL sets fixed defaults and pushes each
 * cached state through its own setter to bring cache and GL into line. Fog keeps two stored
 * colours plus a black selector that additive and multiplied blending switch to. Textures are
 * cached per unit by frame address, with a stale sentinel for bindings made behind the cache.
 * Model-view matrices are cached by address and texture matrices by value.
 */
#include "render/render_state.h"

#include "platform/gl_api.h"
#include "render/gpu_resources.h"
#include "render/light_params.h"
#include "render/material_params.h"
#include "render/material_pass.h"
#include "render/render_view.h"
#include "render/screenshot.h"
#include "render/texture_frame.h"
#include "render/texture_placement.h"

#include <cmath>
#include <cstring>

namespace varneth {

namespace {

// The address cached for a model-view slot before anything was loaded: no
// caller's matrix and not null, so the first request always loads.
const float kNeverLoaded[12] = {};

// A Matrix43 with identity rows and zero translation; it equals GL's default texture matrix, so
// resetting a unit that was never changed makes no GL call.
const float kIdentity43[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

void SetCap(GLenum cap, bool on)
{
    if (on) qgl.Enable(cap);
    else qgl.Disable(cap);
}

// Indexed by the StencilFunc value (Always is 1), so entry 0 is never chosen and only pads the
// table.
constexpr GLenum kStencilFuncs[] = {GL_ALWAYS, GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_GREATER, GL_LESS};
// Indexed by the StencilOp value, which starts at Zero = 0.
constexpr GLenum kStencilOps[] = {GL_ZERO, GL_KEEP, GL_REPLACE, GL_INCR, GL_DECR};

GLenum StencilOpEnum(StencilOp op)
{
    int i = static_cast<int>(op);
    // A code outside the five ops becomes GL_KEEP rather than reading past the table.
    return (i >= 0 && i < 5) ? kStencilOps[i] : GL_KEEP;
}

} // namespace

RenderState::RenderState(int width, int height, int stencilBits, const RenderSettings& settings)
    : settings_(settings), width_(width), height_(height), stencilBits_(stencilBits)
{
    // With the sentinel cached, the SetModelView(…, nullptr) calls at the end of the constructor
    // pass the address check and load the axis flip into GL.
    modelView_[0] = kNeverLoaded;
    modelView_[1] = kNeverLoaded;
    // Made before InitGL and SetGlobalAmbient, which ask it for the current material pass.
    resources_ = std::make_unique<GpuResources>(this);
    view_ = std::make_unique<RenderView>(this, width, height);
    // Fills caps_, extensions_ and range_, which InitGL reads, so it must come first.
    DetectExtensions(&caps_, &extensions_, &range_, settings_.vertexExtensions);
    InitGL();
    // Null placement, no texture generation and the identity matrix match a fresh context, so
    // later requests for those defaults make no GL call.
    for (int unit = 0; unit < kMaxUnits; ++unit) {
        unitPlacement_[unit] = nullptr;
        unitTexGen_[unit] = 0;
        unitTexture_[unit] = nullptr;
        memcpy(unitMatrix_[unit], kIdentity43, sizeof kIdentity43);
    }
    // Runs after InitGL has sized lights_, which DisableAllLights walks.
    SetGlobalAmbient(nullptr);
    DisableAllLights();
    SetModelView(0, nullptr);
    SetModelView(1, nullptr);
}

RenderState::~RenderState()
{
    // The buffers go before the memory some of them live in.
    resources_.reset();
    view_.reset();
    // The vertex memory is freed only when a block was obtained and the driver's free entry point
    // is loaded.
    if (range_.start && qgl.FreeMemoryNV) qgl.FreeMemoryNV(range_.start);
}

void RenderState::InitGL()
{
    qgl.Disable(GL_LIGHTING);
    qgl.Disable(GL_COLOR_MATERIAL);
    qgl.Enable(GL_DITHER);
    qgl.Enable(GL_NORMALIZE);
    qgl.AlphaFunc(GL_GEQUAL, 0.5f);
    qgl.Fogf(GL_FOG_DENSITY, 1.0f);
    qgl.Fogf(GL_FOG_MODE, static_cast<GLfloat>(GL_LINEAR));
    const GLfloat ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    qgl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    qgl.LightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    SetSeparateSpecular(true);
    // A zero or negative light count leaves caps_.lights at 0, so every loop over light slots does
    // nothing. The array still gets one entry so the allocation is never empty. Its slots start
    // null because make_unique value-initializes them.
    GLint lights = 0;
    qgl.GetIntegerv(GL_MAX_LIGHTS, &lights);
    caps_.lights = lights > 0 ? lights : 0;
    lights_ = std::make_unique<const LightParams*[]>(static_cast<size_t>(caps_.lights > 0 ? caps_.lights : 1));
    // Without multitexture no client unit is selected, so each pass of the loop disables the
    // arrays of the same unit.
    for (int unit = 0; unit < caps_.textureUnits; ++unit) {
        if (extensions_.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
        qgl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Leaves client unit 0 active for the vertex-array code that follows.
    if (extensions_.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    qgl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &caps_.maxTextureSize);
    if (extensions_.cubeMap) qgl.GetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &caps_.maxCubeMapSize);
    // Vertical sync is applied only here; later SetSettings calls do not apply it again.
    if (extensions_.swapControl && extensions_.swapInterval) extensions_.swapInterval(settings_.vsync ? 1 : 0);
    qgl.Disable(GL_LINE_STIPPLE);
    qgl.Disable(GL_LINE_SMOOTH);
    qgl.LineWidth(1.0f);
    qgl.Hint(GL_FOG_HINT, GL_NICEST);
    if (extensions_.bufferObjects) {
        // The binding cache starts from client memory.
        qgl.BindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        qgl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    LogGLInfo(caps_, extensions_);
    // Every cached mode starts at 0, which no DepthMode, SwitchMode, CullMode or BlendMode value
    // equals. Each of these calls therefore reaches GL and leaves cache and driver in agreement.
    SetDepth(DepthMode::LessEqual);
    SetDepthWrite(SwitchMode::On);
    SetColourWrite(SwitchMode::On);
    SetCull(CullMode::Back);
    SetBlend(BlendMode::Opaque);
    SetStencilTest(SwitchMode::Off);
}

// ---------------------------------------------------------------------------
// Pipeline state

void RenderState::SetDepth(DepthMode mode)
{
    // The mode's integer value indexes kFuncs: Less 2, LessEqual 3, Equal 4, GreaterEqual 5,
    // Greater 6. Entries 0 and 1 are never read, because Off (1) only disables the test.
    int32_t m = static_cast<int32_t>(mode);
    if (m == depth_) return;
    static constexpr GLenum kFuncs[] = {GL_LESS, GL_LESS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER};
    if (mode == DepthMode::Off) {
        qgl.Disable(GL_DEPTH_TEST);
    } else if (m >= 2 && m <= 6) {
        qgl.Enable(GL_DEPTH_TEST);
        qgl.DepthFunc(kFuncs[m]);
    }
    depth_ = m;
}

void RenderState::SetDepthWrite(SwitchMode mode)
{
    int32_t m = static_cast<int32_t>(mode);
    if (m == depthWrite_) return;
    qgl.DepthMask(mode == SwitchMode::On ? GL_TRUE : GL_FALSE);
    depthWrite_ = m;
}

void RenderState::SetColourWrite(SwitchMode mode)
{
    int32_t m = static_cast<int32_t>(mode);
    if (m == colourWrite_) return;
    GLboolean on = mode == SwitchMode::On ? GL_TRUE : GL_FALSE;
    // The mask covers alpha as well, so turning colour writes off also stops ClearColour from
    // changing the colour buffer.
    qgl.ColorMask(on, on, on, on);
    colourWrite_ = m;
}

void RenderState::SetCull(CullMode mode)
{
    int32_t m = static_cast<int32_t>(mode);
    if (m == cull_) return;
    if (mode == CullMode::Off) {
        qgl.Disable(GL_CULL_FACE);
    } else {
        qgl.Enable(GL_CULL_FACE);
        // Every mode other than Off and Front culls back faces.
        qgl.CullFace(mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    cull_ = m;
}

void RenderState::SetBlend(BlendMode mode)
{
    int32_t m = static_cast<int32_t>(mode);
    if (m == blend_) return;
    switch (mode) {
    case BlendMode::Opaque:
        qgl.Disable(GL_ALPHA_TEST);
        qgl.Disable(GL_BLEND);
        break;
    case BlendMode::AlphaTest:
        qgl.Enable(GL_ALPHA_TEST);
        qgl.Disable(GL_BLEND);
        break;
    case BlendMode::AlphaBlend:
        qgl.Disable(GL_ALPHA_TEST);
        qgl.Enable(GL_BLEND);
        qgl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Additive:
        qgl.Disable(GL_ALPHA_TEST);
        qgl.Enable(GL_BLEND);
        qgl.BlendFunc(GL_ONE, GL_ONE);
        break;
    case BlendMode::Multiply:
        qgl.Disable(GL_ALPHA_TEST);
        qgl.Enable(GL_BLEND);
        qgl.BlendFunc(GL_DST_COLOR, GL_ZERO);
        break;
    }
    blend_ = m;
    // Fog must not brighten additive or darken multiplied layers: their fog
    // colour is black, and the scene's colour comes back afterwards.
    if (mode == BlendMode::Additive || mode == BlendMode::Multiply) SelectFogColour(2, 0);
    else SelectFogColour(lastFogSelector_, 1);
}

void RenderState::SetStencilTest(SwitchMode mode)
{
    int32_t m = static_cast<int32_t>(mode);
    if (m == stencilTest_) return;
    SetCap(GL_STENCIL_TEST, mode == SwitchMode::On);
    stencilTest_ = m;
}

void RenderState::SetRenderStates(DepthMode depth, SwitchMode depthWrite, SwitchMode colourWrite, CullMode cull,
                                  BlendMode blend)
{
    // Wireframe overrides all five states, so lines are depth-tested, written and never culled or
    // blended.
    if (settings_.wireframe) {
        depth = DepthMode::LessEqual;
        depthWrite = SwitchMode::On;
        colourWrite = SwitchMode::On;
        cull = CullMode::Off;
        blend = BlendMode::Opaque;
    }
    SetDepth(depth);
    SetDepthWrite(depthWrite);
    SetColourWrite(colourWrite);
    SetCull(cull);
    SetBlend(blend);
}

void RenderState::SetLighting(SwitchMode mode)
{
    // The override comes before the cache check, so a cached On is switched off as soon as
    // wireframe is set.
    if (settings_.wireframe) mode = SwitchMode::Off;
    int32_t m = static_cast<int32_t>(mode);
    if (m == lighting_) return;
    SetCap(GL_LIGHTING, mode == SwitchMode::On);
    lighting_ = m;
}

void RenderState::SetStencilFunc(StencilFunc function, int32_t reference, uint32_t mask)
{
    int32_t f = static_cast<int32_t>(function);
    if (f == stencilFunc_ && reference == stencilRef_ && mask == stencilMask_) return;
    // Code 0 and out-of-range codes draw as GL_ALWAYS. The cached reference starts at -1, so the
    // first request with a non-negative reference reaches GL.
    GLenum glFunction = (f >= 1 && f <= 5) ? kStencilFuncs[f] : GL_ALWAYS;
    qgl.StencilFunc(glFunction, reference, mask);
    stencilFunc_ = f;
    stencilRef_ = reference;
    stencilMask_ = mask;
}

void RenderState::SetStencilOp(StencilOp fail, StencilOp depthFail, StencilOp pass)
{
    int32_t a = static_cast<int32_t>(fail), b = static_cast<int32_t>(depthFail), c = static_cast<int32_t>(pass);
    if (a == stencilFail_ && b == stencilDepthFail_ && c == stencilPass_) return;
    qgl.StencilOp(StencilOpEnum(fail), StencilOpEnum(depthFail), StencilOpEnum(pass));
    stencilFail_ = a;
    stencilDepthFail_ = b;
    stencilPass_ = c;
}

void RenderState::SetPNTriangles(int32_t level)
{
    // pnLevel_ starts at -1, so a first request for level 0 disables the mode explicitly. Without
    // the extension nothing is cached.
    if (!extensions_.pnTriangles || !qgl.PNTrianglesiATI || level == pnLevel_) return;
    if (level > 0) {
        qgl.Enable(GL_PN_TRIANGLES_ATI);
        // The point and normal modes are sent again on each change of a positive level, together
        // with the new tessellation level.
        qgl.PNTrianglesiATI(GL_PN_TRIANGLES_POINT_MODE_ATI, GL_PN_TRIANGLES_POINT_MODE_CUBIC_ATI);
        qgl.PNTrianglesiATI(GL_PN_TRIANGLES_NORMAL_MODE_ATI, GL_PN_TRIANGLES_NORMAL_MODE_QUADRATIC_ATI);
        qgl.PNTrianglesiATI(GL_PN_TRIANGLES_TESSELATION_LEVEL_ATI, level);
    } else {
        qgl.Disable(GL_PN_TRIANGLES_ATI);
    }
    pnLevel_ = level;
}

// ---------------------------------------------------------------------------
// Fog

void RenderState::SetFog(FogMode mode, float start, float end, uint32_t colour)
{
    // The colour goes first, so that by the time fog is enabled its colour is already loaded.
    SetFogColour(colour);
    SetFogRange(start, end);
    SetFogMode(mode);
}

void RenderState::SetFogMode(FogMode mode)
{
    int32_t m = static_cast<int32_t>(mode);
    if (m == fogMode_) return;
    if (mode == FogMode::Off) {
        qgl.Disable(GL_FOG);
    } else {
        qgl.Enable(GL_FOG);
        // The coordinate source exists only with the fog-coordinate extension.
        if (extensions_.fogCoord)
            qgl.Fogi(GL_FOG_COORDINATE_SOURCE_EXT,
                     mode == FogMode::Coordinate ? GL_FOG_COORDINATE_EXT : GL_FRAGMENT_DEPTH_EXT);
    }
    fogMode_ = m;
}

void RenderState::SetFogRange(float start, float end)
{
    // The cache starts at -1 for both ends, so the first range differs unless it is exactly -1 to
    // -1.
    if (start == fogStart_ && end == fogEnd_) return;
    qgl.Fogf(GL_FOG_START, start);
    qgl.Fogf(GL_FOG_END, end);
    fogStart_ = start;
    fogEnd_ = end;
}

void RenderState::SetFogColour(uint32_t colour)
{
    StoreFogColour(0, colour);
}

void RenderState::SetSecondFogColour(uint32_t colour)
{
    StoreFogColour(1, colour);
}

void RenderState::StoreFogColour(int32_t selector, uint32_t colour)
{
    // Storing a colour also makes it the current one: the final call selects it, so
    // SetSecondFogColour switches fog to colour 1.
    bool changed = fogColour_[selector] != colour;
    fogColour_[selector] = colour;
    // A new colour under the selector already in use must reach GL now: the
    // selector alone would see no switch and keep the old colour until some
    // additive drawing forced a restore.
    if (changed && selector == fogSelector_) {
        // Clearing the cached selector defeats the equality check in SelectFogColour, so the same
        // selector loads again with its new colour.
        fogSelector_ = -1;
        SelectFogColour(selector, 1);
        return;
    }
    SelectFogColour(selector, 0);
}

void RenderState::SelectFogColour(int32_t selector, int32_t force)
{
    // Colour requests made while drawing additively stay pending until the
    // blend mode restores the scene's colour.
    if (blend_ == static_cast<int32_t>(BlendMode::Additive) && fogSelector_ == 2 && !force) return;
    if (selector == fogSelector_) return;
    fogSelector_ = selector;
    GLfloat colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Example: 0x80FF4000 gives red 255/256 ≈ 0.996, green 64/256 = 0.25, blue 0 and alpha 128/256
    // = 0.5. lastFogSelector_ records only 0 and 1, so restoring after black always returns to a
    // stored colour.
    if (selector == 0 || selector == 1) {
        uint32_t packed = fogColour_[selector];
        lastFogSelector_ = selector;
        // Bytes divided by 256, not 255: full intensity is just below 1.
        colour[0] = static_cast<float>((packed >> 16) & 0xff) / 256.0f;
        colour[1] = static_cast<float>((packed >> 8) & 0xff) / 256.0f;
        colour[2] = static_cast<float>(packed & 0xff) / 256.0f;
        colour[3] = static_cast<float>((packed >> 24) & 0xff) / 256.0f;
    } else if (selector == 2) {
        // Selector 2 is transparent black; any other value keeps the opaque black set above.
        colour[3] = 0.0f;
    }
    qgl.Fogfv(GL_FOG_COLOR, colour);
}

// ---------------------------------------------------------------------------
// Lights and material

const LightParams* RenderState::LightInSlot(int slot) const
{
    return (slot >= 0 && slot < caps_.lights) ? lights_[slot] : nullptr;
}

void RenderState::EnableLight(const LightParams* light)
{
    // Null lights, lights below 0.01 intensity and type 1 lights take no slot.
    if (!light || light->intensity < 0.01f || light->type == 1) return;
    int freeSlot = -1;
    for (int i = 0; i < caps_.lights; ++i) {
        // A light already in a slot is not loaded twice; otherwise the first empty slot found is
        // used.
        if (lights_[i] == light) return;
        if (freeSlot < 0 && !lights_[i]) freeSlot = i;
    }
    // When every slot is taken, the light is dropped without any GL call.
    if (freeSlot < 0) return;
    lights_[freeSlot] = light;
    // Only the light in slot 0 is handed to the current material pass, matching what SetMaterial
    // passes through LightInSlot(0).
    if (MaterialPass* pass = freeSlot == 0 ? resources_->CurrentPass() : nullptr) pass->SetPassLight(light);
    GLenum id = GL_LIGHT0 + static_cast<GLenum>(freeSlot);
    qgl.Enable(id);
    GLfloat position[4];
    if (light->type == 0) {
        // GL wants the way towards the light; the direction is the way the
        // light shines, in the engine's eye frame, which the model-view
        // loaded here (diag(1, -1, -1)) turns into GL's. Only z turned round
        // lit a sun from a side that moved with the camera's turn.
        position[0] = -light->direction[0];
        position[1] = -light->direction[1];
        position[2] = -light->direction[2];
        position[3] = 0.0f;
        qgl.Lightfv(id, GL_POSITION, position);
        qgl.Lightf(id, GL_SPOT_EXPONENT, 0.0f);
        qgl.Lightf(id, GL_SPOT_CUTOFF, 180.0f);
    } else {
        position[0] = light->position[0];
        position[1] = light->position[1];
        position[2] = light->position[2];
        position[3] = 1.0f;
        qgl.Lightfv(id, GL_POSITION, position);
        if (light->type == 3) {
            qgl.Lightfv(id, GL_SPOT_DIRECTION, light->direction);
            float p = light->penumbraAngle;
            float exponent, cutoff;
            // A non-negative penumbra softens and widens the cone. Example: penumbra 10 and cone
            // 30 give exponent 2 and cutoff 40, while penumbra 100 gives exponent 10 and cutoff
            // 90. A negative penumbra is used directly as the exponent, so -5 gives exponent 5
            // with cutoff equal to the cone angle.
            if (p >= 0.0f) {
                exponent = std::fmin(p * 0.2f, 10.0f);
                cutoff = std::fmin(light->coneAngle + p, 90.0f);
            } else {
                exponent = -p;
                cutoff = light->coneAngle;
            }
            // GL accepts exponents 0..128 and cut-offs 0..90 (or 180).
            qgl.Lightf(id, GL_SPOT_EXPONENT, std::fmin(exponent, 128.0f));
            qgl.Lightf(id, GL_SPOT_CUTOFF, std::fmax(0.0f, cutoff));
        } else {
            qgl.Lightf(id, GL_SPOT_EXPONENT, 0.0f);
            qgl.Lightf(id, GL_SPOT_CUTOFF, 180.0f);
        }
    }
    qgl.Lightfv(id, GL_DIFFUSE, light->diffuse);
    qgl.Lightfv(id, GL_SPECULAR, light->specular);
    qgl.Lightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
    // Decay 1 gives 1/(1 + d), decay 2 or 3 gives 1/(1 + d²), and any other decay gives no
    // falloff. The constant term is always 1.
    float linear = light->decay == 1 ? 1.0f : 0.0f;
    float quadratic = (light->decay == 2 || light->decay == 3) ? 1.0f : 0.0f;
    qgl.Lightf(id, GL_LINEAR_ATTENUATION, linear);
    qgl.Lightf(id, GL_QUADRATIC_ATTENUATION, quadratic);
}

void RenderState::DisableLight(const LightParams* light)
{
    for (int i = 0; i < caps_.lights; ++i) {
        // Checking for non-null keeps a null light from matching the empty slots. The loop clears
        // every slot holding the light, not just the first.
        if (lights_[i] && lights_[i] == light) {
            lights_[i] = nullptr;
            qgl.Disable(GL_LIGHT0 + static_cast<GLenum>(i));
        }
    }
}

void RenderState::DisableAllLights()
{
    for (int i = 0; i < caps_.lights; ++i) {
        lights_[i] = nullptr;
        qgl.Disable(GL_LIGHT0 + static_cast<GLenum>(i));
    }
}

void RenderState::SetGlobalAmbient(const LightParams* light)
{
    static const float kDefault[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Copies the light's four ambient floats, or opaque black when there is no light. The current
    // material pass receives the same values.
    memcpy(globalAmbient_, light ? light->ambient : kDefault, sizeof globalAmbient_);
    qgl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, globalAmbient_);
    if (MaterialPass* pass = resources_->CurrentPass()) pass->SetPassAmbient(globalAmbient_);
}

void RenderState::SetMaterial(const MaterialParams* material, float alphaScale)
{
    if (settings_.wireframe) material = nullptr;
    // The same material is skipped unless it is animated; an animated material is sent again on
    // every call.
    if (material == material_ && (!material || !material->animated)) return;
    material_ = material;
    if (!material) {
        // No material selects an empty pass, and no GL material values are sent.
        resources_->SelectMaterialPass({}, nullptr, false);
        return;
    }
    // The face choice and the two-sided lighting below use the cull mode cached at this moment.
    // Cull must therefore be set before the material, and a later cull change does not reach these
    // values until a material is applied again.
    GLenum face = (cull_ == static_cast<int32_t>(CullMode::Back) || cull_ == static_cast<int32_t>(CullMode::Front))
                      ? GL_FRONT
                      : GL_FRONT_AND_BACK;
    GLfloat diffuse[4] = {material->diffuse[0], material->diffuse[1], material->diffuse[2],
                          material->diffuse[3] * alphaScale};
    qgl.Materialfv(face, GL_AMBIENT, material->ambient);
    qgl.Materialfv(face, GL_DIFFUSE, diffuse);
    qgl.Materialfv(face, GL_SPECULAR, material->specular);
    // A black specular colour makes the specular term exactly zero whatever
    // the exponent, so one colour sum and exponent 0 give the same pixels.
    // They spare the driver the highlight: software rasterizers shade every
    // vertex with a program built from this state, and the secondary colour
    // and its power are a fifth of it on a plain lit, textured field.
    const bool shiny = material->specular[0] != 0.0f || material->specular[1] != 0.0f || material->specular[2] != 0.0f;
    SetSeparateSpecular(shiny);
    // GL refuses shininess above 128.
    qgl.Materialf(face, GL_SHININESS,
                  shiny ? std::fmin(std::fmax(material->cosinePower * 0.64f, 0.0f), 128.0f) : 0.0f);
    qgl.LightModeli(GL_LIGHT_MODEL_TWO_SIDE, cull_ == static_cast<int32_t>(CullMode::Off) ? GL_TRUE : GL_FALSE);
    resources_->SelectMaterialPass(material->pass, material, false);
    activeUnit_ = -1;  // applying a pass may have changed the active unit
    if (MaterialPass* pass = resources_->CurrentPass()) {
        pass->SetPassMaterial(material);
        pass->SetPassAmbient(globalAmbient_);
        pass->SetPassLight(LightInSlot(0));
    }
}

void RenderState::SetSeparateSpecular(bool separate)
{
    // separateSpecular_ starts at -1, so the first request made in InitGL reaches GL whenever the
    // extension is present.
    if (!extensions_.separateSpecular || separateSpecular_ == (separate ? 1 : 0)) return;
    separateSpecular_ = separate ? 1 : 0;
    qgl.LightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, separate ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
}

// ---------------------------------------------------------------------------
// Textures

namespace {

// Stands for "some texture GL knows and the cache does not": equal to no
// frame and not null, so any request binds again.
const TextureFrame kStaleBinding{};

} // namespace

void RenderState::ForgetUnitTexture()
{
    // Units with no frame stay null. SetTexture treats null as "target disabled" when deciding
    // whether to enable it, so marking such units stale would skip that enable.
    for (int unit = 0; unit < kMaxUnits; ++unit)
        if ((activeUnit_ < 0 || unit == activeUnit_) && unitTexture_[unit]) unitTexture_[unit] = &kStaleBinding;
}

void RenderState::ForgetFrames(const TextureFrame* first, int count)
{
    if (!first || count <= 0) return;
    // Addresses compared, never followed: the frames may be half gone.
    const auto begin = reinterpret_cast<uintptr_t>(first);
    // One past the last frame: the range is half-open, so exactly count frames match.
    const auto end = reinterpret_cast<uintptr_t>(first + count);
    for (int unit = 0; unit < kMaxUnits; ++unit) {
        const auto bound = reinterpret_cast<uintptr_t>(unitTexture_[unit]);
        if (bound >= begin && bound < end) unitTexture_[unit] = &kStaleBinding;
    }
}

const TextureFrame* RenderState::BoundTexture(int unit) const
{
    return (unit >= 0 && unit < kMaxUnits) ? unitTexture_[unit] : nullptr;
}

void RenderState::SelectUnit(int unit)
{
    if (unit == activeUnit_) return;
    // Without multitexture only the cache moves, since there is no other unit to select.
    if (extensions_.multitexture && qgl.ActiveTextureARB) qgl.ActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
    activeUnit_ = unit;
}

void RenderState::ApplyPlacement(int unit, const TexturePlacement* placement)
{
    // Cached by placement address: a placement edited in place is not applied again.
    if (placement == unitPlacement_[unit]) return;
    SelectUnit(unit);
    // A null placement counts as kind 0 but leaves the unit's matrix unchanged. Kind 1 resets the
    // matrix to identity, and kinds 0 and 2 load the placement's own matrix. The kind then becomes
    // the unit's generation mode.
    int32_t mode = placement ? static_cast<int32_t>(placement->kind) : 0;
    if ((mode == 0 || mode == 2) && placement) SetTextureMatrix(unit, placement->textureMatrix);
    else if (mode == 1) SetTextureMatrix(unit, nullptr);
    SetTexGen(unit, static_cast<TexGenMode>(mode));
    unitPlacement_[unit] = placement;
}

void RenderState::SetTexture(int unit, const TexturePlacement* placement, const TextureFrame* frame)
{
    if (unit < 0 || unit >= kMaxUnits) return;
    if (!extensions_.multitexture && unit > 0) return;
    // A unit the driver does not have would select no unit and bind on the active one.
    if (unit >= caps_.textureUnits) return;
    if (settings_.wireframe) {
        placement = nullptr;
        frame = nullptr;
    }
    // Cached by frame: a new placement alone is applied with the next frame.
    if (frame == unitTexture_[unit]) return;
    // The generation mode before and after the placement decides the target: reflection-map
    // generation binds a cube map, and every other mode binds a 2D texture.
    int32_t oldMode = unitTexGen_[unit];
    ApplyPlacement(unit, placement);
    int32_t newMode = unitTexGen_[unit];
    SelectUnit(unit);
    // The LOD bias is sent on every frame change that comes with a placement, on the unit selected
    // just above.
    if (extensions_.lodBias && placement)
        qgl.TexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, placement->textureLodBias);
    GLenum oldTarget = oldMode == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLenum newTarget = newMode == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // When the target changes or the frame is removed, the old target is unbound and disabled, so
    // a stale 2D texture cannot stay active under a cube map.
    if (oldTarget != newTarget || !frame) {
        qgl.BindTexture(oldTarget, 0);
        qgl.Disable(oldTarget);
    }
    if (frame) qgl.BindTexture(newTarget, static_cast<GLuint>(frame->glName));
    // Example: going from no frame to a 2D frame binds and enables GL_TEXTURE_2D, while going from
    // a frame to null only disables it. A stale entry is not null, so it is assumed to be enabled
    // already.
    if (oldTarget != newTarget || !unitTexture_[unit]) qgl.Enable(newTarget);
    unitTexture_[unit] = frame;
}

void RenderState::SetTexGen(int unit, TexGenMode mode)
{
    if (unit < 0 || unit >= kMaxUnits) return;
    int32_t m = static_cast<int32_t>(mode);
    // Without cube maps, reflection requests fall back to sphere mapping, so the unit never
    // reports a mode GL lacks.
    if (m == 2 && !extensions_.cubeMap) m = 1;
    int32_t old = unitTexGen_[unit];
    if (m == old) return;
    SelectUnit(unit);
    // Each branch changes only what differs from the old mode. The R coordinate is generated only
    // under reflection mapping, so it is switched on or off only when moving to or from mode 2.
    if (m == 0) {
        if (old == 1 || old == 2) {
            qgl.Disable(GL_TEXTURE_GEN_S);
            qgl.Disable(GL_TEXTURE_GEN_T);
        }
        if (old == 2) qgl.Disable(GL_TEXTURE_GEN_R);
    } else if (m == 1) {
        if (old == 0 || old == 2) {
            qgl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            qgl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        }
        if (old == 0) {
            qgl.Enable(GL_TEXTURE_GEN_S);
            qgl.Enable(GL_TEXTURE_GEN_T);
        }
        if (old == 2) qgl.Disable(GL_TEXTURE_GEN_R);
    } else if (m == 2) {
        if (old == 0 || old == 1) {
            qgl.TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
            qgl.TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
            qgl.TexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
        }
        if (old == 0) {
            qgl.Enable(GL_TEXTURE_GEN_S);
            qgl.Enable(GL_TEXTURE_GEN_T);
        }
        if (old == 0 || old == 1) qgl.Enable(GL_TEXTURE_GEN_R);
    }
    unitTexGen_[unit] = m;
}

void RenderState::SetTextureMatrix(int unit, const float* matrix)
{
    if (unit < 0 || unit >= kMaxUnits) return;
    // This does not select the unit; callers select it first, as ApplyPlacement does, or the
    // matrix lands on whichever unit is active.
    float* cached = unitMatrix_[unit];
    // Null means identity, compared by value. Unlike model-view matrices, texture matrices are
    // cached by their twelve floats, so a matrix edited in place is still noticed.
    if (!matrix) {
        if (memcmp(cached, kIdentity43, sizeof kIdentity43) == 0) return;
        memcpy(cached, kIdentity43, sizeof kIdentity43);
        qgl.MatrixMode(GL_TEXTURE);
        qgl.LoadIdentity();
        return;
    }
    bool same = true;
    for (int i = 0; i < 12; ++i)
        if (cached[i] != matrix[i]) same = false;
    if (same) return;
    memcpy(cached, matrix, sizeof(float) * 12);
    // Columns are the rows with 0 appended and the translation with 1.
    GLfloat m[16];
    for (int j = 0; j < 4; ++j) {
        m[j * 4 + 0] = matrix[j * 3 + 0];
        m[j * 4 + 1] = matrix[j * 3 + 1];
        m[j * 4 + 2] = matrix[j * 3 + 2];
        m[j * 4 + 3] = j == 3 ? 1.0f : 0.0f;
    }
    // The matrix mode is left at GL_TEXTURE. SetModelView sets its own mode before each load, so
    // this does not disturb it.
    qgl.MatrixMode(GL_TEXTURE);
    qgl.LoadMatrixf(m);
}

// ---------------------------------------------------------------------------
// Matrices, camera and viewport

void RenderState::SetModelView(int slot, const float* matrix)
{
    if (slot < 0 || slot > 1) return;
    if (slot == 1 && !extensions_.vertexWeighting) return;
    // Cached by address: a matrix changed in place under the same pointer is not reloaded until
    // some other pointer is set in between.
    if (matrix == modelView_[slot]) return;
    modelView_[slot] = matrix;
    qgl.MatrixMode(slot == 0 ? GL_MODELVIEW : GL_MODELVIEW1_EXT);
    // The engine's y and z point opposite to GL eye space: negate them on output.
    GLfloat m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    // Null loads the flip alone. Otherwise row j of the Matrix43 becomes column j with its y and z
    // negated, so translation (tx, ty, tz) becomes (tx, -ty, -tz, 1).
    if (matrix) {
        for (int j = 0; j < 4; ++j) {
            m[j * 4 + 0] = matrix[j * 3 + 0];
            m[j * 4 + 1] = -matrix[j * 3 + 1];
            m[j * 4 + 2] = -matrix[j * 3 + 2];
            m[j * 4 + 3] = j == 3 ? 1.0f : 0.0f;
        }
    }
    qgl.LoadMatrixf(m);
}

void RenderState::BeginFrame(const CameraParams* camera)
{
    view_->SetCamera(camera);
    qgl.PolygonMode(GL_FRONT_AND_BACK, settings_.wireframe ? GL_LINE : GL_FILL);
}

// ---------------------------------------------------------------------------
// Clears and frame operations

void RenderState::ClearColour(uint32_t packed)
{
    // Uses the same division by 256 as the fog colour. GL clears only through the colour mask, so
    // with colour writes off, nothing changes.
    qgl.ClearColor(static_cast<float>((packed >> 16) & 0xff) / 256.0f, static_cast<float>((packed >> 8) & 0xff) / 256.0f,
                   static_cast<float>(packed & 0xff) / 256.0f, static_cast<float>((packed >> 24) & 0xff) / 256.0f);
    qgl.Clear(GL_COLOR_BUFFER_BIT);
}

void RenderState::ClearDepth()
{
    // GL clears depth only while the depth mask is on. The cache is restored afterwards, so a
    // previous Off is sent again; 0 means the mode was never set, and then On is left in place.
    int32_t previous = depthWrite_;
    SetDepthWrite(SwitchMode::On);
    qgl.Clear(GL_DEPTH_BUFFER_BIT);
    if (previous != 0) SetDepthWrite(static_cast<SwitchMode>(previous));
}

void RenderState::ClearStencil(int32_t value)
{
    // Without stencil bits there is no stencil buffer, so no clear is issued.
    if (stencilBits_ <= 0) return;
    qgl.ClearStencil(value);
    qgl.Clear(GL_STENCIL_BUFFER_BIT);
}

void RenderState::SetColour(const float* rgba)
{
    qgl.Color4fv(rgba);
}

void RenderState::Finish()
{
    // Finish blocks until every queued command has completed.
    qgl.Flush();
    qgl.Finish();
}

// ---------------------------------------------------------------------------
// Draw calls

void RenderState::DrawTriangles(const uint32_t* indices, int32_t count)
{
    BindElementBuffer(0);  // the indices are a client address
    qgl.DrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
}

void RenderState::DrawStrip(const uint32_t* indices, int32_t count)
{
    BindElementBuffer(0);
    qgl.DrawElements(GL_TRIANGLE_STRIP, count, GL_UNSIGNED_INT, indices);
}

void RenderState::DrawStripArrays(int32_t count, int32_t first)
{
    // Takes count before first, the reverse of GL's order. It uses whichever vertex sources and
    // array buffer are currently bound.
    qgl.DrawArrays(GL_TRIANGLE_STRIP, first, count);
}

uint32_t RenderState::GenLists(int32_t count)
{
    // GL returns the first of count consecutive list names, or 0 when it cannot provide them.
    return qgl.GenLists(count);
}

void RenderState::DeleteLists(uint32_t first, int32_t count)
{
    qgl.DeleteLists(first, count);
}

void RenderState::NewList(uint32_t id)
{
    qgl.NewList(id, GL_COMPILE);
}

void RenderState::EndList()
{
    qgl.EndList();
}

void RenderState::CallList(uint32_t id)
{
    qgl.CallList(id);
}

bool RenderState::SaveScreenshot(const char* path)
{
    // The platform's writer reads the frame back and stores it top row first.
    return varneth::SaveScreenshot(path, width_, height_);
}

void RenderState::BindArrayBuffer(uint32_t name)
{
    // Without the buffer-object entry point nothing is bound and the cache stays at 0.
    if (name == arrayBuffer_ || !qgl.BindBufferARB) return;
    qgl.BindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    arrayBuffer_ = name;
}

void RenderState::BindElementBuffer(uint32_t name)
{
    if (name == elementBuffer_ || !qgl.BindBufferARB) return;
    qgl.BindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name);
    elementBuffer_ = name;
}

void RenderState::ForgetBuffer(uint32_t name)
{
    // GL may hand a deleted name to a new buffer. If the cache still held that name, binding the
    // new buffer would be skipped as already bound.
    if (arrayBuffer_ == name) arrayBuffer_ = 0;
    if (elementBuffer_ == name) elementBuffer_ = 0;
}

} // namespace varneth
