#pragma once
// Mesh preparation: turns a Geometrie as read from its file (positions,
// per-corner UV indices, hard edges, per-triangle materials) into what
// drawing needs: smoothed normal frames per smoothing region around each
// vertex, triangles grouped by material, unique render vertices, the
// ExecuteList, the pass flags, the vertex buffer and, for shadow casters, the
// shadow edge structure. Runs once per geometry at the end of loading.
// The steps are public so that tools and tests can run them one by one;
// PrepareGeometrie runs them all in order.

#include <cstdint>

namespace varneth {

struct Geometrie;

struct PrepareOptions {
    bool useStrips = false;
    // Build the shadow edge structure for casters (needs no GL context; its
    // vertex buffer is only registered when the geometry has a renderer).
    bool shadowEdges = true;
};

// All steps, in order (a geometry that has its list already is left alone).
// Takes useStrips from the settings of the geometry's renderer (the
// defaults without one).
void PrepareGeometrie(Geometrie& geometry);
void PrepareGeometrie(Geometrie& geometry, const PrepareOptions& options);

// Most texture slots in use by the material of any triangle.
void ComputeLayerCount(Geometrie& geometry);
// Triangle A / B of every edge: the last triangle with the side a->b / b->a.
void ComputeEdgeTriangles(Geometrie& geometry);
// Face tangent and binormal of every triangle from its last UV set.
void ComputeTriangleFrames(Geometrie& geometry);
// Normal slots around hard edges (expects the edge triangles and frames).
void BuildNormalSlots(Geometrie& geometry);
// Triangles grouped by material: each triangle pulls the later ones of its
// material right behind it (swapping records), in order of appearance.
void GroupByMaterial(Geometrie& geometry);
// One render vertex per distinct (position, slot, UV 0, UV 1) corner.
void BuildRenderVertices(Geometrie& geometry);
// The command stream, optimised with strips or for the vertex cache.
void BuildExecuteList(Geometrie& geometry, bool useStrips);
// The pass flags hasBlended, hasOpaque and hasSpecularMaterial.
void ComputePassFlags(Geometrie& geometry);
// Registers the render vertices with the geometry's renderer.
void RegisterVertexBuffer(Geometrie& geometry);
// The draw blocks' indices in one static index buffer beside a vertex buffer
// that lives in a buffer object; otherwise the geometry keeps -1.
void RegisterIndexBuffer(Geometrie& geometry);

// Texture 1 and texture 2 of a material as the execute list binds them:
// the first two of slots 1 to 3 in use, slot 4 taking the next free place.
// Sets usesSlot4 when slot 4 is in use.
void MaterialTextures(const int32_t slots[4], int32_t* texture1, int32_t* texture2, bool* usesSlot4);

} // namespace varneth
