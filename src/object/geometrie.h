#pragma once
// Geometrie: one mesh of an object. The loader fills the file data (name,
// flags, positions, colours, UV sets, edges, triangles, material table);
// mesh preparation fills the normal slots, render vertices, execute list,
// pass flags and vertex buffer; drawing keeps currentVisibility and the
// display lists. The skin and the shadow edges are owned; the material table
// is the owning Object's, referred to (never copied) and set when the
// geometry is added to the object.

#include "math/bounding_box.h"
#include "object/edge.h"
#include "object/triangle.h"
#include "render/resource_handle.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class RenderState;
class ShadowVolume;
struct Material;
struct Skincluster;

struct Geometrie {
    static constexpr int kNameSize = 256;
    static constexpr int kMaxUVSets = 2; // sets kept from the file
    static constexpr int kExecuteListReserve = 65536;

    Geometrie();
    ~Geometrie();
    Geometrie(const Geometrie&) = delete;
    Geometrie& operator=(const Geometrie&) = delete;

    // The material at index in the material table, or null when there is no
    // table or the index is outside it; the number of entries (0 without one).
    Material* MaterialAt(int32_t index) const;
    int32_t MaterialCount() const;
    // Frees the compiled display lists (also when the geometry goes); the
    // renderer's context must still be current.
    void DeleteDisplayLists();
    // Frees the vertex and index buffers, the display lists and the shadow
    // volume (also when the geometry goes).
    void ReleaseGpuResources();

    char name[kNameSize] = {};
    RenderState* renderer = nullptr;
    int32_t cullMode = 2; // CullMode: 2 Back, 3 Front (1 Off is kept)
    int32_t castShadows = 0;
    int32_t receiveShadows = 0;
    float nearClip = -1.0f; // negative: the camera's
    float farClip = -1.0f;
    float fogColour[4] = {-1, -1, -1, 0}; // all three negative: no fog colour of its own
    int32_t vertexCount = 0;
    int32_t colourCount = 0;
    int32_t normalSlotCount = 0;
    int32_t uvSetCount = 0;
    int32_t layerCount = 0; // most texture slots used by a material of its triangles
    int32_t uvCount[4] = {};
    int32_t renderVertexCount = 0;
    int32_t edgeCount = 0;
    int32_t triangleCount = 0;
    int32_t executeListLength = 0;

    std::vector<std::array<float, 3>> positions; // engine frame
    std::vector<std::array<float, 4>> colours;   // r, g, b, a per vertex (empty without vertex colours)
    std::vector<std::array<float, 3>> slotNormals;
    std::vector<std::array<float, 3>> slotTangents;
    std::vector<std::array<float, 3>> slotBinormals;
    std::array<std::vector<std::array<float, 2>>, 4> uvSets; // (u, 1 - v); freed after render vertices
    std::vector<std::array<float, 4>> slotLightVectors;     // initially (0, 0, 0, 1)
    std::vector<std::array<float, 3>> slotHalfVectors;      // initially 0
    std::vector<std::array<float, 3>> renderPositions;
    std::vector<std::array<float, 4>> renderColours;
    std::vector<std::array<float, 3>> renderNormals;
    std::vector<std::array<float, 2>> renderUV0;
    std::vector<std::array<float, 2>> renderUV1;
    std::vector<std::array<float, 4>> renderColourA; // all ones
    std::vector<std::array<float, 3>> renderColourB; // all ones
    std::vector<int32_t> renderSourcePosition;
    std::vector<int32_t> renderSourceSlot;
    std::vector<int32_t> slotVertex; // position index of each normal slot

    std::unique_ptr<Skincluster> skin; // null when not skinned
    std::vector<Edge> edges;
    std::vector<Triangle> triangles;
    // The material table triangles index into: the owning object's (it
    // outlives its geometries and the table object never moves), or a
    // builder's own in code. Not owned; null for none.
    const std::vector<std::unique_ptr<Material>>* materials = nullptr;
    std::vector<uint32_t> executeList;

    int32_t hasBlended = 0;
    int32_t hasOpaque = 0;
    int32_t hasSpecularMaterial = 0;
    int32_t hasVertexColours = 0;
    int32_t translucentVertexColours = 0;
    int32_t hasTexture4 = 0; // drawn unlit and in the lit pass
    int32_t node = -1;
    int32_t lodGroup = -1;
    VertexBufferHandle vertexBuffer;
    // The triangles of every draw block, in list order, in one index buffer
    // (invalid: drawn from the execute list's own words). Blocks that follow one
    // another with no command between them share their material and
    // textures, so they are one triangle list there and one draw call: the
    // run is drawn whole at its first block (indexRuns[block] gives its
    // range; the run's other blocks have a count of 0).
    struct IndexRange {
        int32_t first = 0;
        int32_t count = 0;
    };
    IndexBufferHandle indexBuffer;
    std::vector<IndexRange> indexRuns;
    float currentVisibility = 1.0f;
    int32_t displayListBase = -1;
    int32_t displayListCount = 0;
    std::unique_ptr<BoundingBox> bounds; // box of the positions

    // Edge structure of the shadow-volume pass, created by mesh preparation.
    std::unique_ptr<ShadowVolume> shadowEdges;
};

} // namespace varneth
