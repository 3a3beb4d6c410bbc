#pragma once
// StripBuilder: turns one triangle list into triangle strips of bounded length
// plus a rest list of the triangles that fit no strip. Greedy: the longest
// strip that can still be walked over the edge-adjacency table is taken first
// (earlier triangle, then lower start direction on equal length), strips are
// cut into pieces of at most maxStripSize vertices, optionally ordered by
// shared vertices and optionally joined into one strip with degenerate
// triangles. Mesh preparation uses it with 8, 64, reordering on, merging off.
//
// The best-start search keeps every trial walk's length in a heap and walks
// a trial again only when that can change the choice (see BuildStrips), which
// gives the same choices as walking every trial again before each strip.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varneth {

// An index list that also remembers its distinct vertices, in order of first
// appearance.
struct StripList {
    std::vector<uint32_t> indices;
    std::vector<uint32_t> distinct;

    int Count() const { return static_cast<int>(indices.size()); }
};

class StripBuilder {
public:
    struct Edge {
        uint32_t a;
        uint32_t b;
        int32_t triangleA;
        int32_t triangleB;  // -1 none
    };
    struct Triangle {
        uint32_t vertices[3];
        int32_t edges[3];  // edge slots in the order they were given, -1 free
    };

    // triangles: 3 vertex indices per triangle.
    StripBuilder(const uint32_t* triangles, int triangleCount, int minStripSize, int maxStripSize, bool reorder,
                 bool merge);
    StripBuilder(const StripBuilder&) = delete;
    StripBuilder& operator=(const StripBuilder&) = delete;

    // 1 when merging, else the number of pieces.
    int StripCount() const;
    // The merged strip when merging, else the i-th piece in the final order.
    const StripList& Strip(int i) const;
    int RestCount() const { return static_cast<int>(rest_.size()); }
    const std::vector<uint32_t>& Rest() const { return rest_; }

    // Inspection of the adjacency table and the strips before splitting.
    int EdgeCount() const { return static_cast<int>(edges_.size()); }
    const Edge& EdgeAt(int i) const { return edges_[static_cast<size_t>(i)]; }
    const Triangle& TriangleAt(int i) const { return triangles_[static_cast<size_t>(i)]; }
    const std::vector<StripList>& BuiltStrips() const { return strips_; }
    const std::vector<int>& Order() const { return order_; }

private:
    void BuildAdjacency();
    // Walks a strip from triangle t in start direction d over used_. Marks the
    // triangles it takes in used_ and lists them in taken. Appends the strip
    // vertices to out when given. When branched is given, sets it when some
    // step had a second free triangle that fits. Returns the length in vertices.
    int Walk(int t, int d, std::vector<int32_t>& taken, StripList* out, bool* branched);
    void BuildStrips();
    void SplitStrips();
    void ReorderPieces();
    void MergePieces();

    int minStripSize_;
    int maxStripSize_;
    bool reorder_;
    bool merge_;
    int triangleCount_;
    std::vector<Triangle> triangles_;
    std::vector<Edge> edges_;
    std::vector<uint8_t> used_;
    std::vector<StripList> strips_;
    std::vector<StripList> pieces_;
    StripList merged_;
    std::vector<int> order_;
    std::vector<uint32_t> rest_;
};

void AppendToStrip(StripList& list, uint32_t index);

} // namespace varneth
