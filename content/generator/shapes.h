#pragma once
// Procedural meshes for the sample production, in the object file's frame
// (the loader turns them into the engine frame). Each corner carries its own
// UV index, so seams and hard edges cost no duplicated positions.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace varneth::content {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct MeshTriangle {
    std::array<int, 3> corners;
    std::array<int, 3> uv;  // indices into MeshData::uvs (-1: none)
    int material = 0;
};

struct MeshEdge {
    int a, b;
    bool smooth;
};

struct MeshData {
    std::vector<Vec3> positions;
    std::vector<std::array<float, 4>> colours;  // alpha, r, g, b per vertex
    std::vector<std::array<float, 2>> uvs;
    std::vector<MeshTriangle> triangles;
    std::vector<MeshEdge> edges;

    int AddVertex(Vec3 p);
    int AddUV(float u, float v);
    void AddTriangle(int a, int b, int c, int ua, int ub, int uc, int material = 0);
    // Edges from the triangles; an edge is hard when isHard says so.
    void BuildEdges(const std::function<bool(int a, int b)>& isHard);
    // Outward face normal of triangle t (counter-clockwise seen from outside).
    Vec3 FaceNormal(int t) const;
    void Append(const MeshData& other, int materialOffset = 0);
    void Transform(const std::function<Vec3(Vec3)>& f);
    void SetMaterial(int material);
    // Flips every triangle whose normal points against outward(centroid).
    void OrientOutward(const std::function<Vec3(Vec3)>& outward);
};

MeshData MakeBox(Vec3 size);
MeshData MakeSphere(float radius, int rings, int segments);
MeshData MakeCylinder(float radius, float height, int segments, bool caps);
MeshData MakeTorus(float majorRadius, float minorRadius, int rings, int segments);
// A grid in the x-z plane, y from the height function, uv repeated `repeat` times.
MeshData MakeGrid(float sizeX, float sizeZ, int cellsX, int cellsZ, float repeat,
                  const std::function<float(float x, float z)>& height);
// A tube along +y from 0 to length, with `rings` rings (skinnable limb).
MeshData MakeTube(float radius, float length, int rings, int segments);
// A cone along +y.
MeshData MakeCone(float radius, float height, int segments);

} // namespace varneth::content
