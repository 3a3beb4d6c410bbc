/*
 * Serializes an Object into the byte buffer bytes_ as a little-endian stream: a "FANO" header with
 * the version, then one chunk per non-empty table, each opened by "CHNK" and a four-character tag,
 * and finally an "ENDF" chunk. Chunks carry no length, so each Write method must emit exactly the
 * field order and optional fields the reader expects for that record. WriteObject fills the
 * buffer, and Save then writes the whole buffer to a file. Chunks go out in a fixed order so that
 * tables are written before the chunks that index into them.
 */
#include "object/object_writer.h"

#include "object/object.h"
#include "render/render_state.h"
#include "resources/file_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace varneth {

namespace {

// Unnormalized cross product (p1 - p0) x (p2 - p0), with the corners assumed valid. For example,
// p0=(0,0,0), p1=(1,0,0) and p2=(0,1,0) give (0,0,1). Collinear or repeated corners give (0,0,0).
void FaceNormal(const Geometrie& g, const Triangle& t, float out[3])
{
    const float* p0 = g.positions[static_cast<size_t>(t.corners[0])].data();
    const float* p1 = g.positions[static_cast<size_t>(t.corners[1])].data();
    const float* p2 = g.positions[static_cast<size_t>(t.corners[2])].data();
    const float a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// True only if all three corner indices fall in [0, positions.size()), so FaceNormal can index
// positions.
bool ValidCorners(const Geometrie& g, const Triangle& t)
{
    for (int32_t c : t.corners) {
        if (c < 0 || c >= static_cast<int32_t>(g.positions.size())) return false;
    }
    return true;
}

// Maps the in-memory blend mode to the file's hint code: Additive gives 4, AlphaBlend gives 1,
// Multiply gives 2, and any other mode gives 0.
int32_t BlendHintOf(int32_t blendMode)
{
    if (blendMode == ModeCode(BlendMode::Additive)) return 4;
    if (blendMode == ModeCode(BlendMode::AlphaBlend)) return 1;
    if (blendMode == ModeCode(BlendMode::Multiply)) return 2;
    return 0;
}

} // namespace

// Appends size bytes to bytes_; every other writer ends up here.
void ObjectWriter::Raw(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

// Writes the low byte first whatever the host order, so 0x01020304 becomes 04 03 02 01. Going
// through uint32_t turns -1 into FF FF FF FF.
void ObjectWriter::I32(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Raw(b, 4);
}

// Copies the float's bit pattern with memcpy rather than converting it, then stores those bits
// like an int.
void ObjectWriter::F32(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    I32(static_cast<int32_t>(bits));
}

// Writes at most kMaxNameLength characters and then a NUL. A null pointer writes just the NUL, as
// an empty name.
void ObjectWriter::Name(const char* name)
{
    const size_t length = name ? strnlen(name, kMaxNameLength) : 0;
    Raw(name, length);
    const uint8_t nul = 0;
    Raw(&nul, 1);
}

void ObjectWriter::Header()
{
    Raw("FANO", 4);
    I32(kVersion);
}

// The tag is not NUL-terminated and no size follows, so the reader must know the layout from the
// tag alone.
void ObjectWriter::Chunk(const char tag[4])
{
    Raw("CHNK", 4);
    Raw(tag, 4);
}

// A 16-byte header (channel, pre- and post-infinity, keyCount), then keyCount keys of four floats
// each. keys must hold at least keyCount entries.
void ObjectWriter::Curve(const AnimCurve& curve)
{
    I32(static_cast<int32_t>(curve.channel));
    I32(static_cast<int32_t>(curve.preInfinity));
    I32(static_cast<int32_t>(curve.postInfinity));
    I32(curve.keyCount);
    for (int32_t k = 0; k < curve.keyCount; ++k) {
        const CurveKey& key = curve.keys[static_cast<size_t>(k)];
        F32(key.time);
        F32(key.value);
        F32(key.inAngle);
        F32(key.outAngle);
    }
}

// Writes the curves that a record's slots point at. Slots with -1 or an index outside curveTable
// are dropped.
void ObjectWriter::CurveBlock(const Object& object, const int32_t* slots, int slotCount)
{
    std::vector<int32_t> indices;
    for (int s = 0; s < slotCount; ++s) {
        const int32_t i = slots[s];
        if (i >= 0 && i < static_cast<int32_t>(object.curveTable.size())) indices.push_back(i);
    }
    // Sorting and removing duplicates writes a curve shared by several slots only once. For
    // example, slots {3,-1,3,1} give indices {1,3} and a count of 2. Each curve carries its own
    // channel, so slot order is not kept.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    I32(static_cast<int32_t>(indices.size()));
    for (int32_t i : indices) Curve(*object.curveTable[static_cast<size_t>(i)]);
}

void ObjectWriter::WriteObject(const Object& object)
{
    Header();
    WriteTextures(object);
    WriteMaterials(object);
    WriteNodes(object);
    WriteGeometries(object);
    WriteLODGroups(object);
    WriteSkins(object);
    WriteConstraints(object);
    WriteCameras(object);
    WriteLights(object);
    WriteInstances(object);
    // The end tag is written even when no other chunk was written.
    Chunk("ENDF");
}

bool ObjectWriter::Save(const char* fileName) const
{
    FileWriter writer(fileName, false, true);
    const bool written = writer.Write(bytes_.data(), 1, bytes_.size()) == bytes_.size();
    // Close is evaluated first, so it runs even after a short write. The result is true only if
    // every byte was written and the close succeeded.
    return writer.Close() && written;
}

void ObjectWriter::WriteTextures(const Object& object)
{
    int32_t count = 0;
    for (const auto& t : object.textures) count += t->addedByObject ? 0 : 1;
    // Records flagged addedByObject are skipped, so they are counted first and the chunk is left
    // out when none remain.
    if (count == 0) return;
    Chunk("TEXT");
    I32(count);
    for (const auto& t : object.textures) {
        if (t->addedByObject) continue;
        I32(t->kind);
        if (t->kind == 3) F32(t->strength);
        // Kind 2 always writes kMaxNames names, padding the ones past nameCount with empty names;
        // other kinds write one name. Kind 3 also carries a strength before the names.
        const int names = t->kind == 2 ? TextureRecord::kMaxNames : 1;
        for (int n = 0; n < names; ++n) Name(n < t->nameCount ? t->names[n] : "");
        I32(t->reserved);
        for (float v : t->placement) F32(v);
        CurveBlock(object, t->curves, TextureRecord::kSlotCount);
    }
}

void ObjectWriter::WriteMaterials(const Object& object)
{
    if (object.materials.empty()) return;
    Chunk("MATL");
    I32(static_cast<int32_t>(object.materials.size()));
    for (const auto& m : object.materials) {
        Name(m->name);
        I32(m->type);
        F32(m->diffuse);
        F32(m->transparency);
        for (int k = 0; k < 3; ++k) F32(m->ambient[k]);
        I32(BlendHintOf(m->blendMode));
        // The layer value travels with the last reference; with two
        // references and the second -1 the loader takes it as 0.
        const int32_t t0 = m->textures[0], t1 = m->textures[1];
        // Reference-count encoding examples: t0=5, t1=-1, layer 0 writes 1,5. t0=5, t1=-1, layer 7
        // writes 2,5,7,-1. t0=-1, t1=4 writes 2,-1,4,layer.
        if (t0 == -1 && t1 == -1) {
            I32(0);
        } else if (t1 == -1 && m->layerValue == 0) {
            I32(1);
            I32(t0);
        } else {
            I32(2);
            I32(t0);
            if (t0 != -1) I32(m->layerValue);
            I32(t1);
            if (t1 != -1) I32(m->layerValue);
        }
        // The order after the references must stay exactly as written: textures[3], then
        // textures[2] only for type 1, then the colour only when both layer references are -1,
        // then the specular terms only for type 1.
        I32(m->textures[3]);
        if (m->type == 1) I32(m->textures[2]);
        if (t0 == -1 && t1 == -1) {
            for (int k = 0; k < 3; ++k) F32(m->colour[k]);
        }
        if (m->type == 1) {
            for (int k = 0; k < 3; ++k) F32(m->specular[k]);
            F32(m->cosinePower);
        }
        CurveBlock(object, m->curves, Material::kSlotCount);
    }
}

void ObjectWriter::WriteNodes(const Object& object)
{
    if (object.nodes.empty()) return;
    Chunk("NODE");
    I32(static_cast<int32_t>(object.nodes.size()));
    for (const auto& n : object.nodes) {
        Name(n->name);
        I32(n->parent);
        I32(static_cast<int32_t>(n->kind));
        for (float v : n->translate) F32(v);
        for (float v : n->rotate) F32(v);
        // jointOrient exists only for kind 1 and the pivots only for kind 0, so the record size
        // depends on kind.
        if (n->kind == 1) {
            for (float v : n->jointOrient) F32(v);
        }
        for (float v : n->scale) F32(v);
        F32(n->visibility);
        if (n->kind == 0) {
            for (float v : n->rotatePivot) F32(v);
            for (float v : n->scalePivot) F32(v);
        }
        CurveBlock(object, n->curves, TransformNode::kSlotCount);
    }
}

void ObjectWriter::WriteGeometries(const Object& object)
{
    if (object.geometries.empty()) return;
    Chunk("GEOM");
    I32(static_cast<int32_t>(object.geometries.size()));
    for (const auto& gp : object.geometries) {
        const Geometrie& g = *gp;
        Name(g.name);
        I32(g.node);
        I32(g.castShadows);
        I32(g.receiveShadows);
        F32(g.nearClip);
        F32(g.farClip);
        for (int k = 0; k < 3; ++k) F32(g.fogColour[k]);
        const int32_t vertexCount = static_cast<int32_t>(g.positions.size());
        I32(vertexCount);
        for (int32_t v = 0; v < vertexCount; ++v) {
            const auto& p = g.positions[static_cast<size_t>(v)];
            // Back into the file's frame: x and y negated.
            F32(-p[0]);
            F32(-p[1]);
            F32(p[2]);
            const bool coloured = static_cast<size_t>(v) < g.colours.size();
            const float none[4] = {0, 0, 0, 1};
            const float* c = coloured ? g.colours[static_cast<size_t>(v)].data() : none;
            // Colour goes out with element 3 first and then elements 0 to 2. Vertices past the end
            // of colours get {0,0,0,1}.
            F32(c[3]);
            F32(c[0]);
            F32(c[1]);
            F32(c[2]);
        }
        // uvSetCount is capped at kMaxUVSets. Each triangle later writes its UV indices for this
        // many sets, so both places use sets.
        const int sets = std::min(g.uvSetCount, Geometrie::kMaxUVSets);
        I32(sets);
        for (int s = 0; s < sets; ++s) {
            // Mesh preparation frees the coordinates once the render vertices
            // hold them; then they are taken back from there.
            const int32_t uvCount = g.uvCount[s];
            std::vector<std::array<float, 2>> coords = g.uvSets[static_cast<size_t>(s)];
            if (coords.size() < static_cast<size_t>(uvCount)) {
                // Padding is (0,1), which the flip below writes as (0,0). A padded coordinate
                // stays as padded only if no triangle references it through a valid render vertex.
                coords.resize(static_cast<size_t>(uvCount), {0.0f, 1.0f});
                const auto& render = s == 0 ? g.renderUV0 : g.renderUV1;
                for (const Triangle& t : g.triangles) {
                    for (int k = 0; k < 3; ++k) {
                        const int32_t uv = (s == 0 ? t.uv0 : t.uv1)[k];
                        const int32_t rv = t.renderVertices[k];
                        if (uv >= 0 && uv < uvCount && rv >= 0 && static_cast<size_t>(rv) < render.size()) {
                            coords[static_cast<size_t>(uv)] = render[static_cast<size_t>(rv)];
                        }
                    }
                }
            }
            I32(uvCount);
            for (int32_t k = 0; k < uvCount; ++k) {
                F32(coords[static_cast<size_t>(k)][0]);
                // V is flipped on write, so a stored 0.25 is written as 0.75.
                F32(1.0f - coords[static_cast<size_t>(k)][1]);
            }
        }
        I32(static_cast<int32_t>(g.edges.size()));
        for (const Edge& e : g.edges) {
            // The file stores 0 for a hard edge and 1 for a soft one.
            I32(e.hard ? 0 : 1);
            I32(e.a);
            I32(e.b);
        }
        const int32_t triangleCount = static_cast<int32_t>(g.triangles.size());
        I32(triangleCount);
        for (int32_t i = 0; i < triangleCount; ++i) {
            const Triangle& t = g.triangles[static_cast<size_t>(i)];
            for (int32_t c : t.corners) I32(c);
            for (int s = 0; s < sets; ++s) {
                for (int k = 0; k < 3; ++k) I32((s == 0 ? t.uv0 : t.uv1)[k]);
            }
            // The file normal only tells the side: the computed normal for
            // the back side (cull mode 2), its opposite on the last triangle
            // of a front-culled geometry, and none where the stored normal
            // was turned round because the file had none.
            float n[3] = {0, 0, 1};
            // Triangles with an out-of-range corner keep (0,0,1). These are not counted as
            // degenerate below.
            if (ValidCorners(g, t)) FaceNormal(g, t, n);
            const float dot = n[0] * t.normal[0] + n[1] * t.normal[1] + n[2] * t.normal[2];
            float file[3] = {n[0], n[1], n[2]};
            const bool degenerate = n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f;
            const bool frontCulledLast = i == triangleCount - 1 && g.cullMode == ModeCode(CullMode::Front);
            if (degenerate) file[2] = 1.0f;
            // For example, a computed (0,0,1) against a stored (0,0,-1) gives a dot of -1, so a
            // zero normal is written. The dot uses n before the degenerate (0,0,1) substitution,
            // so a degenerate triangle's dot is 0.
            if (dot < 0.0f || (degenerate && frontCulledLast)) {
                file[0] = file[1] = file[2] = 0.0f;
            } else if (frontCulledLast) {
                for (float& f : file) f = -f;
            }
            // Negating x and y of every position negates x and y of the cross product and leaves z
            // unchanged, so writing -x, -y, z gives the normal the file-frame positions would
            // produce.
            F32(-file[0]);
            F32(-file[1]);
            F32(file[2]);
            I32(t.material);
        }
    }
}

void ObjectWriter::WriteLODGroups(const Object& object)
{
    if (object.lodGroups.empty()) return;
    Chunk("LODG");
    I32(static_cast<int32_t>(object.lodGroups.size()));
    for (const auto& group : object.lodGroups) {
        I32(group->node);
        I32(static_cast<int32_t>(group->entries.size()));
        for (const LODEntry& e : group->entries) {
            // An entry without geometry names a node no geometry can have.
            const bool has = e.geometry >= 0 && e.geometry < static_cast<int32_t>(object.geometries.size());
            I32(has ? object.geometries[static_cast<size_t>(e.geometry)]->node : -2);
            F32(e.nearDistance);
        }
    }
}

void ObjectWriter::WriteSkins(const Object& object)
{
    int32_t count = 0;
    for (const auto& g : object.geometries) count += g->skin ? 1 : 0;
    if (count == 0) return;
    Chunk("SKIN");
    I32(count);
    for (size_t gi = 0; gi < object.geometries.size(); ++gi) {
        const Skincluster* skin = object.geometries[gi]->skin.get();
        if (!skin) continue;
        Name(skin->name);
        // gi indexes all geometries, including unskinned ones, so it matches the order in the GEOM
        // chunk.
        I32(static_cast<int32_t>(gi));
        I32(static_cast<int32_t>(skin->vertices.size()));
        for (const SkinVertex& v : skin->vertices) {
            // Every vertex is written with exactly two influences whose weights sum to 1. For
            // example, a weight of 0.7 gives 0.7 on joint1 and 0.3 on joint2.
            I32(2);
            I32(v.joint1);
            F32(v.weight);
            I32(v.joint2);
            F32(1.0f - v.weight);
        }
    }
}

void ObjectWriter::WriteConstraints(const Object& object)
{
    int32_t count = 0;
    for (const auto& n : object.nodes) count += static_cast<int32_t>(n->constraints.size());
    if (count == 0) return;
    Chunk("CSTR");
    I32(count);
    for (size_t i = 0; i < object.nodes.size(); ++i) {
        for (const Constraint& c : object.nodes[i]->constraints) {
            I32(static_cast<int32_t>(c.kind));
            I32(c.target);
            // Constraints are flattened out of their nodes. The index of the owning node is
            // written last so the reader can attach each one back.
            I32(static_cast<int32_t>(i));
        }
    }
}

void ObjectWriter::WriteCameras(const Object& object)
{
    if (object.cameras.empty()) return;
    Chunk("CAMR");
    I32(static_cast<int32_t>(object.cameras.size()));
    for (const auto& c : object.cameras) {
        Name(c->name);
        I32(c->node);
        F32(c->channels[Camera::kFocalLength]);
        F32(c->channels[Camera::kNear]);
        F32(c->channels[Camera::kFar]);
        // Mid-step values so that truncating x 255 gives the byte back.
        for (int shift = 16; shift >= 0; shift -= 8) F32((static_cast<float>((c->background >> shift) & 0xff) + 0.5f) / 255.0f);
        CurveBlock(object, c->curves, Camera::kSlotCount);
    }
}

void ObjectWriter::WriteLights(const Object& object)
{
    if (object.lights.empty()) return;
    Chunk("LIGT");
    I32(static_cast<int32_t>(object.lights.size()));
    for (const auto& l : object.lights) {
        Name(l->name);
        I32(l->node);
        I32(l->castShadows);
        I32(l->type);
        const bool flare = l->flareTexture != -1;
        I32(flare ? 1 : 0);
        if (flare) {
            I32(l->flareTexture);
        } else {
            // Without a flare texture, ambient lights write ambientColour and all other types
            // write colour. With a flare, only the texture index is written.
            const float* colour = l->type == Light::kAmbient ? l->ambientColour : l->colour;
            for (int k = 0; k < 3; ++k) F32(colour[k]);
        }
        F32(l->intensity);
        if (l->type == Light::kAmbient) F32(l->ambientShade);
        if (l->type == Light::kPoint || l->type == Light::kSpot) I32(l->decay);
        if (l->type == Light::kSpot) {
            // The stored coneAngle is doubled on write; for example, 20 becomes 40. A constant
            // zero int follows the falloff.
            F32(l->coneAngle * 2.0f);
            F32(l->coneFalloff);
            I32(0);
        }
        CurveBlock(object, l->curves, Light::kSlotCount);
    }
}

// Geometry and node index pairs with no count per record; INST is written last, after the tables
// it indexes.
void ObjectWriter::WriteInstances(const Object& object)
{
    if (object.instances.empty()) return;
    Chunk("INST");
    I32(static_cast<int32_t>(object.instances.size()));
    for (const auto& i : object.instances) {
        I32(i->geometry);
        I32(i->node);
    }
}

} // namespace varneth
