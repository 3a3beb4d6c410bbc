/*
 * Simulates and draws a fixed pool of sparks for one scene-graph node. Free slots sit on freeList_
 * as a stack: Emit pops one, and Update pushes a slot back when its age leaves [0, lifetime).
 * Update derives the step and the node's speed from lastTime_ and lastNodePosition_, then emits,
 * ages particles and rebuilds the bounds. Draw packs the live particles into eye-space quads and
 * uploads them.
 */
#include "effects/particle_system.h"

#include "math/vec3.h"
#include "math/matrix43.h"
#include "object/transform_node.h"
#include "render/render_state.h"
#include "render/texture.h"

#include <algorithm>
#include <cmath>

namespace varneth {

namespace {

// Rotations of a direction about x and about y; an angle of exactly 0 is skipped.
void RotateAboutX(float v[3], float angle)
{
    if (angle == 0.0f) return;
    const float c = std::cos(angle), s = std::sin(angle);
    const float y = v[1] * c - v[2] * s;
    const float z = v[1] * s + v[2] * c;
    v[1] = y;
    v[2] = z;
}

void RotateAboutY(float v[3], float angle)
{
    if (angle == 0.0f) return;
    const float c = std::cos(angle), s = std::sin(angle);
    const float x = v[0] * c + v[2] * s;
    const float z = -v[0] * s + v[2] * c;
    v[0] = x;
    v[2] = z;
}

} // namespace

ParticleSystem::ParticleSystem(RenderState* renderer, int node, Texture* texture)
    : renderer_(renderer), node_(node), texture_(texture)
{
    blendKind_ = (texture_ && texture_->GetHasAlpha()) ? ModeCode(BlendMode::AlphaBlend) : ModeCode(BlendMode::Additive);
    // One lifetime at the full rate plus one slot: 50 x 1 + 1 = 51. Slots go onto the stack in
    // order, so the first emission takes slot 50.
    const int poolSize = static_cast<int>(kRate * kLifetime) + 1;
    pool_.resize(static_cast<size_t>(poolSize));
    freeList_.reserve(static_cast<size_t>(poolSize));
    for (int i = 0; i < poolSize; ++i) freeList_.push_back(i);
    // These spin draws are the first values of the random sequence, and each slot keeps its spin
    // for good.
    for (Particle& particle : pool_) particle.spin = Random(-kSpinRange, kSpinRange);

    const size_t vertices = static_cast<size_t>(poolSize) * 4;
    positions_.assign(vertices * 3, 0.0f);
    colours_.assign(vertices * 4, 0.0f);
    texCoords_.resize(vertices * 2);
    indices_.resize(static_cast<size_t>(poolSize) * 6);
    // Texture corners and the triangles (0,1,2) and (0,2,3) of each quad are fixed here, so Draw
    // uploads only positions and colours.
    static const float kCorners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (size_t q = 0; q < static_cast<size_t>(poolSize); ++q) {
        std::copy(kCorners, kCorners + 8, texCoords_.begin() + static_cast<std::ptrdiff_t>(q * 8));
        const uint32_t base = static_cast<uint32_t>(q * 4);
        const uint32_t quad[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
        std::copy(quad, quad + 6, indices_.begin() + static_cast<std::ptrdiff_t>(q * 6));
    }
    if (renderer_) {
        VertexSources sources;
        sources.data[kAttribPosition] = positions_.data();
        sources.data[kAttribColour] = colours_.data();
        sources.data[kAttribTexCoord0] = texCoords_.data();
        vertexBuffer_ = renderer_->Resources().AddVertexBuffer(1, static_cast<int32_t>(vertices), sources);
    }
}

ParticleSystem::~ParticleSystem()
{
    if (renderer_) renderer_->Resources().ReleaseVertexBuffer(&vertexBuffer_);
}

float ParticleSystem::Random(float lo, float hi)
{
    // A 15-bit sequence of its own: the formula expects values up to 32767.
    seed_ = seed_ * 214013u + 2531011u;
    const int value = static_cast<int>((seed_ >> 16) & 0x7fffu);
    return static_cast<float>(value) * (hi - lo) / static_cast<float>(kRandomMax) + lo;
}

int64_t ParticleSystem::EmissionFloor(double x)
{
    // Kept within a range where the conversion is defined.
    if (!(x > -1.0e15)) x = -1.0e15;
    if (x > 1.0e15) x = 1.0e15;
    return x < 0.0 ? static_cast<int64_t>(x - 1.0) : static_cast<int64_t>(x);
}

void ParticleSystem::ColourAt(float age, float out[4])
{
    // Linear between age 0 and kLifetime and not clamped: age 0.5 gives (0.3, 0.4, 0.5, 0.5).
    for (int k = 0; k < 4; ++k) out[k] = kStartColour[k] + (kEndColour[k] - kStartColour[k]) / kLifetime * age;
}

float ParticleSystem::SizeAt(float age)
{
    return kStartSize + (kEndSize - kStartSize) / kLifetime * age;
}

int ParticleSystem::AliveCount() const
{
    int count = 0;
    for (const Particle& particle : pool_) count += particle.alive ? 1 : 0;
    return count;
}

void ParticleSystem::Restart(const NodeList& nodes)
{
    const int poolSize = PoolSize();
    for (int i = 0; i < poolSize; ++i) {
        // With 51 slots the times run from -1 in steps of 1/51, about 0.0196 s, up to -1/51.
        Update(nodes, static_cast<float>(i) * kLifetime / static_cast<float>(poolSize) - kLifetime);
    }
}

void ParticleSystem::Emit(const TransformNode* node, const float p[3])
{
    if (freeList_.empty()) return;  // every particle is alive: the emission is dropped
    Particle& particle = pool_[static_cast<size_t>(freeList_.back())];
    freeList_.pop_back();
    // Three random values are used even while kJitter is 0, so they count in the sequence that
    // SetSeed replays.
    for (int k = 0; k < 3; ++k) particle.position[k] = p[k] + Random(-kJitter, kJitter);
    float direction[3] = {0.0f, 0.0f, -1.0f};
    RotateAboutX(direction, Random(-kSpread, kSpread));
    RotateAboutY(direction, Random(-kSpread, kSpread));
    if (node) {
        float turned[3];
        node->worldMatrix.TransformVector(direction, turned);
        std::copy(turned, turned + 3, direction);
    }
    const float length = Length(direction);
    // A zero-length direction gives zero velocity; any other gives a speed of exactly kSpeed,
    // whatever the node matrix scales.
    for (int k = 0; k < 3; ++k) particle.velocity[k] = length > 0.0f ? direction[k] / length * kSpeed : 0.0f;
    particle.alive = 1;
    particle.age = 0.0f;
}

void ParticleSystem::Update(const NodeList& nodes, float t)
{
    // Time step and the node's motion since the last step.
    const float previous = lastTime_;
    const float dt = t - lastTime_;
    lastTime_ = t;
    // An index outside the list acts as no node: emission from the origin, with the direction left
    // unturned.
    const TransformNode* node =
        node_ >= 0 && static_cast<size_t>(node_) < nodes.size() ? nodes[static_cast<size_t>(node_)].get() : nullptr;
    float p[3] = {0.0f, 0.0f, 0.0f};
    if (node) node->worldMatrix.GetTranslation(p);
    const float delta[3] = {p[0] - lastNodePosition_[0], p[1] - lastNodePosition_[1], p[2] - lastNodePosition_[2]};
    const float moved = Length(delta);
    std::copy(p, p + 3, lastNodePosition_);

    // Emission only inside the height band, growing with the node's
    // speed; a step that does not move time forward emits nothing.
    float f = 0.0f;
    // Full emission starts at 5 units per second. Moving 0.05 in a 0.02 s step is 2.5 units per
    // second, which gives f 0.5.
    if (std::fabs(p[1] - kBandCentre) <= kBandHalfWidth && dt > 0.0f) f = std::min(moved / dt * kMotionGain, 1.0f);

    // As many particles as the rate asks for between the two times.
    if (f > 0.0f) {
        const double rate = static_cast<double>(kRate) * static_cast<double>(f);
        // Counts the multiples of 1 / rate crossed between the two times, so fractions carry over
        // without a counter. At 25 per second, 1.00 to 1.02 gives floor(25.5) - floor(25) = 0, and
        // 1.02 to 1.04 gives 26 - 25 = 1.
        const int64_t n = EmissionFloor(rate * static_cast<double>(t)) - EmissionFloor(rate * static_cast<double>(previous));
        // Capped at the pool size; Emit also drops emissions once the stack is empty.
        const int64_t limit = std::min<int64_t>(n, PoolSize());
        for (int64_t i = 0; i < limit; ++i) Emit(node, p);
    }

    // Ageing and motion; a particle outside [0, lifetime) retires.
    bounds_.Reset();
    const float gravity = renderer_ ? renderer_->Settings().gravity : RenderSettings{}.gravity;
    const float pull = gravity * kGravityFactor * dt;
    for (size_t i = 0; i < pool_.size(); ++i) {
        Particle& particle = pool_[i];
        if (!particle.alive) continue;
        particle.age += dt;
        if (particle.age >= 0.0f && particle.age < kLifetime) {
            // Position moves with the velocity from before this step's damping and pull. A 0.02 s
            // step then keeps 98 percent of the velocity.
            for (int k = 0; k < 3; ++k) particle.position[k] += dt * particle.velocity[k];
            for (float& v : particle.velocity) v *= 1.0f - dt * kDamping;
            particle.velocity[1] += pull;
            bounds_.AddPoint(particle.position);
        } else {
            particle.alive = 0;
            // alive is cleared here, so a slot is pushed only once; the size check keeps the stack
            // no longer than the pool.
            if (freeList_.size() < pool_.size()) freeList_.push_back(static_cast<int32_t>(i));
        }
    }

    // Room for the largest quad a particle has.
    if (bounds_.minX <= bounds_.maxX) {
        // With the current sizes the end size works out to 0, so the box grows by the start size,
        // 0.05.
        const float endSize = kStartSize + (kEndSize - kStartSize) / kLifetime * kLifetime;
        bounds_.Grow(endSize > kStartSize ? endSize : kStartSize);
    }
    bounds_.Finish();
}

void ParticleSystem::Draw(const Matrix43* view)
{
    if (!renderer_ || !vertexBuffer_.Valid()) return;
    const Matrix43 identity;
    const Matrix43& toEye = view ? *view : identity;
    int count = 0;
    for (const Particle& particle : pool_) {
        if (!particle.alive) continue;
        float centre[3];
        toEye.TransformPoint(particle.position, centre);
        const float size = SizeAt(particle.age);
        const float cs = std::cos(particle.spin) * size;
        const float sn = std::sin(particle.spin) * size;
        // Corners of the square turned by the spin, in the plane facing the eye.
        const float corners[4][2] = {{-cs + sn, -sn - cs}, {cs + sn, sn - cs}, {cs - sn, sn + cs}, {-cs - sn, -sn + cs}};
        float colour[4];
        ColourAt(particle.age, colour);
        for (int v = 0; v < 4; ++v) {
            // Quads are filled by count, not by pool index, so the first count quads hold the live
            // particles.
            const size_t vertex = static_cast<size_t>(count) * 4 + static_cast<size_t>(v);
            positions_[vertex * 3] = centre[0] + corners[v][0];
            positions_[vertex * 3 + 1] = centre[1] + corners[v][1];
            positions_[vertex * 3 + 2] = centre[2];
            std::copy(colour, colour + 4, colours_.begin() + static_cast<std::ptrdiff_t>(vertex * 4));
        }
        ++count;
    }
    // With no live particle nothing is uploaded, and no render state is changed.
    if (count == 0) return;
    VertexSources sources;
    sources.data[kAttribPosition] = positions_.data();
    sources.data[kAttribColour] = colours_.data();
    if (!renderer_->Resources().UpdateVertexBuffer(vertexBuffer_, count * 4, sources)) return;

    renderer_->SetMaterial(nullptr, 1.0f);
    renderer_->SetLighting(SwitchMode::Off);
    renderer_->SetRenderStates(DepthMode::LessEqual, SwitchMode::Off, SwitchMode::On, CullMode::Off,
                               static_cast<BlendMode>(blendKind_));
    renderer_->SetModelView(0, nullptr);
    renderer_->SetTexture(1, nullptr, nullptr);
    if (texture_) {
        texture_->Bind(0);
    } else {
        renderer_->SetTexture(0, nullptr, nullptr);
    }
    if (!renderer_->Resources().SelectVertexBuffer(vertexBuffer_)) return;
    renderer_->DrawTriangles(indices_.data(), count * 6);
}

} // namespace varneth
