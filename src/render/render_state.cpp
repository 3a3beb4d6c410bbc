#include "render/render_state.h"

#include "config/engine_config.h"
#include "render/camera_params.h"
#include "render/index_buffer.h"
#include "platform/gl_api.h"
#include "render/light_params.h"
#include "render/material_params.h"
#include "render/material_pass.h"
#include "render/screenshot.h"
#include "render/texture.h"
#include "render/texture_frame.h"
#include "render/texture_placement.h"
#include "render/vertex_buffer.h"
#include "resources/services.h"

#include <cmath>
#include <cstring>

namespace varneth {

namespace {

// The address cached for a model-view slot before anything was loaded: no
// caller's matrix and not null, so the first request always loads.
const float kNeverLoaded[12] = {};

const float kIdentity43[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

bool Wireframe()
{
    return gConfig.wireframe != 0;
}

void SetCap(GLenum cap, bool on)
{
    if (on) qgl.Enable(cap);
    else qgl.Disable(cap);
}

constexpr GLenum kStencilFuncs[] = {GL_ALWAYS, GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_GREATER, GL_LESS};
constexpr GLenum kStencilOps[] = {GL_ZERO, GL_KEEP, GL_REPLACE, GL_INCR, GL_DECR};

GLenum StencilOpEnum(StencilOp op)
{
    int i = static_cast<int>(op);
    return (i >= 0 && i < 5) ? kStencilOps[i] : GL_KEEP;
}

} // namespace

RenderState::RenderState(int width, int height, int stencilBits)
    : width_(width), height_(height), stencilBits_(stencilBits)
{
    aspect_ = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    size_t pixels = width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
    depthSnapshot_ = new float[pixels ? pixels : 1]();
    modelView_[0] = kNeverLoaded;
    modelView_[1] = kNeverLoaded;
    DetectExtensions(&caps_, &extensions_, &range_, gConfig.vertexExtensions != 0);
    InitGL();
    for (int unit = 0; unit < kMaxUnits; ++unit) {
        unitPlacement_[unit] = nullptr;
        unitTexGen_[unit] = 0;
        unitTexture_[unit] = nullptr;
        memcpy(unitMatrix_[unit], kIdentity43, sizeof kIdentity43);
    }
    SetGlobalAmbient(nullptr);
    DisableAllLights();
    SetModelView(0, nullptr);
    SetModelView(1, nullptr);
    textures_ = new Texture*[kMaxTextures]();
    vertexBuffers_ = new VertexBuffer*[kMaxVertexBuffers]();
    indexBuffers_ = new IndexBuffer*[kMaxIndexBuffers]();
    passes_ = new MaterialPass*[kMaxMaterialPasses]();
}

RenderState::~RenderState()
{
    // Textures belong to their owners, which remove themselves from the cache.
    delete[] textures_;
    delete[] depthSnapshot_;
    delete[] lights_;
    for (int i = 0; i < vertexBufferCount_; ++i) delete vertexBuffers_[i];
    delete[] vertexBuffers_;
    for (int i = 0; i < indexBufferCount_; ++i) delete indexBuffers_[i];
    delete[] indexBuffers_;
    for (int i = 0; i < passCount_; ++i) {
        if (passes_[i]) passes_[i]->ReleasePass();
        delete passes_[i];
    }
    delete[] passes_;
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
    GLint lights = 0;
    qgl.GetIntegerv(GL_MAX_LIGHTS, &lights);
    caps_.lights = lights > 0 ? lights : 0;
    lights_ = new const LightParams*[caps_.lights > 0 ? caps_.lights : 1]();
    for (int unit = 0; unit < caps_.textureUnits; ++unit) {
        if (extensions_.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
        qgl.DisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (extensions_.multitexture) qgl.ClientActiveTextureARB(GL_TEXTURE0_ARB);
    qgl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &caps_.maxTextureSize);
    if (extensions_.cubeMap) qgl.GetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &caps_.maxCubeMapSize);
    if (extensions_.swapControl && extensions_.swapInterval) extensions_.swapInterval(gConfig.vsync ? 1 : 0);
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
    if (Wireframe()) {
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
    if (Wireframe()) mode = SwitchMode::Off;
    int32_t m = static_cast<int32_t>(mode);
    if (m == lighting_) return;
    SetCap(GL_LIGHTING, mode == SwitchMode::On);
    lighting_ = m;
}

void RenderState::SetStencilFunc(StencilFunc function, int32_t reference, uint32_t mask)
{
    int32_t f = static_cast<int32_t>(function);
    if (f == stencilFunc_ && reference == stencilRef_ && mask == stencilMask_) return;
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
    if (!extensions_.pnTriangles || !qgl.PNTrianglesiATI || level == pnLevel_) return;
    if (level > 0) {
        qgl.Enable(GL_PN_TRIANGLES_ATI);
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
    bool changed = fogColour_[selector] != colour;
    fogColour_[selector] = colour;
    // A new colour under the selector already in use must reach GL now: the
    // selector alone would see no switch and keep the old colour until some
    // additive drawing forced a restore.
    if (changed && selector == fogSelector_) {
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
    if (selector == 0 || selector == 1) {
        uint32_t packed = fogColour_[selector];
        lastFogSelector_ = selector;
        // Bytes divided by 256, not 255: full intensity is just below 1.
        colour[0] = static_cast<float>((packed >> 16) & 0xff) / 256.0f;
        colour[1] = static_cast<float>((packed >> 8) & 0xff) / 256.0f;
        colour[2] = static_cast<float>(packed & 0xff) / 256.0f;
        colour[3] = static_cast<float>((packed >> 24) & 0xff) / 256.0f;
    } else if (selector == 2) {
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
    if (!light || light->intensity < 0.01f || light->type == 1) return;
    int freeSlot = -1;
    for (int i = 0; i < caps_.lights; ++i) {
        if (lights_[i] == light) return;
        if (freeSlot < 0 && !lights_[i]) freeSlot = i;
    }
    if (freeSlot < 0) return;
    lights_[freeSlot] = light;
    if (freeSlot == 0 && currentPass_ >= 0 && currentPass_ < passCount_) passes_[currentPass_]->SetPassLight(light);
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
    float linear = light->decay == 1 ? 1.0f : 0.0f;
    float quadratic = (light->decay == 2 || light->decay == 3) ? 1.0f : 0.0f;
    qgl.Lightf(id, GL_LINEAR_ATTENUATION, linear);
    qgl.Lightf(id, GL_QUADRATIC_ATTENUATION, quadratic);
}

void RenderState::DisableLight(const LightParams* light)
{
    for (int i = 0; i < caps_.lights; ++i) {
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
    memcpy(globalAmbient_, light ? light->ambient : kDefault, sizeof globalAmbient_);
    qgl.LightModelfv(GL_LIGHT_MODEL_AMBIENT, globalAmbient_);
    if (currentPass_ >= 0 && currentPass_ < passCount_) passes_[currentPass_]->SetPassAmbient(globalAmbient_);
}

void RenderState::SetMaterial(const MaterialParams* material, float alphaScale)
{
    if (Wireframe()) material = nullptr;
    if (material == material_ && (!material || !material->animated)) return;
    material_ = material;
    if (!material) {
        SelectMaterialPass(-1, nullptr, 0);
        return;
    }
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
    SelectMaterialPass(material->passIndex, material, 0);
    activeUnit_ = -1;  // applying a pass may have changed the active unit
    if (currentPass_ >= 0 && currentPass_ < passCount_) {
        MaterialPass* pass = passes_[currentPass_];
        pass->SetPassMaterial(material);
        pass->SetPassAmbient(globalAmbient_);
        pass->SetPassLight(LightInSlot(0));
    }
}

void RenderState::SetSeparateSpecular(bool separate)
{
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
    for (int unit = 0; unit < kMaxUnits; ++unit)
        if ((activeUnit_ < 0 || unit == activeUnit_) && unitTexture_[unit]) unitTexture_[unit] = &kStaleBinding;
}

const TextureFrame* RenderState::BoundTexture(int unit) const
{
    return (unit >= 0 && unit < kMaxUnits) ? unitTexture_[unit] : nullptr;
}

void RenderState::SelectUnit(int unit)
{
    if (unit == activeUnit_) return;
    if (extensions_.multitexture && qgl.ActiveTextureARB) qgl.ActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(unit));
    activeUnit_ = unit;
}

void RenderState::ApplyPlacement(int unit, const TexturePlacement* placement)
{
    if (placement == unitPlacement_[unit]) return;
    SelectUnit(unit);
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
    if (Wireframe()) {
        placement = nullptr;
        frame = nullptr;
    }
    // Cached by frame: a new placement alone is applied with the next frame.
    if (frame == unitTexture_[unit]) return;
    int32_t oldMode = unitTexGen_[unit];
    ApplyPlacement(unit, placement);
    int32_t newMode = unitTexGen_[unit];
    SelectUnit(unit);
    if (extensions_.lodBias && placement)
        qgl.TexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, placement->textureLodBias);
    GLenum oldTarget = oldMode == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    GLenum newTarget = newMode == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (oldTarget != newTarget || !frame) {
        qgl.BindTexture(oldTarget, 0);
        qgl.Disable(oldTarget);
    }
    if (frame) qgl.BindTexture(newTarget, static_cast<GLuint>(frame->glName));
    if (oldTarget != newTarget || !unitTexture_[unit]) qgl.Enable(newTarget);
    unitTexture_[unit] = frame;
}

void RenderState::SetTexGen(int unit, TexGenMode mode)
{
    if (unit < 0 || unit >= kMaxUnits) return;
    int32_t m = static_cast<int32_t>(mode);
    if (m == 2 && !extensions_.cubeMap) m = 1;
    int32_t old = unitTexGen_[unit];
    if (m == old) return;
    SelectUnit(unit);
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
    float* cached = unitMatrix_[unit];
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
    qgl.MatrixMode(GL_TEXTURE);
    qgl.LoadMatrixf(m);
}

// ---------------------------------------------------------------------------
// Matrices, camera and viewport

void RenderState::SetModelView(int slot, const float* matrix)
{
    if (slot < 0 || slot > 1) return;
    if (slot == 1 && !extensions_.vertexWeighting) return;
    if (matrix == modelView_[slot]) return;
    modelView_[slot] = matrix;
    qgl.MatrixMode(slot == 0 ? GL_MODELVIEW : GL_MODELVIEW1_EXT);
    // The engine's y and z point opposite to GL eye space: negate them on output.
    GLfloat m[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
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

void RenderState::SetCamera(const CameraParams* camera)
{
    camera_ = camera;
    UpdateProjection();
}

void RenderState::SetViewport(const float* rect)
{
    if (rect == viewport_) return;
    viewport_ = rect;
    UpdateProjection();
}

void RenderState::SetClipRange(float nearDistance, float farDistance)
{
    if (camera_) {
        if (nearDistance < 0.0f) nearDistance = camera_->nearDistance;
        if (farDistance < 0.0f) farDistance = camera_->farDistance;
    }
    if (nearDistance == clipNear_ && farDistance == clipFar_) return;
    clipNear_ = nearDistance;
    clipFar_ = farDistance;
    // Linear fog runs over the visible depth range.
    if (nearDistance > 0.0f && farDistance > 0.0f) SetFogRange(nearDistance, farDistance);
    UpdateProjection();
}

void RenderState::BeginFrame(const CameraParams* camera)
{
    SetCamera(camera);
    qgl.PolygonMode(GL_FRONT_AND_BACK, Wireframe() ? GL_LINE : GL_FILL);
}

void RenderState::UpdateProjection()
{
    if (!camera_ || !viewport_) return;
    float left = viewport_[0], bottom = viewport_[1], right = viewport_[2], top = viewport_[3];
    float w = static_cast<float>(width_), h = static_cast<float>(height_);
    qgl.Viewport(static_cast<GLint>(w * left), static_cast<GLint>(h * bottom),
                 static_cast<GLsizei>((right - left) * w), static_cast<GLsizei>((top - bottom) * h));
    // Half the field of view in radians.
    float a = camera_->fieldOfView * 0.008726646f;
    float cot = std::cos(a) / std::sin(a);
    float nearDistance = camera_->nearDistance;
    float k = 2.0f * kFarPlane / (kFarPlane - nearDistance);
    GLfloat m[16] = {};
    float width = (right - left) * aspect_;
    float height = top - bottom;
    m[0] = width != 0.0f ? cot / width : 0.0f;
    m[5] = height != 0.0f ? cot / height : 0.0f;
    m[10] = 1.0f - k;
    m[11] = -1.0f;
    m[14] = -(k * nearDistance);
    qgl.MatrixMode(GL_PROJECTION);
    qgl.LoadMatrixf(m);
    scaleX_ = m[0];
    scaleY_ = m[5];
    viewBounds_.xMin = scaleX_ != 0.0f ? -1.0f / scaleX_ : 0.0f;
    viewBounds_.xMax = scaleX_ != 0.0f ? 1.0f / scaleX_ : 0.0f;
    viewBounds_.yMin = scaleY_ != 0.0f ? -1.0f / scaleY_ : 0.0f;
    viewBounds_.yMax = scaleY_ != 0.0f ? 1.0f / scaleY_ : 0.0f;
    viewBounds_.near = clipNear_;
    viewBounds_.far = clipFar_;
}

void RenderState::GetProjectionScales(float* scaleX, float* scaleY) const
{
    if (scaleX) *scaleX = scaleX_;
    if (scaleY) *scaleY = scaleY_;
}

void RenderState::ProjectPoint(const float* p, float* x, float* y) const
{
    *x = scaleX_ * p[0] / p[2];
    *y = scaleY_ * p[1] / p[2];
}

// ---------------------------------------------------------------------------
// Clears and frame operations

void RenderState::ClearColour(uint32_t packed)
{
    qgl.ClearColor(static_cast<float>((packed >> 16) & 0xff) / 256.0f, static_cast<float>((packed >> 8) & 0xff) / 256.0f,
                   static_cast<float>(packed & 0xff) / 256.0f, static_cast<float>((packed >> 24) & 0xff) / 256.0f);
    qgl.Clear(GL_COLOR_BUFFER_BIT);
}

void RenderState::ClearDepth()
{
    int32_t previous = depthWrite_;
    SetDepthWrite(SwitchMode::On);
    qgl.Clear(GL_DEPTH_BUFFER_BIT);
    if (previous != 0) SetDepthWrite(static_cast<SwitchMode>(previous));
}

void RenderState::ClearStencil(int32_t value)
{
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

void RenderState::DrawIndexBuffer(int32_t index, int32_t first, int32_t count, bool strip)
{
    if (index < 0 || index >= indexBufferCount_ || first < 0 || count <= 0) return;
    IndexBuffer& buffer = *indexBuffers_[index];
    if (first + count > buffer.Count()) return;
    buffer.Bind();
    // The index pointer is a byte offset into the bound element buffer.
    const auto offset = static_cast<uintptr_t>(first) * static_cast<uintptr_t>(buffer.IndexBytes());
    qgl.DrawElements(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, count, buffer.GLType(),
                     reinterpret_cast<const GLvoid*>(offset));
}

void RenderState::DrawStripArrays(int32_t count, int32_t first)
{
    qgl.DrawArrays(GL_TRIANGLE_STRIP, first, count);
}

void RenderState::DrawLine(const float* p0, const float* p1)
{
    qgl.Begin(GL_LINES);
    qgl.Vertex3fv(p0);
    qgl.Vertex3fv(p1);
    qgl.End();
}

void RenderState::DrawAxes(float radius)
{
    qgl.Color3f(1.0f, 1.0f, 1.0f);
    // One angle runs on through the three circles (xy, xz, yz planes).
    float angle = -3.14159265f;
    for (int plane = 0; plane < 3; ++plane) {
        qgl.Begin(GL_LINE_STRIP);
        for (int i = 0; i < 32; ++i) {
            float c = std::cos(angle) * radius, s = std::sin(angle) * radius;
            if (plane == 0) qgl.Vertex3f(c, s, 0.0f);
            else if (plane == 1) qgl.Vertex3f(c, 0.0f, s);
            else qgl.Vertex3f(0.0f, c, s);
            angle += 0.2026834f;
        }
        qgl.End();
    }
    qgl.Begin(GL_LINES);
    qgl.Color3f(1.0f, 0.0f, 0.0f);
    qgl.Vertex3f(0.0f, 0.0f, 0.0f);
    qgl.Vertex3f(radius, 0.0f, 0.0f);
    qgl.Color3f(0.0f, 1.0f, 0.0f);
    qgl.Vertex3f(0.0f, 0.0f, 0.0f);
    qgl.Vertex3f(0.0f, radius, 0.0f);
    qgl.Color3f(0.0f, 0.0f, 1.0f);
    qgl.Vertex3f(0.0f, 0.0f, 0.0f);
    qgl.Vertex3f(0.0f, 0.0f, radius);
    qgl.End();
}

uint32_t RenderState::GenLists(int32_t count)
{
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

// ---------------------------------------------------------------------------
// Read-back

namespace {

struct PixelRect {
    int x0, y0, x1, y1;
};

PixelRect ViewportPixels(const float* rect, int width, int height)
{
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    PixelRect r;
    r.x0 = clamp(static_cast<int>(static_cast<float>(width) * rect[0]), width);
    r.x1 = clamp(static_cast<int>(static_cast<float>(width) * rect[2]), width);
    r.y0 = clamp(static_cast<int>(static_cast<float>(height) * rect[1]), height);
    r.y1 = clamp(static_cast<int>(static_cast<float>(height) * rect[3]), height);
    return r;
}

} // namespace

void RenderState::SnapshotDepth(int32_t enable)
{
    depthSnapshotValid_ = 0;
    if (!viewport_ || !enable || width_ <= 0 || height_ <= 0) return;
    PixelRect r = ViewportPixels(viewport_, width_, height_);
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
    depthSnapshotValid_ = 1;
    // Rows of the snapshot are window-wide so a pixel is found at y * width + x.
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, width_);
    qgl.ReadPixels(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_DEPTH_COMPONENT, GL_FLOAT,
                   depthSnapshot_ + static_cast<size_t>(r.y0) * static_cast<size_t>(width_) + static_cast<size_t>(r.x0));
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
}

int32_t RenderState::IsPointVisible(const float* p)
{
    if (!camera_ || !viewport_) return 0;
    float z = p[2];
    if (z < viewBounds_.near || z >= viewBounds_.far) return 0;
    float u = p[0] / z, v = p[1] / z;
    if (!(u >= viewBounds_.xMin && u < viewBounds_.xMax && v >= viewBounds_.yMin && v < viewBounds_.yMax)) return 0;
    float left = viewport_[0], bottom = viewport_[1], right = viewport_[2], top = viewport_[3];
    float w = static_cast<float>(width_), h = static_cast<float>(height_);
    float px = (right - left) * w * (u * scaleX_ + 1.0f) * 0.5f + w * left;
    int py = static_cast<int>((top - bottom) * h * (1.0f - v * scaleY_) * 0.5f + (1.0f - top) * h);
    int ix = static_cast<int>(px);
    (void)bottom;
    // The point may project just outside the window through rounding.
    if (ix < 0 || ix >= width_ || py < 0 || py >= height_) return 0;
    float d = 1.0f;
    if (depthSnapshotValid_) {
        d = depthSnapshot_[static_cast<size_t>(py) * static_cast<size_t>(width_) + static_cast<size_t>(ix)];
    } else {
        qgl.ReadPixels(ix, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    }
    if (d >= 1.0f) return 1;  // nothing drawn there: open sky
    return camera_->nearDistance / (1.0f - d) >= z ? 1 : 0;
}

bool RenderState::SaveScreenshot(const char* path)
{
    // The platform's writer reads the frame back and stores it top row first.
    return varneth::SaveScreenshot(path, width_, height_);
}

// ---------------------------------------------------------------------------
// Material passes

int32_t RenderState::AddMaterialPass(const MaterialParams* material)
{
    // A slot a released pass left is used again before the table grows.
    int32_t slot = 0;
    while (slot < passCount_ && passes_[slot]) ++slot;
    if (slot >= kMaxMaterialPasses) {
        LogText(LogLevel::Error, "txt_TooManyMaterialPasses", kMaxMaterialPasses);
        return -1;
    }
    MaterialPass* pass = new MaterialPass(this, &extensions_);
    pass->Build(material);
    passes_[slot] = pass;
    if (slot == passCount_) ++passCount_;
    return slot;
}

void RenderState::ReleaseMaterialPass(int32_t index)
{
    if (index < 0 || index >= passCount_ || !passes_[index]) return;
    if (currentPass_ == index) SelectMaterialPass(-1, nullptr, 1);
    passes_[index]->ReleasePass();
    delete passes_[index];
    passes_[index] = nullptr;
}

void RenderState::SelectMaterialPass(int32_t index, const MaterialParams* material, int32_t force)
{
    if (index < -1 || index >= passCount_ || (index >= 0 && !passes_[index])) index = -1;
    if (index == currentPass_ && !force) return;
    currentPass_ = index;
    if (index >= 0) {
        passes_[index]->Apply(material);
        return;
    }
    if (extensions_.fragmentShader) qgl.Disable(GL_FRAGMENT_SHADER_ATI);
    if (extensions_.registerCombiners) qgl.Disable(GL_REGISTER_COMBINERS_NV);
}

MaterialPass* RenderState::GetMaterialPass(int32_t index) const
{
    return (index >= 0 && index < passCount_) ? passes_[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Vertex buffers

int32_t RenderState::AddVertexBuffer(int32_t usage, int32_t vertexCount, const VertexSources& sources)
{
    // A slot a released buffer left is used again before the table grows.
    int32_t slot = 0;
    while (slot < vertexBufferCount_ && vertexBuffers_[slot]) ++slot;
    if (slot >= kMaxVertexBuffers) {
        LogText(LogLevel::Error, "txt_TooManyVertexBuffers", kMaxVertexBuffers);
        return -1;
    }
    VertexPath path =
        VertexBuffer::ChoosePath(extensions_, range_, gConfig.vertexBuffers != 0, gConfig.vertexExtensions != 0);
    VertexBuffer* buffer = new VertexBuffer(this, &extensions_, usage, path, vertexCount, sources);
    if (!buffer->Ok()) {
        delete buffer;
        return -1;
    }
    vertexBuffers_[slot] = buffer;
    if (slot == vertexBufferCount_) ++vertexBufferCount_;
    return slot;
}

void RenderState::ReleaseVertexBuffer(int32_t index)
{
    if (index < 0 || index >= vertexBufferCount_ || !vertexBuffers_[index]) return;
    // The next selection binds afresh, whatever slot it names.
    if (currentVertexBuffer_ == index) currentVertexBuffer_ = -1;
    delete vertexBuffers_[index];
    vertexBuffers_[index] = nullptr;
}

void RenderState::UpdateVertexBuffer(int32_t index, int32_t vertexCount, const VertexSources& sources)
{
    if (index < 0 || index >= vertexBufferCount_ || !vertexBuffers_[index]) return;
    vertexBuffers_[index]->Update(vertexCount, sources);
}

void RenderState::SelectVertexBuffer(int32_t index)
{
    if (index < 0 || index >= vertexBufferCount_ || !vertexBuffers_[index]) return;
    if (index == currentVertexBuffer_ && !vertexBuffers_[index]->Changed()) return;
    currentVertexBuffer_ = index;
    vertexBuffers_[index]->Bind();
}

VertexBuffer* RenderState::GetVertexBuffer(int32_t index) const
{
    return (index >= 0 && index < vertexBufferCount_) ? vertexBuffers_[index] : nullptr;
}

int32_t RenderState::AddIndexBuffer(int32_t usage, int32_t capacity, int32_t vertexCount)
{
    if (!extensions_.bufferObjects) return -1;
    if (indexBufferCount_ >= kMaxIndexBuffers) {
        // The caller draws from its own indices instead: nothing is lost but speed.
        return -1;
    }
    IndexBuffer* buffer = new IndexBuffer(this, usage, capacity, vertexCount);
    if (!buffer->Ok()) {
        delete buffer;
        return -1;
    }
    indexBuffers_[indexBufferCount_] = buffer;
    return indexBufferCount_++;
}

void RenderState::UpdateIndexBuffer(int32_t index, const uint32_t* indices, int32_t count)
{
    if (index < 0 || index >= indexBufferCount_) return;
    indexBuffers_[index]->Update(indices, count);
}

IndexBuffer* RenderState::GetIndexBuffer(int32_t index) const
{
    return (index >= 0 && index < indexBufferCount_) ? indexBuffers_[index] : nullptr;
}

void RenderState::BindArrayBuffer(uint32_t name)
{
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
    if (arrayBuffer_ == name) arrayBuffer_ = 0;
    if (elementBuffer_ == name) elementBuffer_ = 0;
}

// ---------------------------------------------------------------------------
// Texture cache

Texture* RenderState::FindCachedTexture(const char* name, int32_t kind, float strength) const
{
    return FindCachedTexture(name, kind, strength, nullptr);
}

Texture* RenderState::FindCachedTexture(const char* name, int32_t kind, float strength, int* frameIndex) const
{
    if (!gConfig.textureSharing || !name) return nullptr;
    for (int i = 0; i < textureCount_; ++i) {
        Texture* texture = textures_[i];
        if (!texture || texture->Kind() != kind || texture->Strength() != strength) continue;
        for (int f = 0; f < texture->FrameCount(); ++f) {
            const TextureFrame* frame = texture->Frame(f);
            if (frame->glName >= 0 && strncmp(frame->name, name, TextureFrame::kNameSize) == 0) {
                if (frameIndex) *frameIndex = f;
                return texture;
            }
        }
    }
    return nullptr;
}

int RenderState::ReloadTextureFile(const char* fileName)
{
    // Only the textures that made GL textures from the file upload again;
    // every texture sharing them sees the new pixels through the same names.
    int reloaded = 0;
    for (int i = 0; i < textureCount_; ++i) {
        if (textures_[i] && textures_[i]->ReloadFile(fileName)) ++reloaded;
    }
    return reloaded;
}

bool RenderState::AddCachedTexture(Texture* texture)
{
    for (int i = 0; i < textureCount_; ++i)
        if (textures_[i] == texture) return true;
    if (textureCount_ >= kMaxTextures) {
        LogText(LogLevel::Error, "txt_TextureCacheFull", kMaxTextures);
        return false;
    }
    textures_[textureCount_++] = texture;
    return true;
}

void RenderState::RemoveCachedTexture(Texture* texture)
{
    for (int i = 0; i < textureCount_; ++i) {
        if (textures_[i] == texture) {
            textures_[i] = textures_[textureCount_ - 1];
            textures_[--textureCount_] = nullptr;
            return;
        }
    }
}

} // namespace varneth
