/*
 * Each frame, collects camera-facing quads for flare lights and for the lens flares and flash of
 * directional lights, then draws them in one additive pass. Collect fades each light and appends
 * rotated squares to fixed arrays of positions, colours and texture pointers. Draw adds the flash
 * quad in the spare slot, uploads the positions and draws every quad; EndFrame resets the count,
 * the flash and the bindings. The per-frame order is Collect (any number of times), Draw, then
 * EndFrame; without EndFrame, quads pile up until the capacity is reached.
 */
#include "effects/flare_system.h"

#include "object/light.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/services.h"

#include <algorithm>
#include <cmath>

namespace varneth {

namespace {

// Gives the smallest power of two that is at least n, but doubling stops once it reaches
// kMaxGrabSize. An n of 1 or less gives 1, and 800 gives 1024 when the limit is no smaller.
int PowerOfTwo(int n)
{
    int size = 1;
    while (size < n && size < FlareSystem::kMaxGrabSize) size *= 2;
    return size;
}

// Texture corners of one quad in strip order.
constexpr float kQuadTexCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};

} // namespace

// Width and height below 1 become 1, and a negative capacity becomes 0. Each array has one slot
// more than the capacity: AddQuad never fills that slot, and Draw puts the flash quad there.
FlareSystem::FlareSystem(RenderState* renderer, int quadCapacity, int width, int height)
    : renderer_(renderer), width_(width > 0 ? width : 1), height_(height > 0 ? height : 1),
      quadCapacity_(quadCapacity > 0 ? quadCapacity : 0)
{
    glows_.reserve(kMaxGlows);
    flares_.reserve(kMaxFlares);
    // Each slot holds 12 position floats (4 corners of x, y, z), 8 texture floats, 4 colour floats
    // and one texture pointer.
    const size_t slots = static_cast<size_t>(quadCapacity_) + 1;
    positions_.assign(slots * 12, 0.0f);
    texCoords_.resize(slots * 8);
    // Texture coordinates are the same for every quad, so they are written once here; Draw uploads
    // only positions.
    for (size_t q = 0; q < slots; ++q) std::copy(kQuadTexCoords, kQuadTexCoords + 8, texCoords_.begin() + static_cast<std::ptrdiff_t>(q * 8));
    colours_.assign(slots * 4, 0.0f);
    textures_.assign(slots, nullptr);
    // Without a renderer the arrays exist, but no vertex buffer or grab texture is made, so Draw
    // returns at once.
    if (!renderer_) return;
    VertexSources sources;
    sources.data[kAttribPosition] = positions_.data();
    sources.data[kAttribTexCoord0] = texCoords_.data();
    // Room for slots * 4 vertices, four per quad, the flash quad included.
    vertexBuffer_ = renderer_->Resources().AddVertexBuffer(1, static_cast<int32_t>(slots * 4), sources);
    // "grabframe": a copy of the frame at the window's power-of-two size, cleared.
    const int grabWidth = PowerOfTwo(width_);
    const int grabHeight = PowerOfTwo(height_);
    grab_ = std::make_unique<Texture>(1, renderer_, true, false);
    // A failed creation leaves grab_ null instead of holding an unusable texture.
    if (!grab_->CreateBlackTexture("grabframe", grabWidth, grabHeight)) grab_.reset();
}

FlareSystem::~FlareSystem()
{
    // Only a system with a renderer ever allocated the buffer.
    if (renderer_) renderer_->Resources().ReleaseVertexBuffer(&vertexBuffer_);
}

void FlareSystem::ClearTextures()
{
    glows_.clear();
    flares_.clear();
}

std::unique_ptr<Texture> FlareSystem::LoadSprite(const char* fileName)
{
    // Without a renderer this returns null, so the entry still takes its place and draws
    // untextured.
    if (!renderer_) return nullptr;
    auto texture = std::make_unique<Texture>(1, renderer_, false, false);
    // A file that cannot be read is logged by the loader; the entry keeps
    // its place and draws untextured.
    texture->LoadTexture(fileName, 0, 0, 0, 0.0f);
    // LoadTexture's result is ignored; the texture is returned whether or not the file loaded.
    return texture;
}

bool FlareSystem::AddGlow(const char* fileName)
{
    if (!fileName) fileName = "";
    // Once kMaxGlows are held, each further call logs an error and returns false.
    if (static_cast<int>(glows_.size()) >= kMaxGlows) {
        LogText(LogLevel::Error, "txt_TooManyGlows", kMaxGlows, fileName);
        return false;
    }
    glows_.push_back(LoadSprite(fileName));
    return true;
}

bool FlareSystem::AddFlare(const char* fileName, float position, float size, float red, float green, float blue,
                           float intensity)
{
    if (!fileName) fileName = "";
    if (static_cast<int>(flares_.size()) >= kMaxFlares) {
        LogText(LogLevel::Error, "txt_TooManyFlares", kMaxFlares, fileName);
        return false;
    }
    FlareEntry entry;
    entry.texture = LoadSprite(fileName);
    // position places the entry on the line from the sun's screen point (0) through the centre
    // (0.5) to its mirror point (1).
    entry.position = position;
    entry.size = size;
    // Intensity is folded into the colour once; for example, red 0.8 at intensity 0.5 stores 0.4.
    entry.colour[0] = red * intensity;
    entry.colour[1] = green * intensity;
    entry.colour[2] = blue * intensity;
    entry.colour[3] = 1.0f;
    flares_.push_back(std::move(entry));
    return true;
}

// Writes a square of half side h centred on (x, y) at depth z, rotated by angle radians. Its
// corners are (-h,-h), (h,-h), (-h,h), (h,h) before rotation, in the strip order of
// kQuadTexCoords. At angle 0 with x = y = 0 and h = 1, the corners are (-1,-1), (1,-1), (-1,1),
// (1,1).
void FlareSystem::SquareCorners(float x, float y, float z, float h, float angle, float out[12])
{
    const float cs = std::cos(angle) * h;
    const float sn = std::sin(angle) * h;
    const float corners[4][2] = {
        {x - cs + sn, y - cs - sn}, {x + cs + sn, y + sn - cs}, {x - cs - sn, y + cs - sn}, {x + cs - sn, y + cs + sn}};
    for (int k = 0; k < 4; ++k) {
        out[k * 3] = corners[k][0];
        out[k * 3 + 1] = corners[k][1];
        out[k * 3 + 2] = z;
    }
}

bool FlareSystem::AddQuad(float x, float y, float z, float halfSize, float angle, const float colour[4],
                          Texture* texture)
{
    // This check keeps the spare slot free for Draw's flash. EndFrame never clears
    // overflowLogged_, so only the first overflow in the system's life is logged; later
    // overflowing quads are dropped silently.
    if (quadCount_ >= quadCapacity_) {
        if (!overflowLogged_) LogText(LogLevel::Error, "txt_TooManyFlareQuads", quadCapacity_);
        overflowLogged_ = true;
        return false;
    }
    const size_t q = static_cast<size_t>(quadCount_++);
    SquareCorners(x, y, z, halfSize, angle, &positions_[q * 12]);
    std::copy(colour, colour + 4, colours_.begin() + static_cast<std::ptrdiff_t>(q * 4));
    textures_[q] = texture;
    return true;
}

void FlareSystem::Collect(int lightCount, Light* const* lights,
                          const std::vector<std::unique_ptr<TextureRecord>>& textures)
{
    // With null lights nothing is collected and no fade changes.
    if (!lights) return;
    float scaleX = 1.0f, scaleY = 1.0f;
    if (renderer_) {
        // Lights are seen within the camera's own depth range, whatever
        // range the last geometry drawn asked for.
        renderer_->View().SetClipRange(-1.0f, -1.0f);
        renderer_->View().GetProjectionScales(&scaleX, &scaleY);
    }
    const RenderSettings defaults;
    // Without a renderer, default RenderSettings supply the glow size and lens blend values.
    const RenderSettings& settings = renderer_ ? renderer_->Settings() : defaults;
    for (int i = 0; i < lightCount; ++i) {
        Light* light = lights[i];
        // Only flare lights and directional lights take part; the others keep their fade
        // untouched.
        if (!light || (!light->isFlare && !light->directional)) continue;
        // Fade in while the light can be seen, out while it is hidden.
        const bool seen = renderer_ && renderer_->View().IsPointVisible(light->viewPosition);
        // Fade moves by kFadeRate per unit of the light's timeStep and is clamped to 0..1; at a
        // step of 0.25 it takes four frames to go from hidden to full. Without a renderer no light
        // counts as seen, so fades only fall.
        const float step = kFadeRate * light->timeStep;
        light->fade = seen ? std::min(light->fade + step, 1.0f) : std::max(light->fade - step, 0.0f);
        // Nothing while faded out.
        if (!(light->fade > 0.0f)) continue;
        const float fade = light->fade;
        // The half size scales with glow size and light intensity; the flare sprite's size also
        // scales with fade, so the sprite shrinks as it fades out.
        const float s = settings.glowSize * light->intensity;
        const float x = light->viewPosition[0], y = light->viewPosition[1], z = light->viewPosition[2];
        // The rotation angle follows the light's projected place, so sprites turn as the light
        // crosses the view. At z of 0 the angle is 0, so nothing is divided by zero.
        const float angle = z != 0.0f ? static_cast<float>(width_) * x / z + static_cast<float>(height_) * 0.5f * y / z : 0.0f;
        // The flare sprite at the light.
        if (light->isFlare) {
            Texture* texture = nullptr;
            // An index outside the object's texture records, or an empty record, draws the sprite
            // untextured.
            if (light->flareTexture >= 0 && static_cast<size_t>(light->flareTexture) < textures.size() &&
                textures[static_cast<size_t>(light->flareTexture)])
                texture = textures[static_cast<size_t>(light->flareTexture)]->texture.get();
            const float colour[4] = {fade, fade, fade, 1.0f};
            AddQuad(x, y, z, s * fade, angle, colour, texture);
        }
        // The lens flare of a sun in front of the camera: q is its
        // projected offset from the screen centre (1 at the edges), p its
        // point in screen units (0 to 1), m the point mirrored through the centre.
        if (light->directional && z > 0.0f && renderer_) {
            float q[2];
            renderer_->View().ProjectPoint(light->viewPosition, &q[0], &q[1]);
            const float p[2] = {0.5f + 0.5f * q[0], 0.5f + 0.5f * q[1]};
            const float m[2] = {1.0f - p[0], 1.0f - p[1]};
            const float reach = settings.lensBlendA;
            // The flash amount is (reach - distance from centre) * (lensBlendB / reach) * fade.
            // With reach 1, strength 1 and full fade, a sun at the centre adds 1, one at distance
            // 0.5 adds 0.5, and one at or beyond reach adds nothing. A reach of 0 gives no flash.
            if (reach != 0.0f) {
                const float add = (reach - std::sqrt(q[0] * q[0] + q[1] * q[1])) * (settings.lensBlendB / reach) * fade;
                // The flash adds up over all suns this frame; Draw clamps the total to 1.
                if (add > 0.0f) flash_ += add;
            }
            for (const FlareEntry& entry : flares_) {
                const float cx = p[0] + (m[0] - p[0]) * entry.position;
                const float cy = p[1] + (m[1] - p[1]) * entry.position;
                // Screen units to eye space at depth 1.
                const float ex = scaleX != 0.0f ? (2.0f * cx - 1.0f) / scaleX : 0.0f;
                const float ey = scaleY != 0.0f ? (2.0f * cy - 1.0f) / scaleY : 0.0f;
                const float colour[4] = {entry.colour[0] * fade, entry.colour[1] * fade, entry.colour[2] * fade,
                                         entry.colour[3]};
                // Entry sizes scale with s but not with fade; fade dims their colour instead.
                AddQuad(ex, ey, 1.0f, s * entry.size, angle, colour, entry.texture.get());
            }
        }
        // Counts each light that was far enough faded in to collect, even when its quads
        // overflowed.
        ++drawn_;
    }
}

void FlareSystem::Draw()
{
    if (!renderer_ || !vertexBuffer_.Valid()) return;
    int quads = quadCount_;
    if (flash_ > 0.0f) {
        // The flash: one untextured quad over the whole view.
        flash_ = std::min(flash_, 1.0f);
        float scaleX = 1.0f, scaleY = 1.0f;
        renderer_->View().GetProjectionScales(&scaleX, &scaleY);
        // These are half extents at depth 1 that fill the view, taken from the inverse projection
        // scales; a zero scale falls back to 1.
        const float hx = scaleX != 0.0f ? 1.0f / scaleX : 1.0f;
        const float hy = scaleY != 0.0f ? 1.0f / scaleY : 1.0f;
        // The slot index quads is at most quadCapacity_, the spare slot, because AddQuad never
        // lets the count pass the capacity.
        float* corners = &positions_[static_cast<size_t>(quads) * 12];
        const float square[4][2] = {{-hx, -hy}, {hx, -hy}, {-hx, hy}, {hx, hy}};
        for (int k = 0; k < 4; ++k) {
            corners[k * 3] = square[k][0];
            corners[k * 3 + 1] = square[k][1];
            corners[k * 3 + 2] = 1.0f;
        }
        float* colour = &colours_[static_cast<size_t>(quads) * 4];
        colour[0] = colour[1] = colour[2] = flash_;
        colour[3] = 1.0f;
        textures_[static_cast<size_t>(quads)] = nullptr;
        ++quads;
    }
    // With no quads and no flash, no render state is changed at all.
    if (quads == 0) return;
    renderer_->SetMaterial(nullptr, 1.0f);
    renderer_->SetLighting(SwitchMode::Off);
    // The depth test is off and blending is additive, so sprites never hide each other, overlaps
    // brighten, and draw order does not change the result.
    renderer_->SetRenderStates(DepthMode::Off, SwitchMode::Off, SwitchMode::On, CullMode::Off, BlendMode::Additive);
    renderer_->SetModelView(0, nullptr);
    renderer_->SetTexture(1, nullptr, nullptr);
    VertexSources sources;
    sources.data[kAttribPosition] = positions_.data();
    GpuResources& resources = renderer_->Resources();
    // Only positions are re-uploaded, for quads * 4 vertices. If the upload or selection fails,
    // nothing is drawn and the states set above remain.
    if (!resources.UpdateVertexBuffer(vertexBuffer_, quads * 4, sources) || !resources.SelectVertexBuffer(vertexBuffer_))
        return;
    for (int i = 0; i < quads; ++i) {
        Texture* texture = textures_[static_cast<size_t>(i)];
        // A texture is bound only when it differs from the previous quad's, so a run of quads
        // sharing one sprite binds it once; a null texture unbinds unit 0.
        if (i == 0 || texture != textures_[static_cast<size_t>(i) - 1]) {
            if (texture) {
                texture->Bind(0);
            } else {
                renderer_->SetTexture(0, nullptr, nullptr);
            }
        }
        // The colour is set per quad as a constant, not per vertex; each quad is a 4-vertex strip
        // starting at vertex i * 4.
        renderer_->SetColour(&colours_[static_cast<size_t>(i) * 4]);
        renderer_->DrawStripArrays(4, i * 4);
    }
}

void FlareSystem::EndFrame()
{
    // Unbinds both texture units and returns to opaque blending so that later drawing does not
    // inherit the flare state.
    if (renderer_) {
        renderer_->SetTexture(0, nullptr, nullptr);
        renderer_->SetTexture(1, nullptr, nullptr);
        renderer_->SetBlend(BlendMode::Opaque);
    }
    // Resetting the quad count, the drawn count and the flash lets the next frame's Collect start
    // empty; the overflow-logged flag stays set.
    quadCount_ = 0;
    drawn_ = 0;
    flash_ = 0.0f;
}

} // namespace varneth
