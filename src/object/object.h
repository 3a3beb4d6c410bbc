#pragma once
// Object: everything one object file describes (transform nodes, meshes,
// LOD groups, instances, materials, textures, lights, cameras, particle
// systems and one table of animation curves). The constructor loads the file
// chunk by chunk and runs the post-load steps; every frame Update brings the
// records to the scene time. Records refer to each other by index into the
// tables here (-1 for none). The renderer, the flare system and the jitter
// table are the scene manager's and are not owned.
// Capacities: each table is sized once from the count in the file
// (kMaxCurves curves at most); an add beyond the size logs and is refused.

#include "anim/anim_curve.h"
#include "anim/bounding_box.h"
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

class FlareSystem;
class ParticleSystem;
class RenderState;

class Object {
public:
    static constexpr int kNameSize = 256;
    static constexpr int kMaxCurves = 5000;
    static constexpr int kParticleSlotsPerEmitter = 7;
    // Table order of capacities and counts.
    enum Table { kGeometries, kLodGroups, kInstances, kNodes, kMaterials, kLights, kParticleSystems, kTextures, kCameras, kCurves, kTableCount };

    // Loads objectPath + name when name is not empty, then computes the
    // object bounds (also after a failed load).
    Object(const char* objectPath, const char* texturePath, const char* name, RenderState* renderer,
           FlareSystem* flares, const void* jitterTable);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Reads an object file held in memory (tools, fuzzing): the same loader
    // as the constructor's, post-load steps and object bounds included.
    // True on success.
    bool LoadBytes(const uint8_t* bytes, size_t size, const char* texturePath);
    bool LoadResult() const { return loaded_; }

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

    // Post-load steps (particle emitters, LOD membership, node order, bind
    // pose, mesh preparation, first evaluation); the loader runs them at the
    // end of the file, in-memory builders call them once themselves.
    void FinishLoading();
    // Box around all geometries at time 0, in object space.
    void ComputeBounds();

    // One frame of animation at time (animation frames), seen from camera
    // (may be null: the identity view).
    void Update(Camera* activeCamera, float time);
    // The geometry slot to draw for a LOD group seen from cameraPosition
    // (world space), measured at node (or -1 for object space).
    int ChooseLOD(int group, int node, const float cameraPosition[3]) const;

    Camera* GetCamera(int index) const;
    TransformNode* GetNode(int index) const;
    // Names of nodes that carry a particle emitter: "particlespark" in any
    // letter case with at least one more character.
    static bool IsParticleEmitterName(const char* name);
    int ParticleEmitterCount() const { return particleEmitterCount_; }

    RenderState* renderer = nullptr;
    FlareSystem* flares = nullptr;
    const void* jitterTable = nullptr;
    char name[kNameSize] = {};
    std::array<int32_t, kTableCount> capacities = {};

    std::vector<std::unique_ptr<Geometrie>> geometries;
    std::vector<std::unique_ptr<LODGroup>> lodGroups;
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<int32_t> nodeOrder; // parents before children
    std::vector<std::unique_ptr<TransformNode>> nodes;
    std::vector<std::unique_ptr<Material>> materials;
    std::vector<std::unique_ptr<Light>> lights;
    std::vector<std::unique_ptr<ParticleSystem>> particleSystems; // one per emitter node
    std::vector<std::unique_ptr<TextureRecord>> textures;
    std::vector<std::unique_ptr<Camera>> cameras;
    std::vector<std::unique_ptr<AnimCurve>> curveTable;
    std::unique_ptr<BoundingBox> bounds;

private:
    bool LoadFile(const char* objectPath, const char* texturePath, const char* fileName);
    bool Parse(const uint8_t* bytes, size_t size, const char* texturePath);
    void BuildNodeOrder();
    void SetupLODMembership();
    void CreateParticleSystems();
    void EvaluateAll(Camera* activeCamera, float time, bool force);

    bool loaded_ = false;
    int particleEmitterCount_ = 0;
};

} // namespace varneth
