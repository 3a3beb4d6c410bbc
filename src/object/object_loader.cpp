/*
 * Parses an object file from a byte buffer into the tables of one Object. Run checks the header,
 * then dispatches each tagged chunk through a member-function table; each reader sizes its Object
 * table from a count checked against the bytes left, reads records through cursor_, checks every
 * index against tables read so far, reads each record's curves into the shared curve table and
 * appends the record. Limits come from counts at the moment a chunk is read, so chunk order
 * matters: textures before materials and lights, nodes before anything naming a node, materials
 * and geometries before chunks that use them.
 */
#include "object/object_loader.h"

#include "math/vec3.h"
#include "object/skincluster.h"
#include "object/object.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/services.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

// Packs the first character into the lowest byte and the fourth into the highest; the terminator
// is not used.
constexpr uint32_t Tag(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

constexpr uint32_t kMagic = Tag("FANO");
constexpr uint32_t kChunk = Tag("CHNK");

// Pairs a chunk tag with the reader to call; Run uses the entry's position in its table as the bit
// in seenChunks_.
struct ChunkReader {
    uint32_t tag;
    bool (ObjectLoader::*read)();
};

// Least bytes a record of each kind takes in the file (used to refuse
// counts the rest of the file cannot hold before anything is allocated).
// Each is the shortest record the layout allows (one-byte name, every
// conditional field absent): a larger figure would refuse valid files.
// Texture: kind, name, reserved, 8 placement values, curve count.
constexpr size_t kMinTexture = 4 + 1 + 4 + 32 + 4;
// Material: name, type, diffuse, transparency, ambient, blend hint, texture
// count, one reference (or the colour), texture4, curve count.
constexpr size_t kMinMaterial = 1 + 4 + 4 + 4 + 12 + 4 + 4 + 4 + 4 + 4;
// Node: name, parent, type, translate, rotate, scale, visibility, curve count.
constexpr size_t kMinNode = 1 + 4 + 4 + 12 + 12 + 12 + 4 + 4;
// Geometry: name, node, two shadow flags, two clips, fog colour and the
// four counts (vertices, UV sets, edges, triangles).
constexpr size_t kMinGeometry = 1 + 4 + 8 + 8 + 12 + 16;
// A curve header is channel, pre, post and key count, four 4-byte fields; a key is time, value and
// two angles.
constexpr size_t kMinCurve = 16;
constexpr size_t kMinKey = 16;

// Channels 40 to 51 give material slots 0 to 11, e.g. 41 gives 1; anything else gives -1, which
// ReadCurveBlock treats as unknown.
int MaterialSlotOf(uint32_t channel)
{
    return channel >= Material::kFirstChannel && channel < Material::kFirstChannel + Material::kSlotCount
               ? static_cast<int>(channel - Material::kFirstChannel)
               : -1;
}

// Same mapping for texture channels, starting at TextureRecord::kFirstChannel.
int TextureSlotOf(uint32_t channel)
{
    return channel >= TextureRecord::kFirstChannel && channel < TextureRecord::kFirstChannel + TextureRecord::kSlotCount
               ? static_cast<int>(channel - TextureRecord::kFirstChannel)
               : -1;
}

// Maps 0..1 to 0..255 by truncation: 0.5 gives 127, negatives and NaN give 0 (the negated
// comparison catches NaN), 1 and above give 255.
uint32_t PackColourComponent(float c)
{
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return static_cast<uint32_t>(c * 255.0f);
}

} // namespace

// A null texture path becomes the empty string, so texture names are then used as given.
ObjectLoader::ObjectLoader(Object& object, const char* texturePath) : object_(object), texturePath_(texturePath ? texturePath : "") {}

bool ObjectLoader::Fail()
{
    // One generic message for every chunk failure; the return value carries the failure to Run.
    LogText(LogLevel::Error, "txt_FOB_ChunkError");
    return false;
}

bool ObjectLoader::ReadName(char* out)
{
    return cursor_.Name(out, kFileNameSize);
}

bool ObjectLoader::ReadCount(int32_t& out, size_t minBytes)
{
    // Rejects a failed read, a negative count, or a count whose smallest records could not fit in
    // the bytes left. Example: 100 bytes left and minBytes 16 allow at most 6. A minBytes of 0
    // counts as 1. Nothing is allocated until this passes.
    out = cursor_.I32();
    if (!cursor_.Ok() || out < 0) return false;
    return static_cast<size_t>(out) <= cursor_.Remaining() / (minBytes ? minBytes : 1);
}

bool ObjectLoader::ReadIndex(int32_t& out, int32_t limit, bool allowNone)
{
    // -1 passes only when allowNone is set; every other value must lie in [0, limit). With limit 0
    // only -1 can pass, so a reference to a table not yet read fails.
    out = cursor_.I32();
    if (!cursor_.Ok()) return false;
    if (out == -1) return allowNone;
    return out >= 0 && out < limit;
}

bool ObjectLoader::Run(const uint8_t* bytes, size_t size)
{
    cursor_ = ByteCursor(bytes, size);
    // A wrong magic and a buffer too short for it both end here with one message.
    if (cursor_.U32() != kMagic || !cursor_.Ok()) {
        LogText(LogLevel::Error, "txt_FOB_Error");
        return false;
    }
    // Read only to move the cursor; never checked.
    cursor_.I32(); // version: any
    // Set before any chunk, since every reader may add curves.
    object_.SetCapacity(Object::kCurves, Object::kMaxCurves);

    static const ChunkReader kReaders[] = {
        {Tag("TEXT"), &ObjectLoader::ReadTextures},  {Tag("MATL"), &ObjectLoader::ReadMaterials},
        {Tag("NODE"), &ObjectLoader::ReadNodes},     {Tag("GEOM"), &ObjectLoader::ReadGeometries},
        {Tag("LODG"), &ObjectLoader::ReadLODGroups}, {Tag("SKIN"), &ObjectLoader::ReadSkins},
        {Tag("CSTR"), &ObjectLoader::ReadConstraints}, {Tag("CAMR"), &ObjectLoader::ReadCameras},
        {Tag("LIGT"), &ObjectLoader::ReadLights},    {Tag("INST"), &ObjectLoader::ReadInstances},
    };
    for (;;) {
        // Every chunk starts with the chunk marker and then its tag; a missing marker or a
        // truncated buffer fails. Only the end tag makes Run return true.
        if (cursor_.U32() != kChunk || !cursor_.Ok()) return Fail();
        const uint32_t tag = cursor_.U32();
        if (!cursor_.Ok()) return Fail();
        if (tag == Tag("ENDF")) break;
        int found = -1;
        for (int i = 0; i < static_cast<int>(sizeof(kReaders) / sizeof(kReaders[0])); ++i) {
            if (kReaders[i].tag == tag) found = i;
        }
        if (found < 0) return false; // unknown tag: loading ends without a message
        // Each chunk at most once: a second one would meet full tables.
        if (seenChunks_ & (1u << found)) return Fail();
        // Bit i stands for kReaders[i]; the ten readers fit in the 32-bit mask.
        seenChunks_ |= 1u << found;
        const auto read = kReaders[found].read;
        // Readers return false on any malformed record; records already appended stay in the
        // object.
        if (!(this->*read)()) return Fail();
    }
    return true;
}

bool ObjectLoader::ReadCurveBlock(const CurveOwner* owner)
{
    int32_t curveCount = 0;
    // The count is bounded twice: by the bytes left and by the room left in the curve table,
    // kMaxCurves minus curves already read.
    if (!ReadCount(curveCount, kMinCurve)) return false;
    if (curveCount > Object::kMaxCurves - object_.Count(Object::kCurves)) return false;
    for (int32_t c = 0; c < curveCount; ++c) {
        const uint32_t channel = cursor_.U32();
        const uint32_t pre = cursor_.U32();
        const uint32_t post = cursor_.U32();
        int32_t keyCount = 0;
        if (!ReadCount(keyCount, kMinKey)) return false;
        // Curves of an unknown channel or with no owner are still created and stored, so they use
        // curve-table room.
        auto curve = std::make_unique<AnimCurve>(keyCount, channel, pre, post);
        for (int32_t k = 0; k < keyCount; ++k) {
            const float time = cursor_.F32();
            const float value = cursor_.F32();
            const float inAngle = cursor_.F32();
            const float outAngle = cursor_.F32();
            curve->AddKey(time, value, inAngle, outAngle);
        }
        // A short buffer is only detected after all keys of the curve are read.
        if (!cursor_.Ok()) return false;
        // Finalize runs before the curve is stored and before IsAnimated, MinValue and MaxValue
        // are asked below.
        curve->Finalize();
        // Kept because the unique_ptr moves into the table on the next line; the table owns the
        // curve from then on.
        AnimCurve* added = curve.get();
        const int index = object_.AddCurve(std::move(curve));
        if (index < 0) return false;
        if (!owner) continue;
        const int slot = owner->slotOf(channel);
        if (slot < 0) continue; // a channel the owner does not know: the curve only takes a slot
        // The slot holds the curve-table index; a second curve on the same channel replaces the
        // first in the slot, though both stay in the table.
        owner->slots[slot] = index;
        // animated is only ever set here, so one animated curve marks the whole record.
        if (added->IsAnimated()) *owner->animated = 1;
        // Replaces the single transparency value ReadMaterials put into transparencyMin and
        // transparencyMax, so it must run after that assignment.
        if (owner->material && channel == Material::kTransparencyChannel && added->keyCount > 0) {
            owner->material->transparencyMin = added->MinValue();
            owner->material->transparencyMax = added->MaxValue();
        }
    }
    return true;
}

void ObjectLoader::LoadPixels(TextureRecord& record)
{
    if (!object_.renderer) return; // tools and tests: the record alone, no GL
    char path[2 * kFileNameSize + 256];
    // Kind 2 is a six-face cube texture with one file name per face; every other kind loads one
    // image, and only that path passes strength.
    if (record.kind == 2) {
        // Cube faces in file order: +X, -X, +Y, -Y, -Z, +Z.
        static const int kFaces[6] = {2, 1, 5, 6, 3, 4};
        record.texture = std::make_unique<Texture>(6, object_.renderer, false, false);
        for (int n = 0; n < 6; ++n) {
            // Each path is texturePath_ followed by the stored name, cut by snprintf at the buffer
            // size.
            snprintf(path, sizeof(path), "%s%s", texturePath_, record.names[n]);
            record.texture->LoadTexture(path, 0, kFaces[n], record.kind, 0.0f);
        }
    } else {
        record.texture = std::make_unique<Texture>(1, object_.renderer, false, false);
        snprintf(path, sizeof(path), "%s%s", texturePath_, record.names[0]);
        record.texture->LoadTexture(path, 1, 0, record.kind, record.strength);
    }
    TexturePlacement* placement = record.texture->Placement();
    // The LOD bias came with the texture, from the renderer's settings.
    if (placement) placement->kind = static_cast<uint32_t>(record.texGenMode);
}

bool ObjectLoader::ReadTextures()
{
    int32_t count = 0;
    if (!ReadCount(count, kMinTexture)) return false;
    // Texture references in materials and lights are bounded by this, so they can name file
    // textures but not the spare slot.
    fileTextureCount_ = count;
    // One spare slot for the particle texture added after loading.
    object_.SetCapacity(Object::kTextures, count + 1);
    for (int32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<TextureRecord>();
        record->kind = cursor_.I32();
        // Kinds above 4 have no texture-coordinate generation of their own.
        if (record->kind < 0 || record->kind > 4) return false;
        // Only kind 3 stores a strength in the file, others use 1; kind 2 has six names, others
        // one.
        record->strength = record->kind == 3 ? cursor_.F32() : 1.0f;
        record->nameCount = record->kind == 2 ? 6 : 1;
        for (int n = 0; n < record->nameCount; ++n) {
            if (!ReadName(record->names[n])) return false;
        }
        record->reserved = cursor_.I32();
        for (float& v : record->placement) v = cursor_.F32();
        // Kind 1 gives generation mode 1, kind 2 mode 2, all others 0.
        record->texGenMode = record->kind == 1 ? 1 : record->kind == 2 ? 2 : 0;
        // One check after the fixed fields covers any of them running past the end.
        if (!cursor_.Ok()) return false;
        const CurveOwner owner{record->curves, TextureSlotOf, &record->animated, nullptr};
        // A failed curve block ends the chunk before this texture's image is loaded.
        if (!ReadCurveBlock(&owner)) return false;
        LoadPixels(*record);
        // The record is appended only after its image is loaded; a refused add ends the chunk.
        if (object_.AddTexture(std::move(record)) < 0) return false;
    }
    return true;
}

bool ObjectLoader::ReadMaterials()
{
    int32_t count = 0;
    if (!ReadCount(count, kMinMaterial)) return false;
    object_.SetCapacity(Object::kMaterials, count);
    // If the texture chunk came later or is missing this is 0, and only -1 passes as a reference.
    const int32_t textureLimit = fileTextureCount_;
    for (int32_t i = 0; i < count; ++i) {
        auto m = std::make_unique<Material>();
        if (!ReadName(m->name)) return false;
        m->type = cursor_.I32();
        m->diffuse = cursor_.F32();
        m->transparency = cursor_.F32();
        for (int k = 0; k < 3; ++k) m->ambient[k] = cursor_.F32();
        m->ambient[3] = 1.0f;
        const int32_t blendHint = cursor_.I32();
        int32_t textureCount = 0;
        // Each texture reference takes at least 4 bytes.
        if (!ReadCount(textureCount, 4)) return false;
        int32_t last = -1;
        int32_t layer = 0;
        for (int32_t t = 0; t < textureCount; ++t) {
            int32_t texture = -1;
            if (!ReadIndex(texture, textureLimit, true)) return false;
            // A layer value follows a reference only when it is not -1 and the material has more
            // than one reference.
            if (texture != -1 && textureCount > 1) layer = cursor_.I32();
            // Only the first two references are kept; later ones are read and dropped, with an
            // error logged below.
            if (t < 2) m->textures[t] = texture;
            last = texture;
        }
        // The last layer read, but 0 when the last reference is -1. Example: references {3, -1}
        // give 0 though a layer was read for 3; {-1, 5} give the layer read for 5; a single
        // reference never reads one.
        m->layerValue = last == -1 ? 0 : layer;
        // The fourth slot is always in the file; the third only for type 1 materials.
        if (!ReadIndex(m->textures[3], textureLimit, true)) return false;
        if (m->type == 1 && !ReadIndex(m->textures[2], textureLimit, true)) return false;
        LogText(LogLevel::Info, "txt_AddMaterial", m->name, textureCount);
        if (textureCount > 2) LogText(LogLevel::Error, "txt_MaterialError");
        // The colour is stored only for untextured materials; textured ones use white.
        if (textureCount == 0) {
            for (int k = 0; k < 3; ++k) m->colour[k] = cursor_.F32();
        } else {
            m->colour[0] = m->colour[1] = m->colour[2] = 1.0f;
        }
        m->colour[3] = 1.0f;
        // Type 1 reads specular colour and power, then forces white specular when it has a
        // specular texture; type 0 gets white specular, power 0 and no third texture.
        if (m->type == 1) {
            for (int k = 0; k < 3; ++k) m->specular[k] = cursor_.F32();
            m->cosinePower = cursor_.F32();
            if (m->textures[2] != -1) m->specular[0] = m->specular[1] = m->specular[2] = 1.0f;
        } else {
            m->specular[0] = m->specular[1] = m->specular[2] = 1.0f;
            m->cosinePower = 0.0f;
            m->textures[2] = -1;
        }
        m->specular[3] = 1.0f;
        if (!cursor_.Ok()) return false;

        // Blend mode: the first texture's image decides (colour key: alpha
        // test, alpha channel: blending), then the file's hint overrides.
        m->blendMode = ModeCode(BlendMode::Opaque);
        const int32_t first = m->textures[0];
        if (first >= 0 && first < object_.Count(Object::kTextures)) {
            if (const Texture* texture = object_.textures[static_cast<size_t>(first)]->texture.get()) {
                if (texture->GetColourKeyed()) m->blendMode = ModeCode(BlendMode::AlphaTest);
                // Checked after the colour key, so an image with both gets blending. Without a
                // renderer no image exists and the material stays opaque.
                if (texture->GetHasAlpha()) m->blendMode = ModeCode(BlendMode::AlphaBlend);
            }
        }
        // Hints 1, 2 and 4 override the image; any other hint keeps the image's choice.
        if (blendHint == 4) m->blendMode = ModeCode(BlendMode::Additive);
        if (blendHint == 1) m->blendMode = ModeCode(BlendMode::AlphaBlend);
        if (blendHint == 2) m->blendMode = ModeCode(BlendMode::Multiply);
        // Min and max start at the stored transparency; a transparency curve in the block below
        // replaces both.
        m->transparencyMin = m->transparencyMax = m->transparency;

        // Only types 0 and 1 exist; another type makes no material, and its
        // curves are read without an owner.
        const bool valid = m->type == 0 || m->type == 1;
        const CurveOwner owner{m->curves, MaterialSlotOf, &m->animated, m.get()};
        if (!ReadCurveBlock(valid ? &owner : nullptr)) return false;
        // A dropped material is not appended, so later materials take lower indices and triangle
        // material indices count only appended ones.
        if (!valid) continue;
        // The pass is built from the material's GL record: fill it first.
        m->params.type = m->type;
        for (int k = 0; k < 4; ++k) m->params.slots[k] = m->textures[k];
        m->params.layerMode = m->layerValue;
        // Without a renderer no pass is made and params.pass takes materialPass as it was
        // constructed.
        if (object_.renderer) m->materialPass = object_.renderer->Resources().AddMaterialPass(&m->params);
        m->params.pass = m->materialPass;
        if (object_.AddMaterial(std::move(m)) < 0) return false;
    }
    return true;
}

bool ObjectLoader::ReadNodes()
{
    int32_t count = 0;
    if (!ReadCount(count, kMinNode)) return false;
    object_.SetCapacity(Object::kNodes, count);
    for (int32_t i = 0; i < count; ++i) {
        auto node = std::make_unique<TransformNode>();
        if (!ReadName(node->name)) return false;
        // The parent may come later in the chunk (node order sorts it out).
        if (!ReadIndex(node->parent, count, true)) return false;
        node->kind = cursor_.U32();
        // Only kinds 0 and 1 are read, since the fields that follow depend on the kind; any other
        // ends the chunk.
        if (node->kind > 1) return false;
        for (float& v : node->translate) v = cursor_.F32();
        for (float& v : node->rotate) v = cursor_.F32();
        // Kind 1 has a joint orientation between rotation and scale; kind 0 has rotate and scale
        // pivots after visibility.
        if (node->kind == 1) {
            for (float& v : node->jointOrient) v = cursor_.F32();
        }
        for (float& v : node->scale) v = cursor_.F32();
        node->visibility = cursor_.F32();
        if (node->kind == 0) {
            for (float& v : node->rotatePivot) v = cursor_.F32();
            for (float& v : node->scalePivot) v = cursor_.F32();
        }
        if (!cursor_.Ok()) return false;
        LogText(LogLevel::Info, "txt_AddTransformNode", i, node->name, node->parent);
        const CurveOwner owner{node->curves, TransformNode::SlotOfChannel, &node->animated, nullptr};
        if (!ReadCurveBlock(&owner)) return false;
        if (object_.AddNode(std::move(node)) < 0) return false;
    }
    return true;
}

bool ObjectLoader::ReadGeometries()
{
    int32_t count = 0;
    if (!ReadCount(count, kMinGeometry)) return false;
    object_.SetCapacity(Object::kGeometries, count);
    // Limits are the tables read so far: a geometry chunk before them accepts only -1 for its node
    // and fails on any triangle.
    const int32_t nodeLimit = object_.Count(Object::kNodes);
    const int32_t materialLimit = object_.Count(Object::kMaterials);
    for (int32_t i = 0; i < count; ++i) {
        auto g = std::make_unique<Geometrie>();
        g->renderer = object_.renderer;
        if (!ReadName(g->name)) return false;
        if (!ReadIndex(g->node, nodeLimit, true)) return false;
        g->castShadows = cursor_.I32();
        g->receiveShadows = cursor_.I32();
        g->nearClip = cursor_.F32();
        g->farClip = cursor_.F32();
        for (int k = 0; k < 3; ++k) g->fogColour[k] = cursor_.F32();
        g->fogColour[3] = 0.0f;

        // A vertex is seven floats, position and colour.
        if (!ReadCount(g->vertexCount, 28)) return false;
        g->positions.resize(static_cast<size_t>(g->vertexCount));
        g->colours.resize(static_cast<size_t>(g->vertexCount));
        for (int32_t v = 0; v < g->vertexCount; ++v) {
            auto& p = g->positions[static_cast<size_t>(v)];
            auto& c = g->colours[static_cast<size_t>(v)];
            // The file's frame turned half about z: x and y negated.
            p[0] = -cursor_.F32();
            p[1] = -cursor_.F32();
            p[2] = cursor_.F32();
            // The file stores alpha first; it is rearranged to r, g, b, a.
            c[3] = cursor_.F32();
            c[0] = cursor_.F32();
            c[1] = cursor_.F32();
            c[2] = cursor_.F32();
            // Black with full alpha means "no colour".
            if (!(c[0] <= 0.0f && c[1] <= 0.0f && c[2] <= 0.0f && c[3] >= 1.0f)) g->hasVertexColours = 1;
            // Example: (0, 0, 0, 1) sets nothing; (0, 0, 0, 0.5) sets both hasVertexColours and
            // translucentVertexColours.
            if (c[3] < 1.0f) g->translucentVertexColours = 1;
        }
        // Colours are either one per vertex or none.
        g->colourCount = g->hasVertexColours ? g->vertexCount : 0;

        int32_t uvSetCount = 0;
        if (!ReadCount(uvSetCount, 4)) return false;
        // Sets beyond kMaxUVSets are still read and discarded; the geometry keeps the clamped
        // number, while the file's full count drives the layout below.
        g->uvSetCount = uvSetCount < Geometrie::kMaxUVSets ? uvSetCount : Geometrie::kMaxUVSets;
        int32_t uvCounts[Geometrie::kMaxUVSets] = {};
        for (int32_t s = 0; s < uvSetCount; ++s) {
            int32_t uvCount = 0;
            if (!ReadCount(uvCount, 8)) return false;
            const bool kept = s < Geometrie::kMaxUVSets;
            if (kept) {
                uvCounts[s] = uvCount;
                g->uvCount[s] = uvCount;
                g->uvSets[static_cast<size_t>(s)].resize(static_cast<size_t>(uvCount));
            }
            int32_t read = 0;
            for (int32_t k = 0; k < uvCount; ++k) {
                const float u = cursor_.F32();
                const float v = cursor_.F32();
                // A short buffer stops the loop, and the check after it fails the geometry.
                if (!cursor_.Ok()) break;
                // v is flipped to 1 - v; e.g. 0.25 becomes 0.75.
                if (kept) g->uvSets[static_cast<size_t>(s)][static_cast<size_t>(k)] = {u, 1.0f - v};
                ++read;
            }
            if (!cursor_.Ok()) return false;
            LogText(LogLevel::Info, "txt_AddUVSet", read, g->name, uvCount);
        }
        if (uvSetCount > Geometrie::kMaxUVSets) LogText(LogLevel::Error, "txt_UVSetError");

        // Each edge is a smooth flag and two vertex indices, 12 bytes; both ends must be existing
        // vertices.
        if (!ReadCount(g->edgeCount, 12)) return false;
        g->edges.resize(static_cast<size_t>(g->edgeCount));
        for (Edge& e : g->edges) {
            const int32_t smooth = cursor_.I32();
            if (!ReadIndex(e.a, g->vertexCount, false) || !ReadIndex(e.b, g->vertexCount, false)) return false;
            // Adjacent triangles are not known yet and start as -1; a smooth flag of 0 marks the
            // edge hard.
            e.triangleA = e.triangleB = -1;
            e.hard = smooth == 0 ? 1 : 0;
        }

        // Per triangle: 3 corners, 3 UV corners per set, normal, material.
        const size_t triangleBytes = 4 * (3 + 3 * static_cast<size_t>(uvSetCount) + 3 + 1);
        // The size uses the file's full UV set count, dropped sets included. Example: one set
        // gives 4 x (3 + 3 + 3 + 1) = 40 bytes.
        if (!ReadCount(g->triangleCount, triangleBytes)) return false;
        g->triangles.resize(static_cast<size_t>(g->triangleCount));
        for (Triangle& t : g->triangles) {
            for (int32_t& corner : t.corners) {
                if (!ReadIndex(corner, g->vertexCount, false)) return false;
            }
            for (int32_t s = 0; s < uvSetCount; ++s) {
                for (int k = 0; k < 3; ++k) {
                    int32_t uv = -1;
                    if (s < Geometrie::kMaxUVSets) {
                        // A UV index may be -1 and must be below that set's UV count; set 0 fills
                        // uv0, set 1 uv1.
                        if (!ReadIndex(uv, uvCounts[s], true)) return false;
                        (s == 0 ? t.uv0 : t.uv1)[k] = uv;
                    } else {
                        cursor_.I32(); // sets beyond two are dropped
                    }
                }
            }
            float fileNormal[3];
            // The file normal gets the same x and y negation as the positions.
            fileNormal[0] = -cursor_.F32();
            fileNormal[1] = -cursor_.F32();
            fileNormal[2] = cursor_.F32();
            // A triangle must name a material; -1 is refused.
            if (!ReadIndex(t.material, materialLimit, false)) return false;

            const float* p0 = g->positions[static_cast<size_t>(t.corners[0])].data();
            const float* p1 = g->positions[static_cast<size_t>(t.corners[1])].data();
            const float* p2 = g->positions[static_cast<size_t>(t.corners[2])].data();
            const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            // The stored normal comes from the corners, already in the flipped frame; the file
            // normal is only compared with it.
            Cross(e1, e2, t.normal);
            Normalise(t.normal);
            // The file normal only says which side faces out: the decision
            // of the last triangle stands for the whole geometry.
            const float fileLength = Length(fileNormal);
            // A zero-length file normal reverses this triangle's normal and sets front culling,
            // even when culling was off.
            if (fileLength == 0.0f) {
                for (float& n : t.normal) n = -n;
                g->cullMode = ModeCode(CullMode::Front);
            } else if (g->cullMode != ModeCode(CullMode::Off)) {
                // Otherwise, unless culling is off, a file normal on the computed normal's side
                // (dot >= 0) gives back culling, an opposite one front culling.
                const float dot = (fileNormal[0] * t.normal[0] + fileNormal[1] * t.normal[1] + fileNormal[2] * t.normal[2]) / fileLength;
                g->cullMode = dot >= 0.0f ? ModeCode(CullMode::Back) : ModeCode(CullMode::Front);
            }
        }
        LogText(LogLevel::Info, "txt_AddGeometrie", g->name, g->node, g->vertexCount, g->triangleCount);
        if (object_.AddGeometrie(std::move(g)) < 0) return false;
    }
    return true;
}

bool ObjectLoader::ReadLODGroups()
{
    int32_t count = 0;
    // At least 8 bytes each: node and entry count.
    if (!ReadCount(count, 8)) return false;
    object_.SetCapacity(Object::kLodGroups, count);
    const int32_t nodeLimit = object_.Count(Object::kNodes);
    for (int32_t i = 0; i < count; ++i) {
        auto group = std::make_unique<LODGroup>();
        if (!ReadIndex(group->node, nodeLimit, true)) return false;
        int32_t entryCount = 0;
        if (!ReadCount(entryCount, 8)) return false;
        // Capacity equals the count read, so AddEntry never refuses here.
        group->entryCapacity = entryCount;
        group->entries.reserve(static_cast<size_t>(entryCount));
        LogLine(LogLevel::Info, "Adding LOD-Group %d with %d entries nodeindex: %d", i, entryCount, group->node);
        for (int32_t e = 0; e < entryCount; ++e) {
            // The file names an entry by its geometry's node, not by geometry slot.
            const int32_t geometryNode = cursor_.I32();
            const float nearDistance = cursor_.F32();
            if (!cursor_.Ok()) return false;
            int32_t slot = -1;
            // The last geometry on that node wins; with none, the entry's slot is -1. Geometries
            // are those already read.
            for (size_t g = 0; g < object_.geometries.size(); ++g) {
                if (object_.geometries[g]->node == geometryNode) slot = static_cast<int32_t>(g);
            }
            group->AddEntry(nearDistance, slot);
            LogLine(LogLevel::Info, "Adding Geometrie %d to LODGroup %d", slot, i);
        }
        // Far distances need every entry of the group, so they are set after the loop.
        group->SetFarDistances();
        if (object_.AddLODGroup(std::move(group)) < 0) return false;
    }
    return true;
}

bool ObjectLoader::ReadSkins()
{
    int32_t count = 0;
    // At least 9 bytes each: name, geometry and vertex count. Skins are stored in their geometry,
    // so no table is sized.
    if (!ReadCount(count, 9)) return false;
    const int32_t geometryLimit = object_.Count(Object::kGeometries);
    const int32_t nodeLimit = object_.Count(Object::kNodes);
    for (int32_t i = 0; i < count; ++i) {
        auto skin = std::make_unique<Skincluster>();
        if (!ReadName(skin->name)) return false;
        // A skin must name an existing geometry.
        if (!ReadIndex(skin->geometry, geometryLimit, false)) return false;
        Geometrie& g = *object_.geometries[static_cast<size_t>(skin->geometry)];
        int32_t vertexCount = 0;
        // The file may cover fewer vertices than the geometry but not more.
        if (!ReadCount(vertexCount, 4) || vertexCount > g.vertexCount) return false;
        LogText(LogLevel::Info, "txt_AddSkincluster", skin->name, skin->geometry);
        skin->vertices.reserve(static_cast<size_t>(g.vertexCount));
        for (int32_t v = 0; v < vertexCount; ++v) {
            int32_t influenceCount = 0;
            if (!ReadCount(influenceCount, 8)) return false;
            int32_t joints[2] = {-1, -1};
            float weight = 0.0f;
            for (int32_t k = 0; k < influenceCount; ++k) {
                int32_t joint = -1;
                if (!ReadIndex(joint, nodeLimit, true)) return false;
                const float w = cursor_.F32();
                // Only the first two joints and the first weight are kept; further influences are
                // read and dropped.
                if (k < 2) joints[k] = joint;
                if (k == 0) weight = w; // the second weight is 1 - the first
            }
            if (!cursor_.Ok()) return false;
            // Influences are added in vertex order, each with that vertex's loaded position.
            AddInfluence(*skin, joints[0], joints[1], weight, g.positions[static_cast<size_t>(v)].data());
        }
        // Vertices the file leaves out follow no joint.
        for (int32_t v = vertexCount; v < g.vertexCount; ++v) AddInfluence(*skin, -1, -1, 0.0f, g.positions[static_cast<size_t>(v)].data());
        BuildSkinBoxes(*skin);
        // A second skin for the same geometry replaces the first.
        g.skin = std::move(skin);
    }
    return true;
}

bool ObjectLoader::ReadConstraints()
{
    int32_t count = 0;
    // Each constraint is type, source and target, 12 bytes.
    if (!ReadCount(count, 12)) return false;
    const int32_t nodeLimit = object_.Count(Object::kNodes);
    // Every node may take them all; the room is only allocated as constraints
    // arrive (reserving it per node would cost nodes x count).
    for (auto& node : object_.nodes) node->constraintCapacity = count;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t type = cursor_.I32();
        int32_t source = -1, target = -1;
        if (!ReadIndex(source, nodeLimit, false) || !ReadIndex(target, nodeLimit, false)) return false;
        // Stored on the target node, naming the source; both must be existing nodes.
        object_.nodes[static_cast<size_t>(target)]->AddConstraint(static_cast<uint32_t>(type), source);
        LogText(LogLevel::Info, "txt_AddConstraint", type, source, target);
    }
    return true;
}

bool ObjectLoader::ReadCameras()
{
    int32_t count = 0;
    // At least 33 bytes each: a one-byte name, node, three camera values, three background
    // components and a curve count.
    if (!ReadCount(count, 1 + 4 * 8)) return false;
    object_.SetCapacity(Object::kCameras, count);
    const int32_t nodeLimit = object_.Count(Object::kNodes);
    for (int32_t i = 0; i < count; ++i) {
        char cameraName[kFileNameSize];
        if (!ReadName(cameraName)) return false;
        int32_t node = -1;
        if (!ReadIndex(node, nodeLimit, true)) return false;
        const float focalLength = cursor_.F32();
        const float nearClip = cursor_.F32();
        const float farClip = cursor_.F32();
        float background[3];
        for (float& c : background) c = cursor_.F32();
        if (!cursor_.Ok()) return false;
        // Without a node of the object the camera carries its own.
        auto camera = std::make_unique<Camera>(nearClip, farClip, node == -1);
        snprintf(camera->name, sizeof(camera->name), "%s", cameraName);
        camera->node = node;
        camera->channels[Camera::kFocalLength] = focalLength;
        camera->hasBackground = 1;
        // Red in the high byte, then green, then blue; e.g. (1, 0.5, 0) gives 255, 127, 0.
        camera->background = PackColourComponent(background[0]) << 16 | PackColourComponent(background[1]) << 8 |
                             PackColourComponent(background[2]);
        const CurveOwner owner{camera->curves, Camera::SlotOfChannel, &camera->animated, nullptr};
        if (!ReadCurveBlock(&owner)) return false;
        LogText(LogLevel::Info, "txt_AddCamera", camera->name, camera->node);
        if (object_.AddCamera(std::move(camera)) < 0) return false;
    }
    return true;
}

bool ObjectLoader::ReadLights()
{
    int32_t count = 0;
    if (!ReadCount(count, 1 + 4 * 6)) return false;
    object_.SetCapacity(Object::kLights, count);
    const int32_t nodeLimit = object_.Count(Object::kNodes);
    const int32_t textureLimit = fileTextureCount_;
    for (int32_t i = 0; i < count; ++i) {
        auto light = std::make_unique<Light>();
        if (!ReadName(light->name)) return false;
        if (!ReadIndex(light->node, nodeLimit, true)) return false;
        light->castShadows = cursor_.I32();
        light->type = cursor_.I32();
        const int32_t hasFlare = cursor_.I32();
        float colour[3] = {0, 0, 0};
        // With a flare flag the file holds a texture index, which may be -1, and no colour, so the
        // colour stays black; without it, three colour components.
        if (hasFlare != 0) {
            if (!ReadIndex(light->flareTexture, textureLimit, true)) return false;
        } else {
            light->flareTexture = -1;
            for (float& c : colour) c = cursor_.F32();
        }
        light->intensity = cursor_.F32();
        // Ambient lights carry a shade value; point and spot lights a decay code; spot lights a
        // full cone angle stored halved, a falloff and a reserved field.
        if (light->type == Light::kAmbient) light->ambientShade = cursor_.F32();
        light->decay = 0;
        if (light->type == Light::kPoint || light->type == Light::kSpot) light->decay = cursor_.I32();
        if (light->type == Light::kSpot) {
            light->coneAngle = cursor_.F32() * 0.5f;
            light->coneFalloff = cursor_.F32();
            cursor_.I32(); // reserved
        }
        if (!cursor_.Ok()) return false;
        // Ambient lights keep their colour in ambientColour, all other types in colour.
        float* target = light->type == Light::kAmbient ? light->ambientColour : light->colour;
        for (int k = 0; k < 3; ++k) target[k] = colour[k];
        target[3] = 1.0f;
        // A flare flag with index -1 therefore gives an ordinary light with a black colour.
        light->lightsGeometry = light->flareTexture == -1 ? 1 : 0;
        light->isFlare = light->flareTexture == -1 ? 0 : 1;
        light->directional = light->type == Light::kDirectional ? 1 : 0;
        // Types above 3 make no light; their curves are read without owner.
        const bool valid = light->type >= 0 && light->type <= 3;
        const CurveOwner owner{light->curves, Light::SlotOfChannel, &light->animated, nullptr};
        if (!ReadCurveBlock(valid ? &owner : nullptr)) return false;
        // A dropped light still used curve-table room; later lights take lower indices.
        if (!valid) continue;
        LogText(LogLevel::Info, "txt_AddLight", light->name, light->node);
        if (object_.AddLight(std::move(light)) < 0) return false;
    }
    return true;
}

bool ObjectLoader::ReadInstances()
{
    int32_t count = 0;
    if (!ReadCount(count, 8)) return false;
    object_.SetCapacity(Object::kInstances, count);
    const int32_t geometryLimit = object_.Count(Object::kGeometries);
    const int32_t nodeLimit = object_.Count(Object::kNodes);
    for (int32_t i = 0; i < count; ++i) {
        auto instance = std::make_unique<Instance>();
        // An instance must name an existing geometry; its node may be -1.
        if (!ReadIndex(instance->geometry, geometryLimit, false)) return false;
        if (!ReadIndex(instance->node, nodeLimit, true)) return false;
        LogText(LogLevel::Info, "txt_AddInstance", i, instance->geometry, instance->node);
        if (object_.AddInstance(std::move(instance)) < 0) return false;
    }
    return true;
}

} // namespace varneth
