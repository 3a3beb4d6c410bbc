#pragma once
// MeshConversion: one Assimp mesh (triangulated, one material) into engine
// geometries. Corners that share a position (and colour) share one vertex,
// so the engine's smoothing sees the surface whole; an edge is hard where
// the file's normals differ across it, so smooth and hard shading come out
// as authored. UV sets 0 and 1 and vertex colours are kept. A mesh with more
// than kMaxTriangles triangles is split into several geometries (the execute
// list of one geometry holds 65536 words), never cut short. For a skinned
// mesh each vertex keeps its two strongest joint weights, renormalised.

#include "import/axis_frame.h"

#include <assimp/mesh.h>

#include <memory>
#include <string>
#include <vector>

namespace varneth {

struct Geometrie;

struct MeshSource {
    const aiMesh* mesh = nullptr;
    std::string name;     // geometry name (a suffix is added to split parts)
    int node = -1;        // object node that places it
    int material = 0;     // object material index
    bool castShadows = true; // closed geometries cast shadow volumes (open ones never do)
    // Object node index of each of the mesh's bones (-1: not a node).
    std::vector<int> boneNodes;
};

class MeshConversion {
public:
    static constexpr int kMaxTriangles = 20000;
    static constexpr float kHardEdgeCosine = 0.999f; // normals closer than this are one smooth surface

    explicit MeshConversion(const AxisFrame& frame) : frame_(frame) {}
    // Appends the geometries; returns the number of triangles written.
    int Convert(const MeshSource& source, std::vector<std::unique_ptr<Geometrie>>* out) const;

private:
    std::unique_ptr<Geometrie> ConvertPart(const MeshSource& source, const std::vector<unsigned>& faces,
                                           const std::string& name) const;
    AxisFrame frame_;
};

} // namespace varneth
