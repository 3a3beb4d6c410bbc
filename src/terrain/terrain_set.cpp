/*
 * Holds a fixed number of terrains and texture layers, one shared material and one vertex buffer,
 * and draws every terrain in batches. Load builds a Terrain, loads its colour and detail layers,
 * grows the vertex cache to fit the grid, and sets up the material. Draw sets the render states
 * and lights, then for each terrain binds its textures and walks its quadtree. During the walk,
 * AddPatch turns each chosen patch into a four-triangle fan. VertexOf shares grid points between
 * patches through a stamp-keyed cache, and Flush draws the batch when it is full or at the end of
 * each terrain. current_ is set only during Draw.
 */
#include "terrain/terrain_set.h"

#include "anim/node_evaluation.h"
#include "object/camera.h"
#include "object/light.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/services.h"
#include "render/frame_stats.h"
#include "terrain/terrain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace varneth {

namespace {

// An empty curve list, so placements and the material are evaluated without any animation.
const CurveList kNoCurves;
constexpr int32_t kLayerModulate = 2;  // the detail layer multiplies the colour layer
constexpr int32_t kTrianglesPerPatch = 4;

} // namespace

TerrainSet::TerrainSet(RenderState* renderer, int terrainCapacity, int layerCapacity, int vertexCapacity)
    : renderer_(renderer)
{
    // The threshold is the reciprocal of the bias: bias 2 accepts patches whose projected error is
    // at most 0.5.
    threshold_ = 1.0f / (renderer ? renderer->Settings().terrainBias : RenderSettings{}.terrainBias);
    terrainCapacity_ = std::max(terrainCapacity, 0);
    layerCapacity_ = std::max(layerCapacity, 0);
    // A batch must hold at least one patch.
    vertexCapacity_ = std::max(vertexCapacity, kFanVertices);
    indexCapacity_ = vertexCapacity_ * kIndicesPerVertex;
    terrains_.reset(new (std::nothrow) std::unique_ptr<Terrain>[static_cast<size_t>(terrainCapacity_)]);
    layers_.reset(new (std::nothrow) std::unique_ptr<TextureRecord>[static_cast<size_t>(layerCapacity_)]);
    // With an allocation missing, the capacity becomes 0, so Load and LoadLayer refuse everything.
    if (!terrains_) terrainCapacity_ = 0;
    if (!layers_) layerCapacity_ = 0;

    // "terrainmat": white, lit, without specular, opaque.
    snprintf(material_.name, sizeof material_.name, "%s", "terrainmat");
    for (int k = 0; k < 4; ++k) {
        material_.ambient[k] = 1.0f;
        material_.colour[k] = 1.0f;
        // Specular colour is black, with alpha 1.
        material_.specular[k] = k == 3 ? 1.0f : 0.0f;
    }
    material_.diffuse = 1.0f;
    material_.transparency = 0.0f;
    material_.layerValue = kLayerModulate;

    const size_t vertices = static_cast<size_t>(vertexCapacity_);
    positions_.reset(new (std::nothrow) float[vertices * 3]());
    normals_.reset(new (std::nothrow) float[vertices * 3]());
    texCoords_.reset(new (std::nothrow) float[vertices * 2]());
    indices_.reset(new (std::nothrow) uint32_t[static_cast<size_t>(indexCapacity_)]());
    // If any array is missing, no vertex buffer is made, so Draw returns at once.
    if (!positions_ || !normals_ || !texCoords_ || !indices_) {
        vertexCapacity_ = 0;
        indexCapacity_ = 0;
    }
    if (renderer_ && vertexCapacity_ > 0) {
        VertexSources sources;
        sources.data[kAttribPosition] = positions_.get();
        sources.data[kAttribNormal] = normals_.get();
        sources.data[kAttribTexCoord0] = texCoords_.get();
        // Both texture units read the same coordinates; the detail layer's repeat comes from its
        // placement.
        sources.data[kAttribTexCoord1] = texCoords_.get();
        vertexBuffer_ = renderer_->Resources().AddVertexBuffer(1, vertexCapacity_, sources);
    }
}

TerrainSet::~TerrainSet()
{
    // Without a renderer, neither the buffer nor the material pass was created.
    if (!renderer_) return;
    renderer_->Resources().ReleaseVertexBuffer(&vertexBuffer_);
    renderer_->Resources().ReleaseMaterialPass(&material_.materialPass);
}

const Terrain* TerrainSet::GetTerrain(int index) const
{
    // Out-of-range indexes give nullptr, including the -1 a failed LoadLayer returns.
    if (index < 0 || index >= terrainCount_) return nullptr;
    return terrains_[static_cast<size_t>(index)].get();
}

const TextureRecord* TerrainSet::Layer(int index) const
{
    if (index < 0 || index >= layerCount_) return nullptr;
    return layers_[static_cast<size_t>(index)].get();
}

int32_t TerrainSet::LoadLayer(const char* file, float repeat)
{
    // -1 means no layer; Draw then clears that texture unit for the terrain.
    if (!file || !file[0] || layerCount_ >= layerCapacity_) return -1;
    auto layer = std::make_unique<TextureRecord>();
    snprintf(layer->names[0], sizeof layer->names[0], "%s", file);
    layer->nameCount = 1;
    layer->placement[TextureRecord::kRepeatU] = repeat;
    layer->placement[TextureRecord::kRepeatV] = repeat;
    if (renderer_) {
        layer->texture = std::make_unique<Texture>(1, renderer_, false, false);
        // On failure the layer is discarded and its slot stays free.
        if (!layer->texture || !layer->texture->LoadTexture(file, 1, 0, Texture::kKindNormal, 0.0f) ||
            layer->texture->FrameCount() < 1)
            return -1;  // the texture reports its own error
    }
    // Evaluated once here without a camera; Draw evaluates it again every frame with the camera
    // and time.
    EvaluateTexturePlacement(*layer, kNoCurves, nullptr, 0.0f, true);
    layer->SyncPlacement();
    layers_[static_cast<size_t>(layerCount_)] = std::move(layer);
    return layerCount_++;
}

bool TerrainSet::Load(const char* colourFile, const char* detailFile, const char* heightMapFile, float detailRepeat,
                      float x0, float x1, float y0, float y1, float z0, float z1)
{
    if (terrainCount_ >= terrainCapacity_) {
        LogText(LogLevel::Error, "txt_TooManyTerrains", terrainCapacity_, heightMapFile ? heightMapFile : "");
        return false;
    }
    auto terrain = std::make_unique<Terrain>(renderer_);
    const float bounds[6] = {x0, x1, y0, y1, z0, z1};
    // Terrain::Load logs its own errors.
    if (!terrain->Load(heightMapFile, bounds)) return false;

    const size_t points = static_cast<size_t>(terrain->gridWidth) * static_cast<size_t>(terrain->gridHeight);
    // The cache is shared by all terrains and only grows, to one slot per point of the largest
    // grid. New zeroed arrays with stamp 1 make every entry start stale.
    if (points > cacheSize_) {
        cacheIndex_.reset(new (std::nothrow) uint32_t[points]());
        cacheStamp_.reset(new (std::nothrow) uint32_t[points]());
        cacheSize_ = (cacheIndex_ && cacheStamp_) ? points : 0;
        stamp_ = 1;
        // The terrain is dropped. A cache size of 0 also stops Draw for terrains already loaded,
        // until a later Load regrows the cache.
        if (cacheSize_ == 0) {
            LogText(LogLevel::Error, "txt_TerrainHeightMapError", heightMapFile ? heightMapFile : "");
            return false;
        }
    }

    // A layer that fails to load leaves -1, but the terrain is still added.
    terrain->colourLayer = LoadLayer(colourFile, 1.0f);
    terrain->detailLayer = LoadLayer(detailFile, detailRepeat);
    // The material's texture slots name the layers; its stage set-up
    // (colour, then detail combined over it) is built once here.
    material_.textures[0] = terrain->colourLayer;
    material_.textures[1] = terrain->detailLayer;
    EvaluateMaterial(material_, kNoCurves, 0.0f, true);
    // The material pass is created once, by the first Load that has a renderer.
    if (renderer_ && !material_.materialPass.Valid()) {
        material_.materialPass = renderer_->Resources().AddMaterialPass(&material_.params);
        material_.params.pass = material_.materialPass;
    }
    terrains_[static_cast<size_t>(terrainCount_++)] = std::move(terrain);
    return true;
}

uint32_t TerrainSet::VertexOf(int32_t x, int32_t z)
{
    const Terrain& t = *current_;
    const size_t point = static_cast<size_t>(z) * static_cast<size_t>(t.gridWidth) + static_cast<size_t>(x);
    // An equal stamp means the point already has a vertex in the current batch, so its index is
    // reused.
    if (cacheStamp_[point] == stamp_) return cacheIndex_[point];
    const uint32_t v = static_cast<uint32_t>(vertexCount_++);
    t.Position(x, z, &positions_[v * 3]);
    memcpy(&normals_[v * 3], t.Normal(x, z), 3 * sizeof(float));
    // Example: a 9 x 9 grid gives texScaleU 1/8, so x = 4 maps to u = 0.5 and the last column to
    // 1.
    texCoords_[v * 2 + 0] = static_cast<float>(x) * texScaleU_;
    texCoords_[v * 2 + 1] = static_cast<float>(z) * texScaleV_;
    cacheStamp_[point] = stamp_;
    cacheIndex_[point] = v;
    return v;
}

void TerrainSet::AddPatch(void* user, int32_t x0, int32_t z0, int32_t w, int32_t h)
{
    TerrainSet& set = *static_cast<TerrainSet*>(user);
    // Flushed before any VertexOf call, so the bumped stamp makes every index this patch uses
    // belong to the new batch. A patch adds at most kFanVertices vertices and 12 indexes.
    if (set.vertexCount_ + kFanVertices > set.vertexCapacity_ ||
        set.indexCount_ + kTrianglesPerPatch * 3 > set.indexCapacity_)
        set.Flush();
    // The fan: the centre, then the corners round to the first again.
    const uint32_t centre = set.VertexOf(x0 + w / 2, z0 + h / 2);
    const uint32_t corners[5] = {set.VertexOf(x0, z0), set.VertexOf(x0 + w, z0), set.VertexOf(x0 + w, z0 + h),
                                 set.VertexOf(x0, z0 + h), 0};
    // The triangles are (centre, c00, c10), (centre, c10, c11), (centre, c11, c01) and (centre,
    // c01, c00); Draw turns culling off, so winding does not hide any of them.
    for (int i = 0; i < kTrianglesPerPatch; ++i) {
        uint32_t* out = &set.indices_[static_cast<size_t>(set.indexCount_)];
        out[0] = centre;
        out[1] = corners[i];
        out[2] = corners[(i + 1) % 4];
        set.indexCount_ += 3;
    }
}

void TerrainSet::Flush()
{
    if (indexCount_ > 0 && renderer_) {
        VertexSources sources;
        sources.data[kAttribPosition] = positions_.get();
        sources.data[kAttribNormal] = normals_.get();
        sources.data[kAttribTexCoord0] = texCoords_.get();
        sources.data[kAttribTexCoord1] = texCoords_.get();
        GpuResources& resources = renderer_->Resources();
        // If the upload or the selection fails, the batch is not drawn but is still counted below.
        if (resources.UpdateVertexBuffer(vertexBuffer_, vertexCount_, sources) && resources.SelectVertexBuffer(vertexBuffer_))
            renderer_->DrawTriangles(indices_.get(), indexCount_);
    }
    if (indexCount_ > 0) {
        lastTriangles_ += indexCount_ / 3;
        ++lastBatches_;
        // The largest batch is measured in vertices.
        lastLargestBatch_ = std::max(lastLargestBatch_, vertexCount_);
    }
    vertexCount_ = 0;
    indexCount_ = 0;
    // A new stamp empties the vertex cache; on wrap-around clear it for real.
    if (++stamp_ == 0) {
        // Stamp 0 is never used, because the zeroed arrays would match it.
        std::fill(cacheStamp_.get(), cacheStamp_.get() + cacheSize_, 0u);
        stamp_ = 1;
    }
}

void TerrainSet::Draw(const Camera* camera, int lightCount, Light* const* lights, FrameStats* stats, float time)
{
    // Reset first so that the statistics read zero after an early return.
    lastTriangles_ = 0;
    lastBatches_ = 0;
    lastLargestBatch_ = 0;
    if (!renderer_ || !camera || terrainCount_ == 0 || !vertexBuffer_.Valid() || cacheSize_ == 0) return;
    RenderState& r = *renderer_;
    const RenderSettings& settings = r.Settings();
    // Recomputed every frame so that a change in the bias takes effect.
    threshold_ = 1.0f / settings.terrainBias;

    for (int i = 0; i < layerCount_; ++i) {
        EvaluateTexturePlacement(*layers_[static_cast<size_t>(i)], kNoCurves, camera, time, false);
        layers_[static_cast<size_t>(i)]->SyncPlacement();
    }
    EvaluateMaterial(material_, kNoCurves, time, false);

    r.SetRenderStates(DepthMode::LessEqual, SwitchMode::On, SwitchMode::On, CullMode::Off, BlendMode::Opaque);
    r.View().SetClipRange(-1.0f, -1.0f);
    r.SelectFogColour(0, 0);
    // Light positions are in eye space: GL takes them through the model-view
    // in place when a light is switched on, so load the eye frame first.
    r.SetModelView(0, nullptr);
    for (int i = 0; i < lightCount; ++i) {
        // Only lights flagged lightsGeometry light the terrain.
        if (lights && lights[i] && lights[i]->lightsGeometry) r.EnableLight(&lights[i]->params);
    }
    r.SetLighting(SwitchMode::On);
    r.SetMaterial(&material_.params, 1.0f);
    // The terrain is in world coordinates: its model-view is the view.
    r.SetModelView(0, &camera->viewMatrix.m[0][0]);

    for (int i = 0; i < terrainCount_; ++i) {
        const Terrain& t = *terrains_[static_cast<size_t>(i)];
        // VertexOf indexes the cache by grid point, so a grid larger than the cache is skipped.
        if (t.Empty() || static_cast<size_t>(t.gridWidth) * static_cast<size_t>(t.gridHeight) > cacheSize_) continue;
        const TextureRecord* colour = Layer(t.colourLayer);
        const TextureRecord* detail = Layer(t.detailLayer);
        // Each terrain binds its own layers, not the ones Load last put in the material's slots.
        if (colour && colour->texture) colour->texture->Bind(0);
        else r.SetTexture(0, nullptr, nullptr);
        if (detail && detail->texture) detail->texture->Bind(1);
        else r.SetTexture(1, nullptr, nullptr);
        // The colour texture spans the height map once.
        current_ = &t;
        texScaleU_ = 1.0f / static_cast<float>(t.gridWidth - 1);
        texScaleV_ = 1.0f / static_cast<float>(t.gridHeight - 1);
        // AddPatch receives this set as its user pointer.
        terrains_[static_cast<size_t>(i)]->Walk(camera->viewMatrix, r.View().GetViewBounds(), threshold_,
                                                settings.boundaryBoxes, AddPatch, this);
        // Flushed for every terrain: cache slots are keyed only by grid point, so a still-matching
        // stamp would hand the next terrain this terrain's vertex indexes.
        Flush();
    }
    current_ = nullptr;
    if (stats) {
        // Both counters get the same triangle count.
        stats->polys[0] += lastTriangles_;
        stats->polys[1] += lastTriangles_;
    }
    // The scene's passes start from empty texture units and no material.
    r.SetTexture(0, nullptr, nullptr);
    r.SetTexture(1, nullptr, nullptr);
    r.SetMaterial(nullptr, 1.0f);
}

} // namespace varneth
