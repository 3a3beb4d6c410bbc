#pragma once
// ParticleSystem: the sparks of one scene-graph node. Particles start at the
// node's world position while the node moves through a height band, fly out
// in a cone around the node's -z axis, slow down, are pulled by gravity and
// fade from black to a pale blue as they shrink. Particle time is seconds.
// Given: the renderer and the spark texture (both not owned; either may be
// null, then nothing is drawn). The pool of particles and the quad arrays
// are allocated once at creation; updating and drawing allocate nothing.

#include "math/bounding_box.h"
#include "anim/node_evaluation.h"
#include "render/render_state.h"

#include <cstdint>
#include <vector>

namespace varneth {

class RenderState;
class Texture;
struct Matrix43;

struct Particle {
    uint32_t alive = 0;
    float age = 0.0f;
    float spin = 0.0f;  // radians, drawn once when the pool is made
    float position[3] = {};
    float velocity[3] = {};
};

class ParticleSystem {
public:
    // The settings of sparks.
    static constexpr float kJitter = 0.0f;                      // half-extent of the start box
    static constexpr float kSpeed = 0.5f;                       // initial speed
    static constexpr float kSpread = 180.0f * 0.008726646f;     // half-angle of the cone, radians
    static constexpr float kRate = 50.0f;                       // particles per second at full emission
    static constexpr float kLifetime = 1.0f;                    // seconds
    static constexpr float kGravityFactor = -0.02f;             // times the configured gravity
    static constexpr float kDamping = 1.0f;                     // velocity loss per second
    static constexpr float kStartColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    static constexpr float kEndColour[4] = {0.6f, 0.8f, 1.0f, 0.0f};
    static constexpr float kStartSize = 0.05f;
    static constexpr float kEndSize = 0.0f;
    // Emission band: world height 0.7 +- 0.2; full rate at 5 units per second.
    static constexpr float kBandCentre = 0.7f;
    static constexpr float kBandHalfWidth = 0.2f;
    static constexpr float kMotionGain = 0.2f;
    static constexpr float kSpinRange = 20000.0f * 0.017453292f;
    static constexpr int kRandomMax = 32767;

    ParticleSystem(RenderState* renderer, int node, Texture* texture);
    ~ParticleSystem();
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // A consistent history: one lifetime of steps ending just before time 0
    // (the first step goes back in time and retires every particle).
    void Restart(const NodeList& nodes);
    // One simulation step to time t (seconds).
    void Update(const NodeList& nodes, float t);
    // One quad per live particle facing the viewer; view is the camera's
    // world-to-eye matrix (null: the identity).
    void Draw(const Matrix43* view);

    int Node() const { return node_; }
    int PoolSize() const { return static_cast<int>(pool_.size()); }
    int AliveCount() const;
    int FreeCount() const { return static_cast<int>(freeList_.size()); }
    const Particle& At(int index) const { return pool_[static_cast<size_t>(index)]; }
    const BoundingBox& Bounds() const { return bounds_; }
    float LastTime() const { return lastTime_; }
    // 3 (alpha blending) for a texture with alpha, else 4 (additive).
    int32_t BlendKind() const { return blendKind_; }
    // Colour and size of a particle of this age.
    static void ColourAt(float age, float out[4]);
    static float SizeAt(float age);
    // rate x f x t rounded down, negatives as truncation of (x - 1).
    static int64_t EmissionFloor(double x);
    // The seed of the system's random sequence (tests replay it).
    void SetSeed(uint32_t seed) { seed_ = seed; }

private:
    float Random(float lo, float hi);
    void Emit(const TransformNode* node, const float p[3]);

    RenderState* renderer_;
    int node_;
    Texture* texture_;
    int32_t blendKind_ = ModeCode(BlendMode::Additive);
    std::vector<Particle> pool_;
    std::vector<int32_t> freeList_;  // stack of free pool indices
    float lastTime_ = 0.0f;
    float lastNodePosition_[3] = {};
    BoundingBox bounds_;
    uint32_t seed_ = 0x1234567u;
    // Quads, four vertices per pool entry, live particles packed first.
    std::vector<float> positions_;
    std::vector<float> colours_;
    std::vector<float> texCoords_;
    std::vector<uint32_t> indices_;
    VertexBufferHandle vertexBuffer_;
};

} // namespace varneth
