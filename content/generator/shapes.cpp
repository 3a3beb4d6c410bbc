/*
 * Builds triangle meshes for primitive shapes into MeshData, which keeps positions with a parallel
 * colour list, a separate UV list, triangles that index both and carry a material, and edges
 * flagged smooth or hard. Each Make function adds vertices and UVs, then triangles. It then calls
 * OrientOutward with a function giving an outward direction at a triangle's centroid, and finally
 * BuildEdges, which reads the finished triangle list and so must come last. Append merges a second
 * mesh by shifting its indices past the first one's. Transform moves positions only and leaves
 * winding and edges as they were.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace varneth::content {

namespace {

constexpr float kPi = 3.14159265358979f;

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalise(Vec3 v)
{
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero-length vector gives a zero normal, so a degenerate triangle has a dot product of 0 in
    // OrientOutward and is never flipped.
    return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{0, 0, 0};
}

} // namespace

int MeshData::AddVertex(Vec3 p)
{
    positions.push_back(p);
    colours.push_back({1.0f, 0.0f, 0.0f, 0.0f}); // "no colour"
    // The returned index is what AddTriangle's corner arguments expect; colours grows alongside
    // positions so both lists keep the same length.
    return static_cast<int>(positions.size()) - 1;
}

int MeshData::AddUV(float u, float v)
{
    uvs.push_back({u, v});
    return static_cast<int>(uvs.size()) - 1;
}

void MeshData::AddTriangle(int a, int b, int c, int ua, int ub, int uc, int material)
{
    triangles.push_back({{a, b, c}, {ua, ub, uc}, material});
}

void MeshData::BuildEdges(const std::function<bool(int a, int b)>& isHard)
{
    // Each undirected edge is stored once, keyed by (smaller, larger) vertex index, in the order
    // first met across triangles; an edge shared by two triangles yields a single entry.
    std::map<std::pair<int, int>, bool> seen;
    edges.clear();
    for (const MeshTriangle& t : triangles) {
        for (int i = 0; i < 3; ++i) {
            int a = t.corners[i], b = t.corners[(i + 1) % 3];
            auto key = std::make_pair(std::min(a, b), std::max(a, b));
            if (seen.count(key)) continue;
            seen[key] = true;
            // smooth is the negation of isHard, so a null isHard makes every edge smooth.
            edges.push_back({key.first, key.second, !(isHard && isHard(key.first, key.second))});
        }
    }
}

Vec3 MeshData::FaceNormal(int t) const
{
    const MeshTriangle& tri = triangles[static_cast<size_t>(t)];
    Vec3 p0 = positions[static_cast<size_t>(tri.corners[0])];
    Vec3 p1 = positions[static_cast<size_t>(tri.corners[1])];
    Vec3 p2 = positions[static_cast<size_t>(tri.corners[2])];
    // The normal points to the side from which corners 0, 1, 2 appear counter-clockwise.
    return Normalise(Cross(Sub(p1, p0), Sub(p2, p0)));
}

void MeshData::Append(const MeshData& other, int materialOffset)
{
    // Other's vertex and UV indices are relative to its own lists, so they are shifted by these
    // counts of the lists before the insert.
    int vertexBase = static_cast<int>(positions.size());
    int uvBase = static_cast<int>(uvs.size());
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    colours.insert(colours.end(), other.colours.begin(), other.colours.end());
    uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
    for (MeshTriangle t : other.triangles) {
        for (int i = 0; i < 3; ++i) {
            t.corners[i] += vertexBase;
            // A negative UV index stays as it is, so a corner without UV keeps that state after
            // the merge.
            if (t.uv[i] >= 0) t.uv[i] += uvBase;
        }
        t.material += materialOffset;
        triangles.push_back(t);
    }
    for (MeshEdge e : other.edges) edges.push_back({e.a + vertexBase, e.b + vertexBase, e.smooth});
}

void MeshData::Transform(const std::function<Vec3(Vec3)>& f)
{
    for (Vec3& p : positions) p = f(p);
}

void MeshData::OrientOutward(const std::function<Vec3(Vec3)>& outward)
{
    for (size_t t = 0; t < triangles.size(); ++t) {
        MeshTriangle& tri = triangles[t];
        Vec3 c{0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            Vec3 p = positions[static_cast<size_t>(tri.corners[i])];
            c = {c.x + p.x / 3, c.y + p.y / 3, c.z + p.z / 3};
        }
        Vec3 n = FaceNormal(static_cast<int>(t));
        Vec3 o = outward(c);
        // Only a strictly negative dot product flips; a face perpendicular to the outward
        // direction keeps its winding.
        if (n.x * o.x + n.y * o.y + n.z * o.z < 0) {
            // Swapping corners 1 and 2 reverses the winding, and the UVs are swapped with them so
            // each corner keeps its own texture coordinate.
            std::swap(tri.corners[1], tri.corners[2]);
            std::swap(tri.uv[1], tri.uv[2]);
        }
    }
}

void MeshData::SetMaterial(int material)
{
    for (MeshTriangle& t : triangles) t.material = material;
}

MeshData MakeBox(Vec3 size)
{
    MeshData m;
    float hx = size.x / 2, hy = size.y / 2, hz = size.z / 2;
    // Bits 0, 1 and 2 of i pick the sign of x, y and z; for example i = 5 gives (+hx, -hy, +hz).
    for (int i = 0; i < 8; ++i) m.AddVertex({i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz});
    int uv00 = m.AddUV(0, 0), uv10 = m.AddUV(1, 0), uv11 = m.AddUV(1, 1), uv01 = m.AddUV(0, 1);
    // Each face as four corners counter-clockwise seen from outside.
    const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    // Two triangles per face, (f0, f1, f2) and (f0, f2, f3), so the diagonal f0 to f2 is the only
    // edge inside a face.
    for (const auto& f : faces) {
        m.AddTriangle(f[0], f[1], f[2], uv00, uv10, uv11);
        m.AddTriangle(f[0], f[2], f[3], uv00, uv11, uv01);
    }
    // The box is centred on the origin, so a centroid is itself an outward direction.
    m.OrientOutward([](Vec3 p) { return p; });
    // Box edges are hard; the face diagonals are smooth.
    m.BuildEdges([](int a, int b) { int d = a ^ b; return d == 1 || d == 2 || d == 4; });
    return m;
}

MeshData MakeSphere(float radius, int rings, int segments)
{
    MeshData m;
    // Rows run from phi = 0 (the top pole, y = radius) to phi = pi. Each row has segments
    // vertices, with the seam shared, but segments + 1 UVs, so u reaches 1 at the seam.
    for (int r = 0; r <= rings; ++r) {
        float phi = kPi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            float theta = 2 * kPi * s / segments;
            if (s < segments)
                m.AddVertex({radius * std::sin(phi) * std::cos(theta), radius * std::cos(phi), radius * std::sin(phi) * std::sin(theta)});
            m.AddUV(static_cast<float>(s) / segments, 1.0f - static_cast<float>(r) / rings);
        }
    }
    // Poles are rings of coincident vertices; keep them simple and shared per ring.
    auto vertex = [&](int r, int s) { return r * segments + (s % segments); };
    auto uv = [&](int r, int s) { return r * (segments + 1) + s; };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            int a = vertex(r, s), b = vertex(r, s + 1), c = vertex(r + 1, s + 1), d = vertex(r + 1, s);
            // All vertices of row 0 sit on the top pole, so this triangle would be degenerate
            // there; likewise the other one on the last row. With rings = 8, row 0 gets only (a,
            // d, c) and row 7 only (a, c, b).
            if (r != 0) m.AddTriangle(a, c, b, uv(r, s), uv(r + 1, s + 1), uv(r, s + 1));
            if (r != rings - 1) m.AddTriangle(a, d, c, uv(r, s), uv(r + 1, s), uv(r + 1, s + 1));
        }
    }
    m.OrientOutward([](Vec3 p) { return p; });
    m.BuildEdges(nullptr);
    return m;
}

MeshData MakeCylinder(float radius, float height, int segments, bool caps)
{
    MeshData m;
    // Ring 0 at y = 0 takes indices 0 to segments - 1, and ring 1 at y = height takes segments to
    // 2 * segments - 1.
    for (int ring = 0; ring < 2; ++ring) {
        for (int s = 0; s < segments; ++s) {
            float theta = 2 * kPi * s / segments;
            m.AddVertex({radius * std::cos(theta), ring ? height : 0.0f, radius * std::sin(theta)});
        }
    }
    for (int ring = 0; ring < 2; ++ring)
        for (int s = 0; s <= segments; ++s) m.AddUV(static_cast<float>(s) / segments, static_cast<float>(ring));
    for (int s = 0; s < segments; ++s) {
        // Vertices wrap at the seam while UVs use the extra column. With segments = 8 and s = 7: b
        // = 0 and c = 8, but ub = 8 and uc = 17.
        int a = s, b = (s + 1) % segments, c = segments + (s + 1) % segments, d = segments + s;
        int ua = s, ub = s + 1, uc = segments + 1 + s + 1, ud = segments + 1 + s;
        m.AddTriangle(a, d, c, ua, ud, uc);
        m.AddTriangle(a, c, b, ua, uc, ub);
    }
    if (caps) {
        // The cap centres get indices 2 * segments and 2 * segments + 1, and the cap triangles
        // reuse the side rings, so each rim vertex is shared by side and cap.
        int bottom = m.AddVertex({0, 0, 0});
        int top = m.AddVertex({0, height, 0});
        int uvCentre = m.AddUV(0.5f, 0.5f);
        std::vector<int> rim;
        for (int s = 0; s < segments; ++s) {
            float theta = 2 * kPi * s / segments;
            rim.push_back(m.AddUV(0.5f + 0.5f * std::cos(theta), 0.5f + 0.5f * std::sin(theta)));
        }
        for (int s = 0; s < segments; ++s) {
            int n = (s + 1) % segments;
            m.AddTriangle(bottom, s, n, uvCentre, rim[s], rim[n]);
            m.AddTriangle(top, segments + n, segments + s, uvCentre, rim[n], rim[s]);
        }
    }
    m.OrientOutward([height](Vec3 p) {
        // Cap centroids lie exactly on y = 0 or y = height, while side centroids lie strictly
        // between, so those take the radial direction.
        if (p.y <= 1e-6f) return Vec3{0, -1, 0};
        if (p.y >= height - 1e-6f) return Vec3{0, 1, 0};
        return Vec3{p.x, 0, p.z};
    });
    // The rims are hard; everything else smooth.
    m.BuildEdges([segments](int a, int b) {
        // An edge is hard only when both ends lie on the same ring. With segments = 8, (3, 4) is
        // hard, while (3, 12) on the side and (3, 16) to a cap centre are smooth.
        bool rimA = a < 2 * segments, rimB = b < 2 * segments;
        return rimA && rimB && (a < segments) == (b < segments);
    });
    return m;
}

MeshData MakeTorus(float majorRadius, float minorRadius, int rings, int segments)
{
    MeshData m;
    // Both seams wrap through the modulo in vertex(), so no vertex is duplicated. There are (rings
    // + 1) by (segments + 1) UVs, with u running to 3, so the texture repeats three times around
    // the ring.
    for (int r = 0; r < rings; ++r) {
        float u = 2 * kPi * r / rings;
        for (int s = 0; s < segments; ++s) {
            float v = 2 * kPi * s / segments;
            float w = majorRadius + minorRadius * std::cos(v);
            m.AddVertex({w * std::cos(u), minorRadius * std::sin(v), w * std::sin(u)});
        }
    }
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) m.AddUV(3.0f * r / rings, static_cast<float>(s) / segments);
    auto vertex = [&](int r, int s) { return (r % rings) * segments + (s % segments); };
    auto uv = [&](int r, int s) { return r * (segments + 1) + s; };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            int a = vertex(r, s), b = vertex(r + 1, s), c = vertex(r + 1, s + 1), d = vertex(r, s + 1);
            m.AddTriangle(a, c, b, uv(r, s), uv(r + 1, s + 1), uv(r + 1, s));
            m.AddTriangle(a, d, c, uv(r, s), uv(r, s + 1), uv(r + 1, s + 1));
        }
    }
    m.OrientOutward([majorRadius](Vec3 p) {
        float l = std::sqrt(p.x * p.x + p.z * p.z);
        // The outward direction goes from the nearest point on the centre circle to p; the l > 0
        // guard avoids dividing by zero for a point on the axis.
        Vec3 ring = l > 0 ? Vec3{p.x / l * majorRadius, 0, p.z / l * majorRadius} : Vec3{0, 0, 0};
        return Sub(p, ring);
    });
    m.BuildEdges(nullptr);
    return m;
}

MeshData MakeGrid(float sizeX, float sizeZ, int cellsX, int cellsZ, float repeat,
                  const std::function<float(float x, float z)>& height)
{
    MeshData m;
    for (int z = 0; z <= cellsZ; ++z) {
        for (int x = 0; x <= cellsX; ++x) {
            // The grid is centred on the origin; x = 0 gives px = -sizeX / 2. One UV is added per
            // vertex, so AddTriangle uses the same indices for both.
            float px = sizeX * (static_cast<float>(x) / cellsX - 0.5f);
            float pz = sizeZ * (static_cast<float>(z) / cellsZ - 0.5f);
            m.AddVertex({px, height ? height(px, pz) : 0.0f, pz});
            m.AddUV(repeat * x / cellsX, repeat * z / cellsZ);
        }
    }
    auto at = [cellsX](int x, int z) { return z * (cellsX + 1) + x; };
    for (int z = 0; z < cellsZ; ++z) {
        for (int x = 0; x < cellsX; ++x) {
            int a = at(x, z), b = at(x + 1, z), c = at(x + 1, z + 1), d = at(x, z + 1);
            // Counter-clockwise seen from above (+y).
            m.AddTriangle(a, c, b, a, c, b);
            m.AddTriangle(a, d, c, a, d, c);
        }
    }
    // Only faces whose normal has a negative y flip, so a height function with steep slopes still
    // leaves every face wound to face up.
    m.OrientOutward([](Vec3) { return Vec3{0, 1, 0}; });
    m.BuildEdges(nullptr);
    return m;
}

MeshData MakeTube(float radius, float length, int rings, int segments)
{
    MeshData m;
    for (int r = 0; r <= rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            float theta = 2 * kPi * s / segments;
            // Rows run along y from 0 to length, segments vertices each, with segments + 1 UVs per
            // row; the end centres follow at (rings + 1) * segments and that index plus 1.
            m.AddVertex({radius * std::cos(theta), length * r / rings, radius * std::sin(theta)});
        }
        for (int s = 0; s <= segments; ++s) m.AddUV(static_cast<float>(s) / segments, static_cast<float>(r) / rings);
    }
    int bottom = m.AddVertex({0, 0, 0});
    int top = m.AddVertex({0, length, 0});
    int centre = m.AddUV(0.5f, 0.5f);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            int n = (s + 1) % segments;
            int a = r * segments + s, b = r * segments + n, c = (r + 1) * segments + n, d = (r + 1) * segments + s;
            // ua walks the UV rows of width segments + 1, so ub, uc and ud are its right,
            // upper-right and upper neighbours.
            int ua = r * (segments + 1) + s, ub = ua + 1, uc = ua + segments + 2, ud = ua + segments + 1;
            m.AddTriangle(a, d, c, ua, ud, uc);
            m.AddTriangle(a, c, b, ua, uc, ub);
        }
    }
    for (int s = 0; s < segments; ++s) {
        int n = (s + 1) % segments;
        m.AddTriangle(bottom, s, n, centre, s, n);
        m.AddTriangle(top, rings * segments + n, rings * segments + s, centre, n, s);
    }
    m.OrientOutward([length](Vec3 p) {
        if (p.y <= 1e-6f) return Vec3{0, -1, 0};
        if (p.y >= length - 1e-6f) return Vec3{0, 1, 0};
        return Vec3{p.x, 0, p.z};
    });
    m.BuildEdges(nullptr);
    return m;
}

MeshData MakeCone(float radius, float height, int segments)
{
    MeshData m;
    for (int s = 0; s < segments; ++s) {
        float theta = 2 * kPi * s / segments;
        m.AddVertex({radius * std::cos(theta), 0, radius * std::sin(theta)});
        // The ring vertex and its UV share index s, since both lists grow together in this loop.
        m.AddUV(static_cast<float>(s) / segments, 0);
    }
    int apex = m.AddVertex({0, height, 0});
    int base = m.AddVertex({0, 0, 0});
    int uvApex = m.AddUV(0.5f, 1.0f);
    for (int s = 0; s < segments; ++s) {
        int n = (s + 1) % segments;
        m.AddTriangle(s, apex, n, s, uvApex, n);
        m.AddTriangle(base, s, n, uvApex, s, n);
    }
    // A side triangle's centroid has y = height / 3, just above the point (0, 0.3 * height, 0) it
    // is measured from; base centroids have y = 0 and point down.
    m.OrientOutward([height](Vec3 p) { return p.y <= 1e-6f ? Vec3{0, -1, 0} : Vec3{p.x, p.y - height * 0.3f, p.z}; });
    // Only the base rim is hard; the slant edges to the apex and the spokes to the base centre are
    // smooth.
    m.BuildEdges([apex, base](int a, int b) { return a != apex && b != apex && a != base && b != base; });
    return m;
}

} // namespace varneth::content
