#pragma once
// Object setup: from an object file to an object ready to draw. Reads the
// file, then runs the post-load steps that need the layers above the object
// model: the spark texture and one particle system per emitter node, LOD
// membership, node order, bind pose, mesh preparation (execute lists, strips,
// vertex buffers, shadow edges), the first evaluation and the object bounds.
// The renderer is the caller's; the particle systems go to the caller's list
// (null: the emitters are counted and their texture added, but no particle
// system is made, as tools need).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class Object;
class ParticleSystem;
class RenderState;

using ParticleSystems = std::vector<std::unique_ptr<ParticleSystem>>;

// Loads objectPath + name (an empty name makes an empty object), finishes it
// when the file was read to its end and computes its bounds in any case.
// Never null; LoadResult tells whether the file was read.
std::unique_ptr<Object> LoadObject(const char* objectPath, const char* texturePath, const char* name,
                                   RenderState* renderer, ParticleSystems* particles = nullptr);
// The same for a file held in memory (tools, fuzzing). True on success.
bool LoadObjectBytes(Object& object, const uint8_t* bytes, size_t size, const char* texturePath,
                     ParticleSystems* particles = nullptr);
// The post-load steps alone, for objects built in memory.
void FinishObject(Object& object, ParticleSystems* particles = nullptr);

} // namespace varneth
