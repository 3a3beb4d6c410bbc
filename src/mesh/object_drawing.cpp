#include "mesh/object_drawing.h"

#include "math/vec3.h"
#include "anim/node_evaluation.h"
#include "anim/skinning.h"
#include "mesh/execute_replay.h"
#include "object/shadow_volume.h"
#include "object/object.h"
#include "render/line_drawing.h"
#include "render/render_state.h"
#include "resources/services.h"
#include "render/frame_stats.h"

#include <algorithm>
#include <cmath>

namespace varneth {

namespace {

// Below this intensity at a geometry's box a light is switched off for it.
constexpr float kMinIntensity = 0.05f;

const Matrix43 kIdentity;

TransformNode* NodeOf(Object& object, int32_t index)
{
    return object.GetNode(index);
}

// Packs the fog colour as 0xAARRGGBB, each component × 256 truncated and
// clamped to its byte (a component of 1.0 would otherwise carry into the
// next byte).
uint32_t PackFogColour(const float* rgba)
{
    auto byte = [](float c) -> uint32_t {
        const float scaled = c * 256.0f;
        if (scaled <= 0.0f) return 0;
        if (scaled >= 255.0f) return 255;
        return static_cast<uint32_t>(scaled);
    };
    return (byte(rgba[3]) << 24) | (byte(rgba[0]) << 16) | (byte(rgba[1]) << 8) | byte(rgba[2]);
}

// The skin's deformed positions and normals into the render vertices (and
// the shadow edge structure while shadows are on), once per frame: the
// first pass that draws the geometry after the skin was deformed.
void CopySkinnedShape(Geometrie& g)
{
    Skincluster& skin = *g.skin;
    if (!skin.done || skin.uploaded) return;
    skin.uploaded = 1;
    const size_t count = g.renderPositions.size();
    for (size_t r = 0; r < count; ++r) {
        const int32_t p = g.renderSourcePosition[r];
        const int32_t s = g.renderSourceSlot[r];
        if (p >= 0 && static_cast<size_t>(p) < skin.vertices.size()) {
            const float* result = skin.vertices[static_cast<size_t>(p)].result;
            g.renderPositions[r] = {result[0], result[1], result[2]};
        }
        if (s >= 0 && static_cast<size_t>(s) < skin.normals.size()) {
            const float* result = skin.normals[static_cast<size_t>(s)].result;
            g.renderNormals[r] = {result[0], result[1], result[2]};
        }
    }
    if (g.renderer && g.renderer->Settings().shadows && g.shadowEdges) {
        // Three floats per vertex, read straight from the skin's records.
        ShadowVolume& volume = *g.shadowEdges;
        const size_t n = std::min(skin.vertices.size(), volume.positions.size());
        for (size_t i = 0; i < n; ++i) {
            const float* result = skin.vertices[i].result;
            volume.positions[i] = {result[0], result[1], result[2]};
        }
        volume.MarkDeformed();
    }
    if (g.renderer && count > 0) {
        VertexSources sources;
        sources.data[kAttribPosition] = g.renderPositions[0].data();
        sources.data[kAttribNormal] = g.renderNormals[0].data();
        g.renderer->Resources().UpdateVertexBuffer(g.vertexBuffer, g.renderVertexCount, sources);
    }
}

// The box a geometry is tested and lit with: its skin's when skinned (the
// skinned shape lives where its joints are), else its own.
const BoundingBox* BoxOf(const Geometrie& g)
{
    if (g.skin && g.skin->bounds.minX <= g.skin->bounds.maxX) return &g.skin->bounds;
    return g.bounds.get();
}

struct DrawContext {
    Object& object;
    const Camera* camera;
    int lightCount;
    Light* const* lights;
    Light* light;
    FrameStats* stats;
    int pass;
    bool stencilFlag;
};

void DrawGeometryAt(DrawContext& c, Geometrie& g, int32_t nodeIndex)
{
    RenderState* renderer = c.object.renderer;
    TransformNode* node = NodeOf(c.object, nodeIndex);
    const BoundingBox* box = BoxOf(g);
    if (!renderer || !box) return;
    const Matrix43& world = node ? node->worldMatrix : kIdentity;
    const Matrix43& modelView = node ? node->modelViewMatrix : kIdentity;
    const RenderSettings& settings = renderer->Settings();
    const bool shadows = settings.shadows;
    const bool receives = g.receiveShadows != 0;

    // Stencil: in a lit pass, receivers draw only where no shadow was counted.
    if (c.stencilFlag && receives && shadows) {
        renderer->SetStencilFunc(StencilFunc::Greater, 129, 255);
        renderer->SetStencilOp(StencilOp::Keep, StencilOp::Keep, StencilOp::Keep);
    } else {
        renderer->SetStencilTest(SwitchMode::Off);
    }
    // Lit: drawn in the additive pass of each light; shadowed: the opaque
    // pass leaves the shadow-casting lights to those passes.
    bool lit = g.hasTexture4 || (receives && shadows);
    const bool shadowed = !g.hasTexture4 && receives && shadows && !c.light;
    if (shadowed) lit = false;
    // Receivers push the reach of the shadow volumes out past themselves.
    if (!c.stencilFlag && receives && shadows && !(lit && c.light)) {
        for (int i = 0; i < c.lightCount; ++i) {
            if (c.lights[i]) ExtendShadowReach(*c.lights[i], *box, world);
        }
    }
    // A lit pass draws only lit geometry, and only for a light that can
    // matter to it.
    if (c.light && ((!g.hasTexture4 && !c.light->castShadows) || !lit)) return;
    // 5, 6. Visibility and pass filter.
    g.currentVisibility = node ? node->visibility : 1.0f;
    if (g.currentVisibility <= 0.0f) return;
    if (c.pass == 0 && (!g.hasOpaque || g.currentVisibility < 1.0f)) return;
    if (c.pass == 1 && !g.hasBlended && g.currentVisibility >= 1.0f) return;
    // Counted as considered; as drawn only once it is.
    if (c.stats) {
        ++c.stats->objects[1];
        c.stats->polys[1] += g.triangleCount;
    }
    // 8, 9. Clip range and view test.
    renderer->View().SetClipRange(g.nearClip, g.farClip);
    if (settings.boundaryBoxes && !g.skin) {
        renderer->SetModelView(0, &modelView.m[0][0]);
        for (const auto& edge : BoundingBox::kEdges) DrawLine(box->corners[edge[0]], box->corners[edge[1]]);
    }
    if (!box->IsVisible(modelView, renderer->View().GetViewBounds())) return;
    // Fog colour: a geometry without its own uses the scene's.
    const uint32_t packed = PackFogColour(g.fogColour);
    if ((g.fogColour[0] < 0.0f && g.fogColour[1] < 0.0f && g.fogColour[2] < 0.0f) || packed == 0xFFFFFFFFu) {
        renderer->SelectFogColour(0, 0);
    } else {
        renderer->SetSecondFogColour(packed);
    }
    // Lights. Their positions are in eye space and GL takes them through
    // the model-view loaded when a light is switched on: load the eye frame.
    renderer->SetModelView(0, nullptr);
    if (!lit) {
        for (int i = 0; i < c.lightCount; ++i) {
            Light* l = c.lights[i];
            if (!l || !l->lightsGeometry) continue;
            if (shadowed && l->castShadows) continue;
            if (IntensityAt(*l, *box, world) >= kMinIntensity) {
                renderer->EnableLight(&l->params);
            } else {
                renderer->DisableLight(&l->params);
            }
        }
    } else {
        renderer->DisableAllLights();
        if (c.light && c.light->lightsGeometry && IntensityAt(*c.light, *box, world) >= kMinIntensity) {
            renderer->EnableLight(&c.light->params);
        } else if (c.light) {
            return;
        }
    }
    // Skinned shape.
    if (g.skin) CopySkinnedShape(g);
    renderer->SetCull(static_cast<CullMode>(g.cullMode));
    renderer->SetModelView(0, &modelView.m[0][0]);
    // Per-slot light vectors for the normal-mapped layer.
    if (g.hasTexture4 && c.light && node) {
        float eye[3];
        CameraPosition(c.camera, eye);
        ComputeTangentSpaceLighting(g, *node, *c.light, eye);
    }
    // Display lists for static geometry (skinned and per-light coloured
    // geometry changes its vertices every frame, so it is drawn directly).
    if (settings.displayLists && !g.skin && !g.hasTexture4 && g.displayListBase < 0) CompileDisplayLists(g);
    // A geometry whose buffer is gone (a full table at load) is not drawn,
    // and not counted as drawn.
    if (g.displayListBase < 0 && !renderer->Resources().SelectVertexBuffer(g.vertexBuffer)) return;
    if (c.stats) {
        ++c.stats->objects[0];
        c.stats->polys[0] += g.triangleCount;
    }
    ReplayTables tables;
    tables.materials = &c.object.materials;
    tables.textures = &c.object.textures;
    ReplayExecuteList(g, tables, c.stats, c.pass, c.light != nullptr);
}

Geometrie* GeometryAt(Object& object, int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(object.geometries.size())) return nullptr;
    return object.geometries[static_cast<size_t>(index)].get();
}

// Walks geometries and instances with the LOD rules: a LOD group is drawn
// only through its first entry's geometry, choosing the member from the
// distance of the node it is drawn at.
template <typename DrawAt>
void ForEachDrawnGeometry(Object& object, const Camera* camera, DrawAt drawAt)
{
    float eye[3];
    CameraPosition(camera, eye);
    auto firstOfGroup = [&](int32_t group) -> int32_t {
        if (group < 0 || group >= static_cast<int32_t>(object.lodGroups.size())) return -1;
        const LODGroup& lod = *object.lodGroups[static_cast<size_t>(group)];
        return lod.entries.empty() ? -1 : lod.entries[0].geometry;
    };
    for (size_t i = 0; i < object.geometries.size(); ++i) {
        Geometrie& g = *object.geometries[i];
        if (g.lodGroup < 0) {
            drawAt(g, g.node);
            continue;
        }
        if (firstOfGroup(g.lodGroup) != static_cast<int32_t>(i)) continue;
        if (Geometrie* chosen = GeometryAt(object, object.ChooseLOD(g.lodGroup, g.node, eye))) drawAt(*chosen, g.node);
    }
    for (const auto& instance : object.instances) {
        if (instance->lodGroup < 0) {
            if (Geometrie* g = GeometryAt(object, instance->geometry)) drawAt(*g, instance->node);
            continue;
        }
        if (firstOfGroup(instance->lodGroup) != instance->geometry) continue;
        if (Geometrie* chosen = GeometryAt(object, object.ChooseLOD(instance->lodGroup, instance->node, eye))) {
            drawAt(*chosen, instance->node);
        }
    }
}

} // namespace

void CameraPosition(const Camera* camera, float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
    if (!camera) return;
    Matrix43 inverse = camera->viewMatrix;
    inverse.Invert();
    inverse.GetTranslation(out);
}

void BeginObjectFrame(Object& object)
{
    for (auto& g : object.geometries) {
        if (!g->skin) continue;
        g->skin->done = 0;
        g->skin->uploaded = 0;
    }
}

void CollectLights(Object& object, Light** listA, Light** listB, Light** ambient, int* countA, int* countB,
                   int capacity, FrameStats* stats)
{
    int added = 0;
    bool refused = false;
    for (auto& record : object.lights) {
        Light* light = record.get();
        if (light->type == Light::kAmbient) {
            if (ambient) *ambient = light;
            continue;
        }
        if (light->lightsGeometry) {
            if (*countA < capacity) {
                listA[(*countA)++] = light;
                ++added;
            } else {
                refused = true;
            }
        }
        if ((light->isFlare || light->directional) && listB && countB) {
            if (*countB < capacity) {
                listB[(*countB)++] = light;
            } else {
                refused = true;
            }
        }
    }
    if (refused) LogText(LogLevel::Error, "txt_TooManyLights", capacity);
    if (stats) {
        stats->materials[1] += static_cast<int32_t>(object.materials.size());
        stats->textures[1] += static_cast<int32_t>(object.textures.size());
        stats->lights += added;
    }
}

void DrawObject(Object& object, const Camera* camera, int lightCount, Light* const* lights, Light* light,
                FrameStats* stats, int pass, bool stencilFlag)
{
    RenderState* renderer = object.renderer;
    if (!renderer) return;
    const RenderSettings& settings = renderer->Settings();
    renderer->SetPNTriangles(settings.pnTessellation);
    if (settings.nodes) {
        renderer->SetRenderStates(DepthMode::LessEqual, SwitchMode::On, SwitchMode::On, CullMode::Back,
                                  BlendMode::Opaque);
        for (auto& node : object.nodes) {
            renderer->SetModelView(0, &node->modelViewMatrix.m[0][0]);
            DrawAxes(settings.jointSize);
        }
    }
    renderer->SetRenderStates(DepthMode::LessEqual, SwitchMode::On, SwitchMode::On, CullMode::Back,
                              BlendMode::AlphaBlend);
    if (pass == 0 && stats) {
        stats->nodes[0] += static_cast<int32_t>(object.nodes.size());
        stats->nodes[1] += static_cast<int32_t>(object.nodes.size());
    }
    // Deformed at the frame's first pass only (BeginObjectFrame clears the flag).
    for (auto& g : object.geometries)
        if (g->skin) Deform(*g->skin, object.nodes);
    DrawContext context{object, camera, lightCount, lights, light, stats, pass, stencilFlag};
    ForEachDrawnGeometry(object, camera, [&](Geometrie& g, int32_t node) { DrawGeometryAt(context, g, node); });
}

void DrawObjectShadowVolumes(Object& object, const Camera* camera, Light* light, FrameStats* stats)
{
    RenderState* renderer = object.renderer;
    if (!renderer || !light) return;
    const Matrix43& view = camera ? camera->viewMatrix : kIdentity;
    ForEachDrawnGeometry(object, camera, [&](Geometrie& g, int32_t nodeIndex) {
        if (!g.castShadows || !g.shadowEdges) return;
        TransformNode* node = NodeOf(object, nodeIndex);
        if (node && node->visibility <= 0.0f) return;
        const BoundingBox* box = BoxOf(g);
        if (!box) return;
        if (g.skin) CopySkinnedShape(g);
        renderer->SetModelView(0, &view.m[0][0]);
        const Matrix43& world = node ? node->worldMatrix : kIdentity;
        if (!light->castShadows || IntensityAt(*light, *box, world) < kMinIntensity) return;
        ShadowVolume& volume = *g.shadowEdges;
        const RenderSettings& settings = renderer->Settings();
        if (volume.IsVisible(*box, world, *light, view, renderer->View().GetViewBounds(), settings.boundaryBoxes)) {
            if (volume.Draw(world, *light, settings.closeVolumes) > 0 && stats) ++stats->shadows[0];
        }
        if (stats) ++stats->shadows[1];
    });
}

void ComputeTangentSpaceLighting(Geometrie& g, const TransformNode& node, const Light& light, const float eye[3])
{
    const Matrix43& world = node.worldMatrix;
    const float* l = light.worldPosition;
    // Decay 0: no fall-off with distance, only the node's own z scale.
    const float* zRow = world.m[2];
    const float zLength = Length(zRow);
    const float flat = zLength > 0.0f ? 1.0f / zLength : 1.0f;
    const size_t slots = g.slotNormals.size();
    for (size_t s = 0; s < slots; ++s) {
        const int32_t v = s < g.slotVertex.size() ? g.slotVertex[s] : -1;
        float local[3] = {0, 0, 0};
        if (g.skin && v >= 0 && static_cast<size_t>(v) < g.skin->vertices.size()) {
            const float* r = g.skin->vertices[static_cast<size_t>(v)].result;
            local[0] = r[0];
            local[1] = r[1];
            local[2] = r[2];
        } else if (v >= 0 && static_cast<size_t>(v) < g.positions.size()) {
            local[0] = g.positions[static_cast<size_t>(v)][0];
            local[1] = g.positions[static_cast<size_t>(v)][1];
            local[2] = g.positions[static_cast<size_t>(v)][2];
        }
        float p[3];
        world.TransformPoint(local, p);
        float t[3], b[3], n[3];
        world.TransformVector(g.slotTangents[s].data(), t);
        world.TransformVector(g.slotBinormals[s].data(), b);
        world.TransformVector(g.slotNormals[s].data(), n);
        Normalise(t);
        Normalise(b);
        Normalise(n);
        const float toLight[3] = {l[0] - p[0], l[1] - p[1], l[2] - p[2]};
        const float d = Length(toLight);
        float lv[3] = {Dot(toLight, t), Dot(toLight, b), Dot(toLight, n)};
        Normalise(lv);
        float attenuation = flat;
        if (light.decay == 1) attenuation = 1.0f / (d + 1.0f);
        if (light.decay == 2 || light.decay == 3) attenuation = 1.0f / (d * d + 1.0f);
        g.slotLightVectors[s] = {lv[0] * 0.5f + 0.5f, lv[1] * 0.5f + 0.5f, lv[2] * 0.5f + 0.5f, attenuation};
        if (g.hasSpecularMaterial) {
            const float toEye[3] = {eye[0] - p[0], eye[1] - p[1], eye[2] - p[2]};
            float ev[3] = {Dot(toEye, t), Dot(toEye, b), Dot(toEye, n)};
            Normalise(ev);
            float h[3] = {lv[0] + ev[0], lv[1] + ev[1], lv[2] + ev[2]};
            Normalise(h);
            g.slotHalfVectors[s] = {h[0] * 0.5f + 0.5f, h[1] * 0.5f + 0.5f, h[2] * 0.5f + 0.5f};
        }
    }
    const size_t count = g.renderColourA.size();
    for (size_t r = 0; r < count; ++r) {
        const int32_t s = g.renderSourceSlot[r];
        if (s < 0 || static_cast<size_t>(s) >= slots) continue;
        g.renderColourA[r] = g.slotLightVectors[static_cast<size_t>(s)];
        g.renderColourB[r] = g.slotHalfVectors[static_cast<size_t>(s)];
    }
    if (g.renderer && count > 0) {
        VertexSources sources;
        sources.data[kAttribColour] = g.renderColourA[0].data();
        if (g.hasSpecularMaterial) sources.data[kAttribSecondary] = g.renderColourB[0].data();
        g.renderer->Resources().UpdateVertexBuffer(g.vertexBuffer, g.renderVertexCount, sources);
    }
}

} // namespace varneth
