/*
 * Turns a read object into a drawable one. LoadObject and LoadObjectBytes read the file, run
 * FinishObject only when reading reached the end, and compute the object bounds in either case.
 * FinishObject adds the spark texture and one particle system per emitter node, then sets up LOD
 * membership, node order and bind pose, prepares every geometry and evaluates the object once.
 */
#include "scene/object_setup.h"

#include "anim/object_evaluation.h"
#include "anim/skinning.h"
#include "config/engine_config.h"
#include "effects/particle_system.h"
#include "mesh/mesh_preparation.h"
#include "object/object.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/services.h"

#include <cstdio>

namespace varneth {

namespace {

constexpr const char kParticleTexture[] = "data/textures/particles/spark6.bmp";

void CreateParticleSystems(Object& object, ParticleSystems* particles)
{
    // First pass only counts the emitter nodes, so that the capacity is set before any system
    // exists.
    int emitters = 0;
    for (const auto& node : object.nodes) {
        if (Object::IsParticleEmitterName(node->name)) ++emitters;
    }
    object.SetParticleEmitterCount(emitters);
    if (emitters == 0) return;
    // Reserves kParticleSlotsPerEmitter slots for each emitter: 3 emitters get three times as
    // many.
    object.SetCapacity(Object::kParticleSystems, Object::kParticleSlotsPerEmitter * emitters);
    // The spark texture goes into the spare texture slot.
    auto spark = std::make_unique<TextureRecord>();
    spark->nameCount = 1;
    snprintf(spark->names[0], sizeof(spark->names[0]), "%s", kParticleTexture);
    spark->addedByObject = 1;
    const int textureCount = static_cast<int>(object.textures.size());
    // When the textures already fill their capacity, it is raised by one so that the spark has a
    // slot.
    if (textureCount >= object.Capacity(Object::kTextures)) object.SetCapacity(Object::kTextures, textureCount + 1);
    // Without a renderer the record is added with no texture loaded.
    if (object.renderer) {
        spark->texture = std::make_unique<Texture>(1, object.renderer, false, false);
        spark->texture->LoadTexture(kParticleTexture, 0, 0, 0, 0.0f);
    }
    const int sparkIndex = object.AddTexture(std::move(spark));
    // A negative index from AddTexture leaves every particle system with a null texture.
    Texture* sparkTexture = sparkIndex >= 0 ? object.textures[static_cast<size_t>(sparkIndex)]->texture.get() : nullptr;
    for (size_t i = 0; i < object.nodes.size(); ++i) {
        if (!Object::IsParticleEmitterName(object.nodes[i]->name)) continue;
        LogLine(LogLevel::Info, "adding particlesystem");
        if (particles) {
            // Each system is tied to its emitter by the node's index in object.nodes.
            particles->push_back(std::make_unique<ParticleSystem>(object.renderer, static_cast<int>(i), sparkTexture));
        }
    }
}

} // namespace

void FinishObject(Object& object, ParticleSystems* particles)
{
    CreateParticleSystems(object, particles);
    // Node order is built before the bind pose, which walks nodes in that order.
    object.SetupLODMembership();
    object.BuildNodeOrder();
    SetupBindPose(object.nodes, object.nodeOrder);
    // Execute lists, strips, vertex buffers and shadow edges, in file order.
    // Strips as the renderer's settings say; without a renderer (tools) as
    // the configuration says.
    PrepareOptions options;
    options.useStrips = object.renderer ? object.renderer->Settings().strips : gConfig.useStrips != 0;
    for (auto& g : object.geometries) PrepareGeometrie(*g, options);
    for (auto& g : object.geometries) {
        // Bounds already present on a geometry are kept; only geometries without them get a box
        // from their positions.
        if (g->bounds) continue;
        g->bounds = std::make_unique<BoundingBox>();
        for (const auto& p : g->positions) g->bounds->AddPoint(p.data());
        g->bounds->Finish();
    }
    EvaluateObject(object, nullptr, 0.0f, true);
}

std::unique_ptr<Object> LoadObject(const char* objectPath, const char* texturePath, const char* name,
                                   RenderState* renderer, ParticleSystems* particles)
{
    auto object = std::make_unique<Object>(name, renderer);
    object->Load(objectPath, texturePath);
    // An object whose file was not read to its end skips the post-load steps but still gets bounds
    // below.
    if (object->ReadToEnd()) {
        // Messages while the object is prepared name its file.
        char path[512];
        // Null folder or name is treated as empty, so the scope is always a valid string.
        snprintf(path, sizeof path, "%s%s", objectPath ? objectPath : "", name ? name : "");
        LogScope where(path);
        FinishObject(*object, particles);
    }
    ComputeObjectBounds(*object);
    return object;
}

bool LoadObjectBytes(Object& object, const uint8_t* bytes, size_t size, const char* texturePath,
                     ParticleSystems* particles)
{
    // The result reports the read alone; finishing depends only on ReadToEnd.
    const bool loaded = object.LoadBytes(bytes, size, texturePath);
    if (object.ReadToEnd()) FinishObject(object, particles);
    ComputeObjectBounds(object);
    return loaded;
}

} // namespace varneth
