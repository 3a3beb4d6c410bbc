#pragma once
// Object: everything one object file describes (transform nodes, meshes,
// LOD groups, instances, materials, textures, lights, cameras and one table
// of animation curves). Load and LoadBytes read the file chunk by chunk;
// what makes the records ready to draw (mesh preparation, particle systems,
// first evaluation) is done above, by the object setup of the scene. Records
// refer to each other by index into the tables here (-1 for none). The
// renderer is the scene manager's and is not owned.
// Capacities: each table is sized once from the count in the file
// (kMaxCurves curves at most); an add beyond the size logs and is refused.

#include "math/anim_curve.h"
#include "math/bounding_box.h"
#include "object/camera.h"
#include "object/geometrie.h"
#include "object/instance.h"
#include "object/light.h"
#include "object/lod_group.h"
#include "object/material.h"
#include "object/skincluster.h"
#include "object/texture_record.h"
#include "object/transform_node.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class RenderState;

class Object {
public:
    static constexpr int kNameSize = 256;
    static constexpr int kMaxCurves = 5000;
    static constexpr int kParticleSlotsPerEmitter = 7;
    // Table order of capacities and counts.
    enum Table { kGeometries, kLodGroups, kInstances, kNodes, kMaterials, kLights, kParticleSystems, kTextures, kCameras, kCurves, kTableCount };

    Object(const char* name, RenderState* renderer);
    // Gives back its GPU resources (ReleaseGpuResources).
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Gives back everything the object made on the GPU side: the vertex and
    // index buffers, display lists and shadow volumes of its geometries, the
    // material passes of its materials and its textures (a GL texture shared
    // with other objects only loses this object's count). The records stay;
    // the object no longer draws. Idempotent.
    void ReleaseGpuResources();

    // Reads objectPath + the object's name (nothing when the name is empty).
    // A file that cannot be opened leaves the object empty and is not a
    // failure of the reader. True on success.
    bool Load(const char* objectPath, const char* texturePath);
    // Reads an object file held in memory (tools, fuzzing). True on success.
    bool LoadBytes(const uint8_t* bytes, size_t size, const char* texturePath);
    bool LoadResult() const { return loaded_; }
    // False when the last Load found no file to read (the object stays empty).
    bool Found() const { return found_; }
    // True when the last read reached the end of the file: only then are the
    // records complete enough for the post-load steps.
    bool ReadToEnd() const { return readToEnd_; }

    // Objects are shared by exact, case-sensitive name.
    bool HasName(const char* other) const;

    // Table sizing and adding, used by the loader and by code that builds an
    // object in memory. Add* return the new index, or -1 when the table is
    // full (logged) or the record is null. An added geometry refers to this
    // object's material table.
    void SetCapacity(Table table, int capacity);
    int Capacity(Table table) const { return capacities[table]; }
    int Count(Table table) const;
    int AddGeometrie(std::unique_ptr<Geometrie> record);
    int AddLODGroup(std::unique_ptr<LODGroup> record);
    int AddInstance(std::unique_ptr<Instance> record);
    int AddNode(std::unique_ptr<TransformNode> record);
    int AddMaterial(std::unique_ptr<Material> record);
    int AddLight(std::unique_ptr<Light> record);
    int AddTexture(std::unique_ptr<TextureRecord> record);
    int AddCamera(std::unique_ptr<Camera> record);
    int AddCurve(std::unique_ptr<AnimCurve> record);

    // The post-load steps that only need the object's own tables: LOD
    // membership and the node order (parents before children).
    void SetupLODMembership();
    void BuildNodeOrder();
    // The geometry slot to draw for a LOD group seen from cameraPosition
    // (world space), measured at node (or -1 for object space).
    int ChooseLOD(int group, int node, const float cameraPosition[3]) const;

    Camera* GetCamera(int index) const;
    TransformNode* GetNode(int index) const;
    // Names of nodes that carry a particle emitter: "particlespark" in any
    // letter case with at least one more character.
    static bool IsParticleEmitterName(const char* name);
    int ParticleEmitterCount() const { return particleEmitterCount_; }
    // The object setup counts the emitters when it makes their particle
    // systems (which belong to the scene, not to the object).
    void SetParticleEmitterCount(int count) { particleEmitterCount_ = count; }

    RenderState* renderer = nullptr;
    char name[kNameSize] = {};
    std::array<int32_t, kTableCount> capacities = {};

    std::vector<std::unique_ptr<Geometrie>> geometries;
    std::vector<std::unique_ptr<LODGroup>> lodGroups;
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<int32_t> nodeOrder; // parents before children
    std::vector<std::unique_ptr<TransformNode>> nodes;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Light>> lights;
    std::vector<std::unique_ptr<TextureRecord>> textures;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::unique_ptr<AnimCurve>> curveTable;
    std::unique_ptr<BoundingBox> bounds;

private:
    bool Parse(const uint8_t* bytes, size_t size, const char* texturePath);

    bool loaded_ = false;
    bool found_ = false;
    bool readToEnd_ = false;
    int particleEmitterCount_ = 0;
};

} // namespace varneth
