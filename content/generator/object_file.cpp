/*
 * Serialises an ObjectDesc into a chunked binary object through ObjectWriter. It writes a header,
 * then one tagged chunk per non-empty section in a fixed order (textures, materials, nodes,
 * geometries, LOD groups, skins, constraints, cameras, lights, instances), closed by ENDF. Each
 * chunk opens with its element count. Many fields appear only for certain type, kind or index
 * values, so the byte layout depends on those values. Fields that refer to other elements hold
 * their positions in the matching lists.
 */
#include "object_file.h"

#include "object/object_writer.h"

namespace varneth::content {

namespace {

// Writes the curve count, then for each curve its channel, pre and post modes and key count, then
// four floats per key. An empty list writes a lone 0.
void WriteCurves(ObjectWriter& w, const std::vector<Curve>& curves)
{
    w.I32(static_cast<int32_t>(curves.size()));
    for (const Curve& c : curves) {
        w.I32(c.channel);
        w.I32(c.pre);
        w.I32(c.post);
        w.I32(static_cast<int32_t>(c.keys.size()));
        for (const Key& k : c.keys) {
            w.F32(k.time);
            w.F32(k.value);
            w.F32(k.inAngle);
            w.F32(k.outAngle);
        }
    }
}

void WriteVec(ObjectWriter& w, Vec3 v)
{
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

} // namespace

std::vector<uint8_t> WriteObjectFile(const ObjectDesc& o)
{
    ObjectWriter w;
    w.Header();
    if (!o.textures.empty()) {
        w.Chunk("TEXT");
        w.I32(static_cast<int32_t>(o.textures.size()));
        for (const TextureDesc& t : o.textures) {
            w.I32(t.kind);
            // Only kind 3 carries a strength, written before the file names.
            if (t.kind == 3) w.F32(t.strength);
            // The names follow one another with no count of their own.
            for (const std::string& f : t.files) w.Name(f.c_str());
            w.I32(0); // reserved
            for (float p : t.placement) w.F32(p);
            WriteCurves(w, t.curves);
        }
    }
    if (!o.materials.empty()) {
        w.Chunk("MATL");
        w.I32(static_cast<int32_t>(o.materials.size()));
        for (const MaterialDesc& m : o.materials) {
            w.Name(m.name.c_str());
            w.I32(m.type);
            w.F32(m.diffuse);
            w.F32(m.transparency);
            for (float a : m.ambient) w.F32(a);
            w.I32(m.blendHint);
            w.I32(static_cast<int32_t>(m.textures.size()));
            for (size_t i = 0; i < m.textures.size(); ++i) {
                w.I32(m.textures[i]);
                // A layer value follows an index only when the index isn't -1 and the material has
                // more than one texture. When layers is shorter than textures, 0 is written
                // instead.
                if (m.textures[i] != -1 && m.textures.size() > 1) w.I32(i < m.layers.size() ? m.layers[i] : 0);
            }
            w.I32(m.texture4);
            // Type 1 materials add texture3 here, and specular and cosine power below.
            if (m.type == 1) w.I32(m.texture3);
            // The flat colour is written only for materials without textures.
            if (m.textures.empty())
                for (float c : m.colour) w.F32(c);
            if (m.type == 1) {
                for (float s : m.specular) w.F32(s);
                w.F32(m.cosinePower);
            }
            WriteCurves(w, m.curves);
        }
    }
    if (!o.nodes.empty()) {
        w.Chunk("NODE");
        w.I32(static_cast<int32_t>(o.nodes.size()));
        for (const NodeDesc& n : o.nodes) {
            w.Name(n.name.c_str());
            w.I32(n.parent);
            w.I32(n.type);
            WriteVec(w, n.translate);
            WriteVec(w, n.rotate);
            // Type 1 nodes put a joint orient between rotate and scale; type 0 nodes add both
            // pivots after visibility.
            if (n.type == 1) WriteVec(w, n.jointOrient);
            WriteVec(w, n.scale);
            w.F32(n.visibility);
            if (n.type == 0) {
                WriteVec(w, n.rotatePivot);
                WriteVec(w, n.scalePivot);
            }
            WriteCurves(w, n.curves);
        }
    }
    if (!o.geometries.empty()) {
        w.Chunk("GEOM");
        w.I32(static_cast<int32_t>(o.geometries.size()));
        for (const GeometryDesc& g : o.geometries) {
            const MeshData& m = g.mesh;
            w.Name(g.name.c_str());
            w.I32(g.node);
            w.I32(g.castShadows ? 1 : 0);
            w.I32(g.receiveShadows ? 1 : 0);
            w.F32(g.nearClip);
            w.F32(g.farClip);
            for (float f : g.fogColour) w.F32(f);
            w.I32(static_cast<int32_t>(m.positions.size()));
            // Positions and colours are interleaved, so colours needs at least as many entries as
            // positions.
            for (size_t i = 0; i < m.positions.size(); ++i) {
                WriteVec(w, m.positions[i]);
                for (float c : m.colours[i]) w.F32(c); // alpha, red, green, blue
            }
            w.I32(g.uvSets);
            for (int set = 0; set < g.uvSets; ++set) {
                // Every UV set repeats the same list, and sets after the first are scaled: with a
                // scale of 4, (0.5, 0.25) becomes (2, 1).
                float scale = set == 0 ? 1.0f : g.secondUVScale;
                w.I32(static_cast<int32_t>(m.uvs.size()));
                for (const auto& uv : m.uvs) {
                    w.F32(uv[0] * scale);
                    w.F32(uv[1] * scale);
                }
            }
            w.I32(static_cast<int32_t>(m.edges.size()));
            for (const MeshEdge& e : m.edges) {
                w.I32(e.smooth ? 1 : 0);
                w.I32(e.a);
                w.I32(e.b);
            }
            w.I32(static_cast<int32_t>(m.triangles.size()));
            for (size_t t = 0; t < m.triangles.size(); ++t) {
                const MeshTriangle& tri = m.triangles[t];
                for (int c : tri.corners) w.I32(c);
                // Each UV set repeats the triangle's same UV indices.
                for (int set = 0; set < g.uvSets; ++set)
                    for (int u : tri.uv) w.I32(u);
                // The normal comes from FaceNormal when the file is written.
                WriteVec(w, m.FaceNormal(static_cast<int>(t)));
                w.I32(tri.material);
            }
        }
    }
    if (!o.lods.empty()) {
        w.Chunk("LODG");
        w.I32(static_cast<int32_t>(o.lods.size()));
        for (const LodDesc& l : o.lods) {
            w.I32(l.node);
            w.I32(static_cast<int32_t>(l.entries.size()));
            for (const auto& [node, distance] : l.entries) {
                w.I32(node);
                w.F32(distance);
            }
        }
    }
    if (!o.skins.empty()) {
        w.Chunk("SKIN");
        w.I32(static_cast<int32_t>(o.skins.size()));
        for (const SkinDesc& s : o.skins) {
            w.Name(s.name.c_str());
            w.I32(s.geometry);
            w.I32(static_cast<int32_t>(s.influences.size()));
            for (const auto& v : s.influences) {
                // Each influence list is written as its length followed by joint and weight pairs.
                w.I32(static_cast<int32_t>(v.size()));
                for (const auto& [joint, weight] : v) {
                    w.I32(joint);
                    w.F32(weight);
                }
            }
        }
    }
    if (!o.constraints.empty()) {
        w.Chunk("CSTR");
        w.I32(static_cast<int32_t>(o.constraints.size()));
        for (const ConstraintDesc& c : o.constraints) {
            w.I32(c.type);
            w.I32(c.source);
            w.I32(c.target);
        }
    }
    if (!o.cameras.empty()) {
        w.Chunk("CAMR");
        w.I32(static_cast<int32_t>(o.cameras.size()));
        for (const CameraDesc& c : o.cameras) {
            w.Name(c.name.c_str());
            w.I32(c.node);
            w.F32(c.focalLength);
            w.F32(c.nearClip);
            w.F32(c.farClip);
            for (float b : c.background) w.F32(b);
            WriteCurves(w, c.curves);
        }
    }
    if (!o.lights.empty()) {
        w.Chunk("LIGT");
        w.I32(static_cast<int32_t>(o.lights.size()));
        for (const LightDesc& l : o.lights) {
            w.Name(l.name.c_str());
            w.I32(l.node);
            w.I32(l.castShadows ? 1 : 0);
            w.I32(l.type);
            // A flag says which value follows: the flare texture index when there is one,
            // otherwise the colour floats.
            w.I32(l.flareTexture != -1 ? 1 : 0);
            if (l.flareTexture != -1) w.I32(l.flareTexture);
            else
                for (float c : l.colour) w.F32(c);
            w.F32(l.intensity);
            // Type 1 adds an ambient shade, types 2 and 3 a decay, and type 3 the cone angle,
            // falloff and a reserved zero.
            if (l.type == 1) w.F32(l.ambientShade);
            if (l.type == 2 || l.type == 3) w.I32(l.decay);
            if (l.type == 3) {
                w.F32(l.coneAngle);
                w.F32(l.coneFalloff);
                w.I32(0); // reserved
            }
            WriteCurves(w, l.curves);
        }
    }
    if (!o.instances.empty()) {
        w.Chunk("INST");
        w.I32(static_cast<int32_t>(o.instances.size()));
        // Each instance is a geometry index and a node index.
        for (const auto& [geometry, node] : o.instances) {
            w.I32(geometry);
            w.I32(node);
        }
    }
    // ENDF is written even when every section is empty, so the output always ends with it.
    w.Chunk("ENDF");
    return w.Bytes();
}

} // namespace varneth::content
