/*
 * Owns every record of one object file in per-table vectors of unique_ptr and is the single place
 * those records are sized and appended. Load builds the file path, opens it through the archive
 * when one is set (or the file system otherwise) and hands the bytes to ObjectLoader, which calls
 * SetCapacity for each chunk before its Add* calls. Every capacity starts at zero, so an add
 * before its table is sized is refused. After a complete read, SetupLODMembership and
 * BuildNodeOrder link the tables, and ChooseLOD uses those links at draw time.
 */
#include "object/object.h"

#include "object/object_loader.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

// IsParticleEmitterName compares it with lower-cased text, so it must stay all lower case; its
// length is sizeof minus the terminator.
constexpr const char kEmitterTag[] = "particlespark";

// Appends record and returns its new index, size - 1 after the push (0 for the first record),
// which is the index other records use to refer to it. A null record gives -1 without a message; a
// table already holding capacity records gives -1 and logs the table name and capacity.
template <typename T>
int AddTo(std::vector<std::unique_ptr<T>>& table, int capacity, std::unique_ptr<T> record, const char* what)
{
    if (!record) return -1;
    if (static_cast<int>(table.size()) >= capacity) {
        LogText(LogLevel::Error, "txt_ObjectTableFull", what, capacity);
        return -1;
    }
    table.push_back(std::move(record));
    return static_cast<int>(table.size()) - 1;
}

} // namespace

Object::Object(const char* objectName, RenderState* renderState) : renderer(renderState)
{
    // A null name leaves name empty, which makes Load fail at once; a longer name is cut to 255
    // characters by snprintf.
    if (objectName) snprintf(name, sizeof(name), "%s", objectName);
}

Object::~Object()
{
    // Runs first, while renderer and every table still exist, because releasing passes and buffers
    // reads the materials and geometries.
    ReleaseGpuResources();
    // Release order: bounds, geometries, LOD groups, instances, node order,
    // nodes, materials, lights, textures, cameras, curves.
    bounds.reset();
    // Explicit order rather than member destruction: members would go in reverse declaration
    // order, materials before geometries, while each geometry still points at the material table.
    geometries.clear();
    lodGroups.clear();
    instances.clear();
    nodeOrder.clear();
    nodes.clear();
    materials.clear();
    lights.clear();
    textures.clear();
    cameras.clear();
    curveTable.clear();
}

void Object::ReleaseGpuResources()
{
    for (auto& geometry : geometries) geometry->ReleaseGpuResources();
    // Camera detachment and material passes need the renderer; without one only geometries and
    // textures are released.
    if (renderer) {
        // The view may be looking through one of this object's lenses, which
        // go with it: it has none until the next frame sets its camera.
        if (!cameras.empty()) renderer->View().SetCamera(nullptr);
        for (auto& material : materials) {
            renderer->Resources().ReleaseMaterialPass(&material->materialPass);
            // Clearing the handle in params keeps the GL record from naming a released pass and
            // makes a second call harmless.
            material->params.pass = {};
        }
    }
    // A GL texture other objects share stays until its last user goes.
    for (auto& record : textures) record->texture.reset();
}

bool Object::HasName(const char* other) const
{
    // A null name never matches; otherwise names are compared byte for byte.
    return other && strcmp(name, other) == 0;
}

bool Object::Load(const char* objectPath, const char* texturePath)
{
    // Both flags are cleared before any early return so they never describe an earlier load.
    readToEnd_ = false;
    found_ = false;
    // An empty name has no file to look for: loaded_ and found_ both end false.
    if (!name[0]) return loaded_ = false;
    char path[512];
    if (objectPath && objectPath[0]) {
        // A plain concatenation, so objectPath must end with its own separator; snprintf cuts the
        // result at 511 characters.
        snprintf(path, sizeof(path), "%s%s", objectPath, name);
    } else {
        snprintf(path, sizeof(path), "%s", name);
    }
    LogText(LogLevel::Info, "txt_LoadObject", path);
    // With an archive set, the file is looked up only in the archive; otherwise it is opened from
    // the file system.
    std::unique_ptr<FileReader> reader = gArchive ? gArchive->OpenFile(path) : std::make_unique<FileReader>(path, true);
    // A file that cannot be opened leaves the object empty; that is not a
    // failure of the loader.
    if (!reader || reader->IsEmpty()) return loaded_ = true;
    found_ = true;
    // Messages while the file is read name it (its textures among them).
    LogScope where(path);
    std::vector<uint8_t> streamed;
    // Data may be null when the reader streams; then the bytes are copied into streamed, which
    // outlives Parse, and size becomes the count actually read, so a short read reaches the parser
    // as a shorter file.
    const uint8_t* bytes = reader->Data();
    // A negative size is taken as zero.
    size_t size = reader->Size() > 0 ? static_cast<size_t>(reader->Size()) : 0;
    if (!bytes && size > 0) {
        streamed.resize(size);
        size = reader->Read(streamed.data(), 1, size);
        bytes = streamed.data();
    }
    return loaded_ = Parse(bytes, size, texturePath);
}

bool Object::LoadBytes(const uint8_t* bytes, size_t size, const char* texturePath)
{
    // No lookup happens, so the bytes count as found even when they do not parse.
    found_ = true;
    return loaded_ = Parse(bytes, size, texturePath);
}

bool Object::Parse(const uint8_t* bytes, size_t size, const char* texturePath)
{
    // The loader lives only for this call and holds a reference to this object; the read succeeds
    // only when it reaches the end chunk.
    ObjectLoader loader(*this, texturePath);
    readToEnd_ = loader.Run(bytes, size);
    return readToEnd_;
}

void Object::SetCapacity(Table table, int capacity)
{
    // Out-of-range tables are ignored; negative capacities become 0, and curves are held to
    // kMaxCurves, e.g. 7000 becomes 5000.
    if (table < 0 || table >= kTableCount) return;
    if (capacity < 0) capacity = 0;
    if (table == kCurves && capacity > kMaxCurves) capacity = kMaxCurves;
    capacities[table] = capacity;
    // reserve only grows storage: a smaller capacity later lowers the limit for adds but keeps
    // records already present. kParticleSystems has no table here and only records the number.
    const size_t n = static_cast<size_t>(capacity);
    switch (table) {
    case kGeometries: geometries.reserve(n); break;
    case kLodGroups: lodGroups.reserve(n); break;
    case kInstances: instances.reserve(n); break;
    case kNodes: nodes.reserve(n); break;
    case kMaterials: materials.reserve(n); break;
    case kLights: lights.reserve(n); break;
    case kTextures: textures.reserve(n); break;
    case kCameras: cameras.reserve(n); break;
    case kCurves: curveTable.reserve(n); break;
    default: break;
    }
}

int Object::Count(Table table) const
{
    switch (table) {
    case kGeometries: return static_cast<int>(geometries.size());
    case kLodGroups: return static_cast<int>(lodGroups.size());
    case kInstances: return static_cast<int>(instances.size());
    case kNodes: return static_cast<int>(nodes.size());
    case kMaterials: return static_cast<int>(materials.size());
    case kLights: return static_cast<int>(lights.size());
    // Particle systems belong to the scene, so this is the number given to
    // SetParticleEmitterCount, not a table size.
    case kParticleSystems: return particleEmitterCount_;
    case kTextures: return static_cast<int>(textures.size());
    case kCameras: return static_cast<int>(cameras.size());
    case kCurves: return static_cast<int>(curveTable.size());
    default: return 0;
    }
}

int Object::AddGeometrie(std::unique_ptr<Geometrie> r)
{
    // The geometry refers to this object's material table (materials added
    // later are seen too); the table is released after the geometries.
    if (r) r->materials = &materials;
    return AddTo(geometries, capacities[kGeometries], std::move(r), "geometries");
}

int Object::AddLODGroup(std::unique_ptr<LODGroup> r) { return AddTo(lodGroups, capacities[kLodGroups], std::move(r), "lodGroups"); }
int Object::AddInstance(std::unique_ptr<Instance> r) { return AddTo(instances, capacities[kInstances], std::move(r), "instances"); }
int Object::AddNode(std::unique_ptr<TransformNode> r) { return AddTo(nodes, capacities[kNodes], std::move(r), "nodes"); }
int Object::AddMaterial(std::unique_ptr<Material> r) { return AddTo(materials, capacities[kMaterials], std::move(r), "materials"); }
int Object::AddLight(std::unique_ptr<Light> r) { return AddTo(lights, capacities[kLights], std::move(r), "lights"); }
int Object::AddTexture(std::unique_ptr<TextureRecord> r) { return AddTo(textures, capacities[kTextures], std::move(r), "textures"); }
int Object::AddCamera(std::unique_ptr<Camera> r) { return AddTo(cameras, capacities[kCameras], std::move(r), "cameras"); }
int Object::AddCurve(std::unique_ptr<AnimCurve> r) { return AddTo(curveTable, capacities[kCurves], std::move(r), "curves"); }

Camera* Object::GetCamera(int index) const
{
    // Out-of-range indices, -1 included, give null rather than an error; GetNode follows the same
    // rule.
    if (index < 0 || index >= static_cast<int>(cameras.size())) return nullptr;
    return cameras[static_cast<size_t>(index)].get();
}

TransformNode* Object::GetNode(int index) const
{
    if (index < 0 || index >= static_cast<int>(nodes.size())) return nullptr;
    return nodes[static_cast<size_t>(index)].get();
}

bool Object::IsParticleEmitterName(const char* text)
{
    // text must not be null. It must be longer than the tag, which may start at any position:
    // "ParticleSpark01" and "myparticlesparkA" match, "particlespark" alone does not.
    const size_t tagLength = sizeof(kEmitterTag) - 1;
    const size_t length = strlen(text);
    if (length <= tagLength) return false;
    // Each candidate start is compared character by character after lower-casing the text (through
    // unsigned char, as tolower requires); only the text's case is folded.
    for (size_t start = 0; start + tagLength <= length; ++start) {
        size_t i = 0;
        while (i < tagLength && tolower(static_cast<unsigned char>(text[start + i])) == kEmitterTag[i]) ++i;
        if (i == tagLength) return true;
    }
    return false;
}

void Object::SetupLODMembership()
{
    // A geometry listed by several groups takes the index of the last one; a geometry in no group
    // keeps whatever lodGroup it had. Cost is geometries times all entries.
    for (size_t g = 0; g < geometries.size(); ++g) {
        for (size_t k = 0; k < lodGroups.size(); ++k) {
            for (const LODEntry& e : lodGroups[k]->entries) {
                if (e.geometry == static_cast<int32_t>(g)) geometries[g]->lodGroup = static_cast<int32_t>(k);
            }
        }
    }
    // Instances match by geometry slot the same way; an entry whose slot is -1 matches none, since
    // the loader refuses -1 for an instance's geometry.
    for (auto& instance : instances) {
        for (size_t k = 0; k < lodGroups.size(); ++k) {
            for (const LODEntry& e : lodGroups[k]->entries) {
                if (e.geometry == instance->geometry) instance->lodGroup = static_cast<int32_t>(k);
            }
        }
    }
}

void Object::BuildNodeOrder()
{
    const size_t n = nodes.size();
    // Roots (parent -1) come first, in index order.
    nodeOrder.clear();
    nodeOrder.reserve(n);
    std::vector<uint8_t> listed(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (nodes[i]->parent == -1) {
            nodeOrder.push_back(static_cast<int32_t>(i));
            listed[i] = 1;
        }
    }
    // Passes in index order; a node appended earlier in a pass already counts
    // as listed for the nodes after it. A pass that adds nothing ends the
    // loop, so nodes on a parent cycle (or with a parent outside the table)
    // are never listed and never evaluated.
    bool added = true;
    // Example: node 0 with parent 2, node 1 a root, node 2 with parent 1. Roots give [1]; the
    // first pass skips 0 (2 not yet listed) and adds 2; the second adds 0, giving [1, 2, 0].
    while (nodeOrder.size() < n && added) {
        added = false;
        for (size_t i = 0; i < n; ++i) {
            if (listed[i]) continue;
            const int32_t parent = nodes[i]->parent;
            if (parent >= 0 && static_cast<size_t>(parent) < n && listed[static_cast<size_t>(parent)]) {
                nodeOrder.push_back(static_cast<int32_t>(i));
                listed[i] = 1;
                added = true;
            }
        }
    }
}

int Object::ChooseLOD(int group, int node, const float cameraPosition[3]) const
{
    // An unknown group, an empty group, or a first entry whose slot is -1 or out of range gives
    // -1, even when later entries name valid geometry.
    if (group < 0 || group >= static_cast<int>(lodGroups.size())) return -1;
    const LODGroup& g = *lodGroups[static_cast<size_t>(group)];
    if (g.entries.empty()) return -1;
    const int32_t first = g.entries[0].geometry;
    if (first < 0 || first >= static_cast<int32_t>(geometries.size())) return -1;
    const Geometrie& geometry = *geometries[static_cast<size_t>(first)];
    // Distance is measured from the centre of the first entry's geometry only: its skin's bounds
    // when it has a skin, else its bounds, else the local origin; a valid node's world matrix
    // moves it to world space, otherwise it stays in object space.
    float centre[3] = {0, 0, 0};
    if (geometry.skin) {
        geometry.skin->bounds.Centre(centre);
    } else if (geometry.bounds) {
        geometry.bounds->Centre(centre);
    }
    if (const TransformNode* n = GetNode(node)) n->worldMatrix.TransformPoint(centre, centre);
    const float dx = centre[0] - cameraPosition[0];
    const float dy = centre[1] - cameraPosition[1];
    const float dz = centre[2] - cameraPosition[2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Without a renderer the default setting is used; the bias scales both ends of every band.
    const float bias = renderer ? renderer->Settings().lodBias : RenderSettings{}.lodBias;
    // Bands include both ends and the first match in file order wins. Example, bias 1, nears 0,
    // 50, 200 with fars 50, 200, 999999: d = 120 gives the second entry, d = 50 the first.
    for (const LODEntry& e : g.entries) {
        if (bias * e.nearDistance <= d && bias * e.farDistance >= d) return e.geometry;
    }
    // When no band contains d, for example the smallest near is 10 and d is 5, the last entry is
    // drawn.
    return g.entries.back().geometry;
}

} // namespace varneth
