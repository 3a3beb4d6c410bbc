#pragma once
// TerrainSet: the scene's height-field terrain with what it is drawn with:
// the material "terrainmat", the texture layers (a colour texture stretched
// once over the terrain and a detail texture repeated over it, combined by
// the material's texture stages), and one vertex buffer shared by all its
// terrains that is refilled every frame from the patches the walk chooses.
// The level of detail follows `terrainbias`: the threshold is its inverse.
// Given the renderer (not owned; without one the terrain is built but never
// drawn). Capacities fixed at creation: terrains, texture layers and vertices
// per batch; a frame that needs more vertices draws in several batches.

#include "object/material.h"
#include "object/texture_record.h"

#include <cstdint>
#include <memory>

namespace varneth {

class RenderState;
class Terrain;
struct Camera;
struct FrameStats;
struct Light;

class TerrainSet {
public:
    static constexpr int kIndicesPerVertex = 6;  // index room per vertex of a batch
    static constexpr int kFanVertices = 5;       // new vertices one patch can need

    TerrainSet(RenderState* renderer, int terrainCapacity, int layerCapacity, int vertexCapacity);
    ~TerrainSet();
    TerrainSet(const TerrainSet&) = delete;
    TerrainSet& operator=(const TerrainSet&) = delete;

    // Adds one terrain: its colour and detail textures (detail may be empty),
    // the height map, the detail texture's repeat and the box it fills
    // (x0, x1, y0, y1, z0, z1). False (logged) when the set is full or the
    // height map is refused; missing textures only leave their layer out.
    bool Load(const char* colourFile, const char* detailFile, const char* heightMapFile, float detailRepeat,
              float x0, float x1, float y0, float y1, float z0, float z1);

    // Draws every terrain for camera K at time (animation frames) with the
    // scene's lights, adding the triangles drawn to the statistics (may be
    // null). The model-view and the texture units are left as the scene's
    // passes expect them: units 0 and 1 empty, no material.
    void Draw(const Camera* camera, int lightCount, Light* const* lights, FrameStats* stats, float time);

    float Threshold() const { return threshold_; }
    int TerrainCount() const { return terrainCount_; }
    const Terrain* GetTerrain(int index) const;
    int LayerCount() const { return layerCount_; }
    const TextureRecord* Layer(int index) const;
    const Material& TerrainMaterial() const { return material_; }
    int VertexCapacity() const { return vertexCapacity_; }
    // What the last Draw produced: triangles, vertex buffer fills (batches)
    // and the largest number of vertices in one batch.
    int LastTriangles() const { return lastTriangles_; }
    int LastBatches() const { return lastBatches_; }
    int LastLargestBatch() const { return lastLargestBatch_; }

private:
    static void AddPatch(void* user, int32_t x0, int32_t z0, int32_t w, int32_t h);
    int32_t LoadLayer(const char* file, float repeat);
    uint32_t VertexOf(int32_t x, int32_t z);
    void Flush();

    RenderState* renderer_;
    float threshold_ = 0.0f;
    Material material_;
    int32_t terrainCapacity_ = 0;
    int32_t terrainCount_ = 0;
    std::unique_ptr<std::unique_ptr<Terrain>[]> terrains_;
    int32_t layerCapacity_ = 0;
    int32_t layerCount_ = 0;
    std::unique_ptr<std::unique_ptr<TextureRecord>[]> layers_;

    // The batch being filled: vertex arrays (the sources of the shared
    // vertex buffer), triangle indices and the per-grid-point cache of the
    // vertex each point became in this batch (valid where its stamp is the
    // batch's).
    int32_t vertexCapacity_ = 0;
    int32_t indexCapacity_ = 0;
    VertexBufferHandle vertexBuffer_;
    std::unique_ptr<float[]> positions_;
    std::unique_ptr<float[]> normals_;
    std::unique_ptr<float[]> texCoords_;
    std::unique_ptr<uint32_t[]> indices_;
    std::unique_ptr<uint32_t[]> cacheIndex_;
    std::unique_ptr<uint32_t[]> cacheStamp_;
    size_t cacheSize_ = 0;
    uint32_t stamp_ = 1;
    int32_t vertexCount_ = 0;
    int32_t indexCount_ = 0;
    const Terrain* current_ = nullptr;  // the terrain being walked
    float texScaleU_ = 0.0f;
    float texScaleV_ = 0.0f;

    int32_t lastTriangles_ = 0;
    int32_t lastBatches_ = 0;
    int32_t lastLargestBatch_ = 0;
};

} // namespace varneth
