// Glow, lens flares and sparks: the bookkeeping of each on its own, and
// the pictures they add, drawn on the headless context (256 x 256).

#include "scene/object_setup.h"
#include "config/engine_config.h"
#include "effects/flare_system.h"
#include "effects/glow_effect.h"
#include "render/hud.h"
#include "effects/particle_system.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "object/object_writer.h"
#include "image/bmp_writer.h"
#include "render/camera_params.h"
#include "platform/gl_api.h"
#include "render/material_pass.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "support/allocation_counter.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace varneth {
namespace {

// ---------------------------------------------------------------------------
// Particles: the simulation without drawing

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetConfigDefaults(&gConfig);
        nodes.push_back(std::make_unique<TransformNode>());
    }
    void TearDown() override { SetConfigDefaults(&gConfig); }

    void Place(float x, float y, float z)
    {
        nodes[0]->worldMatrix.m[3][0] = x;
        nodes[0]->worldMatrix.m[3][1] = y;
        nodes[0]->worldMatrix.m[3][2] = z;
    }
    // From the system's last time to `until` in steps of dt, the node at
    // height y moving along x at speed (units per second).
    void Run(ParticleSystem& system, float y, float speed, float until, float dt)
    {
        for (float t = system.LastTime() + dt; t <= until + 1e-6f; t += dt) {
            Place(speed * t, y, 0.0f);
            system.Update(nodes, t);
        }
    }
    // The node placed at time 0 without any step: nothing moves yet.
    void Start(ParticleSystem& system, float y)
    {
        Place(0.0f, y, 0.0f);
        system.Update(nodes, 0.0f);
    }

    NodeList nodes;
};

TEST_F(ParticleTest, PoolHoldsOneSecondAtFullRateAndColourAndSizeRunOverTheLifetime)
{
    ParticleSystem system(nullptr, 0, nullptr);
    EXPECT_EQ(system.PoolSize(), 51);
    EXPECT_EQ(system.FreeCount(), 51);
    EXPECT_EQ(system.AliveCount(), 0);
    EXPECT_EQ(system.BlendKind(), 4);  // no texture with alpha: additive
    float colour[4];
    ParticleSystem::ColourAt(0.0f, colour);
    EXPECT_EQ(colour[0], 0.0f);
    EXPECT_EQ(colour[3], 1.0f);
    ParticleSystem::ColourAt(0.5f, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.3f);
    EXPECT_FLOAT_EQ(colour[1], 0.4f);
    EXPECT_FLOAT_EQ(colour[2], 0.5f);
    EXPECT_FLOAT_EQ(colour[3], 0.5f);
    ParticleSystem::ColourAt(1.0f, colour);
    EXPECT_FLOAT_EQ(colour[2], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], 0.0f);
    EXPECT_FLOAT_EQ(ParticleSystem::SizeAt(0.0f), 0.05f);
    EXPECT_FLOAT_EQ(ParticleSystem::SizeAt(0.5f), 0.025f);
    EXPECT_FLOAT_EQ(ParticleSystem::SizeAt(1.0f), 0.0f);
    // Every spin angle lies within +-20000 degrees.
    for (int i = 0; i < system.PoolSize(); ++i) EXPECT_LE(std::fabs(system.At(i).spin), 349.07f);
}

TEST_F(ParticleTest, EmissionNeedsTheHeightBandAndMotion)
{
    struct Case {
        float height;
        float speed;
        int emitted;  // after 0.875 s in steps of 0.125 s
    };
    const Case cases[] = {
        {0.7f, 10.0f, 43},  // full rate: floor(50 x 0.875)
        {0.7f, 2.5f, 21},   // half rate: 2.5 units per second x 0.2
        {0.5f, 10.0f, 43},  // the band's lower edge belongs to it
        {0.45f, 10.0f, 0},  // below the band
        {0.95f, 10.0f, 0},  // above it
        {0.7f, 0.0f, 0},    // standing still
    };
    for (const Case& c : cases) {
        ParticleSystem system(nullptr, 0, nullptr);
        Start(system, c.height);
        Run(system, c.height, c.speed, 0.875f, 0.125f);
        EXPECT_EQ(system.AliveCount(), c.emitted) << c.height << " " << c.speed;
        EXPECT_EQ(system.AliveCount() + system.FreeCount(), system.PoolSize());
    }
}

TEST_F(ParticleTest, ParticleLivesWhileItsAgeIsBelowOneSecond)
{
    ParticleSystem system(nullptr, 0, nullptr);
    Start(system, 0.7f);
    Run(system, 0.7f, 10.0f, 0.25f, 0.25f);  // floor(12.5) particles of age 0.25
    ASSERT_EQ(system.AliveCount(), 12);
    system.Update(nodes, 0.5f);  // the node stands from now on
    system.Update(nodes, 0.75f);
    EXPECT_EQ(system.AliveCount(), 12);
    for (int i = 0; i < system.PoolSize(); ++i) {
        if (system.At(i).alive) {
            EXPECT_FLOAT_EQ(system.At(i).age, 0.75f);
        }
    }
    system.Update(nodes, 1.0f);  // age exactly 1.0: retired in this step
    EXPECT_EQ(system.AliveCount(), 0);
    EXPECT_EQ(system.FreeCount(), 51);
}

TEST_F(ParticleTest, SparksFlyOutOfTheNodeSlowDownAndFall)
{
    ParticleSystem system(nullptr, 0, nullptr);
    Start(system, 0.7f);
    Place(2.5f, 0.7f, 0.0f);
    system.Update(nodes, 0.25f);
    ASSERT_EQ(system.AliveCount(), 12);
    std::vector<Particle> before;
    for (int i = 0; i < system.PoolSize(); ++i) {
        const Particle& p = system.At(i);
        if (!p.alive) continue;
        before.push_back(p);
        // Started at the node (no jitter) and moved at most speed x dt; the
        // cone opens around the node's -z axis.
        EXPECT_NEAR(p.position[0], 2.5f, 0.5f * 0.25f + 1e-5f);
        EXPECT_NEAR(p.position[1], 0.7f, 0.5f * 0.25f + 1e-5f);
        EXPECT_LE(p.position[2], 1e-6f);
        EXPECT_LE(p.velocity[2], 1e-6f);
    }
    system.Update(nodes, 0.5f);  // the node stands: no new sparks
    ASSERT_EQ(system.AliveCount(), 12);
    const float pull = 9.81f * -0.02f * 0.25f;
    size_t k = 0;
    for (int i = 0; i < system.PoolSize(); ++i) {
        const Particle& p = system.At(i);
        if (!p.alive) continue;
        const Particle& old = before[k++];
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(p.position[a], old.position[a] + 0.25f * old.velocity[a]);
            const float damped = old.velocity[a] * 0.75f;
            EXPECT_NEAR(p.velocity[a], a == 1 ? damped + pull : damped, 1e-6f);
        }
    }
    // The box holds every live spark with room for its largest quad.
    const BoundingBox& box = system.Bounds();
    for (int i = 0; i < system.PoolSize(); ++i) {
        const Particle& p = system.At(i);
        if (!p.alive) continue;
        EXPECT_GE(p.position[0] - 0.05f, box.minX - 1e-5f);
        EXPECT_LE(p.position[0] + 0.05f, box.maxX + 1e-5f);
        EXPECT_GE(p.position[1] - 0.05f, box.minY - 1e-5f);
    }
}

TEST_F(ParticleTest, EmissionFollowsTheNodeRotation)
{
    // A half turn about y: the node's -z axis points along world +z.
    nodes[0]->worldMatrix.m[0][0] = -1.0f;
    nodes[0]->worldMatrix.m[2][2] = -1.0f;
    ParticleSystem system(nullptr, 0, nullptr);
    Start(system, 0.7f);
    Run(system, 0.7f, 10.0f, 0.5f, 0.125f);
    ASSERT_GT(system.AliveCount(), 0);
    for (int i = 0; i < system.PoolSize(); ++i) {
        if (system.At(i).alive) {
            EXPECT_GE(system.At(i).velocity[2], -1e-6f);
        }
    }
}

TEST_F(ParticleTest, RestartRetiresEverySparkAndEndsJustBeforeTimeZero)
{
    ParticleSystem system(nullptr, 0, nullptr);
    Start(system, 0.7f);
    Run(system, 0.7f, 10.0f, 0.5f, 0.125f);
    ASSERT_GT(system.AliveCount(), 0);
    system.Restart(nodes);
    EXPECT_EQ(system.AliveCount(), 0);
    EXPECT_EQ(system.FreeCount(), 51);
    EXPECT_FLOAT_EQ(system.LastTime(), 50.0f / 51.0f - 1.0f);
}

TEST_F(ParticleTest, FreeListStaysConsistentThroughJumpsAndRewinds)
{
    ParticleSystem system(nullptr, 0, nullptr);
    Start(system, 0.7f);
    // Forward steps, a two-second jump (more emissions than the pool holds,
    // the extra ones dropped), steps back in time and a restart.
    const float times[] = {0.1f, 0.2f, 0.3f, 2.3f, 2.31f, 2.5f, 1.0f, 1.1f, 1.2f, -0.5f, 0.0f, 0.4f, 0.45f, 3.0f};
    float x = 0.0f;
    for (float t : times) {
        x += 3.0f;
        Place(x, 0.7f, 0.0f);
        system.Update(nodes, t);
        EXPECT_LE(system.FreeCount(), system.PoolSize()) << t;
        EXPECT_EQ(system.AliveCount() + system.FreeCount(), system.PoolSize()) << t;
        for (int i = 0; i < system.PoolSize(); ++i) {
            const Particle& p = system.At(i);
            if (!p.alive) continue;
            EXPECT_GE(p.age, 0.0f) << t;
            EXPECT_LT(p.age, 1.0f) << t;
        }
    }
    system.Restart(nodes);
    EXPECT_EQ(system.FreeCount(), system.PoolSize());
}

TEST(ParticleEmissionTest, FloorTruncatesAfterSubtractingOneBelowZero)
{
    struct Case {
        double x;
        int64_t floor;
    };
    const Case cases[] = {{2.5, 2}, {2.0, 2}, {0.0, 0}, {-0.5, -1}, {-2.5, -3}, {-2.0, -3}, {1e300, 1000000000000000LL}};
    for (const Case& c : cases) EXPECT_EQ(ParticleSystem::EmissionFloor(c.x), c.floor) << c.x;
}

TEST(ParticleEmitterTest, EveryEmitterNodeGetsASystemOnItsOwnNode)
{
    test::TextTableScope texts;
    test::LogCapture log;
    auto owner = LoadObject("", "", "", nullptr);
    Object& object = *owner;
    const char* names[] = {"root", "xParticleSpark", "particlespark", "PARTICLESPARKy", "particlespar"};
    object.SetCapacity(Object::kNodes, 5);
    for (const char* name : names) {
        auto node = std::make_unique<TransformNode>();
        snprintf(node->name, sizeof(node->name), "%s", name);
        object.AddNode(std::move(node));
    }
    ParticleSystems particles;
    FinishObject(object, &particles);
    ASSERT_EQ(particles.size(), 2u);
    EXPECT_EQ(particles[0]->Node(), 1);
    EXPECT_EQ(particles[1]->Node(), 3);
    EXPECT_EQ(object.Capacity(Object::kParticleSystems), 14);
    int lines = 0;
    for (const auto& entry : log.Entries()) lines += entry.text.find("adding particlesystem") != std::string::npos;
    EXPECT_EQ(lines, 2);
}

// ---------------------------------------------------------------------------
// Flares and glow: bookkeeping without GL

TEST(FlareTableTest, FlaresKeepTheirColourTimesIntensityAndTablesRefuseExtraEntries)
{
    test::TextTableScope texts;
    test::LogCapture log;
    FlareSystem flares(nullptr, 4096, 800, 600);
    ASSERT_TRUE(flares.AddFlare("flare.bmp", 0.5f, 0.2f, 1.0f, 0.5f, 0.25f, 0.8f));
    const FlareEntry& entry = flares.Flare(0);
    EXPECT_FLOAT_EQ(entry.position, 0.5f);
    EXPECT_FLOAT_EQ(entry.size, 0.2f);
    EXPECT_FLOAT_EQ(entry.colour[0], 0.8f);
    EXPECT_FLOAT_EQ(entry.colour[1], 0.4f);
    EXPECT_FLOAT_EQ(entry.colour[2], 0.2f);
    EXPECT_FLOAT_EQ(entry.colour[3], 1.0f);
    for (int i = 1; i < FlareSystem::kMaxFlares; ++i) EXPECT_TRUE(flares.AddFlare("f.bmp", 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(log.ErrorCount(), 0);
    EXPECT_FALSE(flares.AddFlare("one-too-many.bmp", 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(flares.FlareCount(), 20);
    for (int i = 0; i < FlareSystem::kMaxGlows; ++i) EXPECT_TRUE(flares.AddGlow("glow.bmp"));
    EXPECT_FALSE(flares.AddGlow("one-too-many.bmp"));
    EXPECT_EQ(flares.GlowCount(), 10);
    EXPECT_EQ(log.ErrorCount(), 2);
    EXPECT_TRUE(log.Contains("one-too-many.bmp"));
}

TEST(FlareTableTest, QuadCornersTurnAboutTheCentre)
{
    float c[12];
    FlareSystem::SquareCorners(1.0f, 2.0f, 3.0f, 0.5f, 0.0f, c);
    const float straight[12] = {0.5f, 1.5f, 3, 1.5f, 1.5f, 3, 0.5f, 2.5f, 3, 1.5f, 2.5f, 3};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(c[i], straight[i]) << i;
    FlareSystem::SquareCorners(1.0f, 2.0f, 3.0f, 0.5f, 1.5707964f, c);
    const float turned[12] = {1.5f, 1.5f, 3, 1.5f, 2.5f, 3, 0.5f, 1.5f, 3, 0.5f, 2.5f, 3};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(c[i], turned[i], 1e-6f) << i;
}

TEST(GlowSizeTest, GrabTextureIsThePowerOfTwoAboveTheScreen)
{
    struct Case {
        int n;
        int size;
    };
    const Case cases[] = {{1, 1}, {2, 2}, {3, 4}, {600, 1024}, {800, 1024}, {1024, 1024}, {2049, 4096}, {9000, 4096}};
    for (const Case& c : cases) EXPECT_EQ(GlowEffect::PowerOfTwo(c.n), c.size) << c.n;
    GlowEffect glow(nullptr, 800, 600);
    EXPECT_FALSE(glow.Ok());
    EXPECT_EQ(glow.GrabWidth(), 1024);
    EXPECT_EQ(glow.GrabHeight(), 1024);
    EXPECT_FLOAT_EQ(glow.CopyS(), 0.78125f);
    EXPECT_FLOAT_EQ(glow.CopyT(), 0.4140625f);
}

// ---------------------------------------------------------------------------
// Pictures on the headless context

// A renderer with a 90-degree camera at the origin looking along +z (so a
// point (x, y, z) shows at screen units (0.5 + 0.5 x / z, 0.5 + 0.5 y / z)),
// the heads-up display's whole-screen viewport and a black picture.
class EffectsPictureTest : public ::testing::Test {
protected:
    static constexpr int kSize = 256;
    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        SetConfigDefaults(&gConfig);
        previousArchive = gArchive;
        gArchive = &archive;
        renderer = std::make_unique<RenderState>(kSize, kSize, 8);
        hud = std::make_unique<Hud>(renderer.get(), kSize, kSize, 0);
        lens.fieldOfView = 90.0f;
        lens.nearDistance = 0.1f;
        lens.farDistance = 1000.0f;
        renderer->BeginFrame(&lens);
        hud->Begin();
        renderer->View().SetClipRange(-1.0f, -1.0f);
        renderer->ClearColour(0xff000000u);
        renderer->ClearDepth();
        std::vector<uint8_t> white(16 * 16 * 4, 0xff);
        whiteFile = dir.File("white.bmp");
        ASSERT_TRUE(WriteBMP(whiteFile.c_str(), white.data(), 16, 16, true));
    }
    void TearDown() override
    {
        hud.reset();
        renderer.reset();
        if (previousArchive || gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    // Red, green or blue (channel 0, 1, 2) at column x, row y from the top.
    int Pixel(int x, int y, int channel = 0)
    {
        uint8_t rgba[4] = {};
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[channel];
    }
    int LitPixels(int x0, int y0, int x1, int y1, int channel = 0)
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0) * 4);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(x0, kSize - y1, x1 - x0, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int count = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) count += rgba[i + static_cast<size_t>(channel)] > 20 ? 1 : 0;
        return count;
    }
    // Depth 0 over the whole picture: every point behind it is hidden.
    void CoverEverything()
    {
        qgl.ClearDepth(0.0);
        renderer->ClearDepth();
        qgl.ClearDepth(1.0);
    }
    std::unique_ptr<Texture> LoadWhite()
    {
        auto texture = std::make_unique<Texture>(1, renderer.get(), false, false);
        EXPECT_TRUE(texture->LoadTexture(whiteFile.c_str(), 0, 0, 0, 0.0f));
        return texture;
    }

    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    std::unique_ptr<RenderState> renderer;
    std::unique_ptr<Hud> hud;
    CameraParams lens;
    std::string whiteFile;
};

TEST_F(EffectsPictureTest, FlareSpriteFadesInWhileSeenAndOutWhileHidden)
{
    FlareSystem flares(renderer.get(), 4096, kSize, kSize);
    std::vector<std::unique_ptr<TextureRecord>> textures;
    textures.push_back(std::make_unique<TextureRecord>());
    textures[0]->texture = LoadWhite();
    Light light;
    light.isFlare = 1;
    light.lightsGeometry = 0;
    light.flareTexture = 0;
    light.viewPosition[2] = 10.0f;  // straight ahead
    light.timeStep = 1.0f;
    Light* lights[] = {&light};

    const float rising[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    for (float expected : rising) {
        flares.EndFrame();
        flares.Collect(1, lights, textures);
        EXPECT_NEAR(light.fade, expected, 1e-6f);
        EXPECT_EQ(flares.QuadCount(), 1);
        EXPECT_EQ(flares.Drawn(), 1);
    }
    // Half-size glowSize x intensity x fade = 1 at depth 10: a tenth of the
    // half-screen around the centre.
    flares.Draw();
    EXPECT_GE(Pixel(128, 128), 250);
    EXPECT_GE(Pixel(128 + 10, 128 - 10), 250);
    EXPECT_EQ(Pixel(128 + 16, 128), 0);
    EXPECT_EQ(Pixel(20, 20), 0);

    CoverEverything();
    const float falling[] = {0.8f, 0.6f, 0.4f, 0.2f};
    for (float expected : falling) {
        flares.EndFrame();
        flares.Collect(1, lights, textures);
        EXPECT_NEAR(light.fade, expected, 1e-6f);
    }
    for (int i = 0; i < 2; ++i) {
        flares.EndFrame();
        flares.Collect(1, lights, textures);
    }
    EXPECT_EQ(light.fade, 0.0f);
    EXPECT_EQ(flares.QuadCount(), 0);
    EXPECT_EQ(flares.Drawn(), 0);
    renderer->ClearColour(0xff000000u);
    flares.Draw();
    EXPECT_EQ(LitPixels(0, 0, kSize, kSize), 0);
}

TEST_F(EffectsPictureTest, SunInViewDrawsTheFlareChainAndHiddenSunDrawsNothing)
{
    RenderSettings settings = renderer->Settings();
    settings.lensBlendB = 0.0f;  // no flash here
    renderer->SetSettings(settings);
    FlareSystem flares(renderer.get(), 4096, kSize, kSize);
    ASSERT_TRUE(flares.AddFlare(whiteFile.c_str(), 0.0f, 0.05f, 1.0f, 0.5f, 0.25f, 1.0f));  // on the sun
    ASSERT_TRUE(flares.AddFlare(whiteFile.c_str(), 1.0f, 0.05f, 1.0f, 1.0f, 1.0f, 1.0f));   // mirrored
    ASSERT_TRUE(flares.AddFlare(whiteFile.c_str(), 0.5f, 0.05f, 1.0f, 1.0f, 1.0f, 1.0f));   // centre
    const std::vector<std::unique_ptr<TextureRecord>> none;
    Light sun;
    sun.directional = 1;
    sun.viewPosition[0] = 5.0f;  // a quarter of the screen right of the centre
    sun.viewPosition[2] = 10.0f;
    sun.timeStep = 5.0f;  // fully faded in at once
    Light* lights[] = {&sun};
    flares.EndFrame();
    flares.Collect(1, lights, none);
    ASSERT_EQ(flares.QuadCount(), 3);
    flares.Draw();
    // On the sun, in the flare's colour.
    EXPECT_GE(Pixel(192, 128, 0), 250);
    EXPECT_NEAR(Pixel(192, 128, 1), 127, 3);
    EXPECT_NEAR(Pixel(192, 128, 2), 63, 3);
    EXPECT_GE(Pixel(64, 128, 1), 250);   // the mirrored point
    EXPECT_GE(Pixel(128, 128, 1), 250);  // the screen centre
    EXPECT_EQ(LitPixels(0, 0, kSize, 100), 0);
    EXPECT_EQ(LitPixels(0, 156, kSize, kSize), 0);

    // The same sun behind something: it never fades in.
    Light hidden;
    hidden.directional = 1;
    hidden.viewPosition[0] = 5.0f;
    hidden.viewPosition[2] = 10.0f;
    hidden.timeStep = 5.0f;
    Light* hiddenLights[] = {&hidden};
    renderer->ClearColour(0xff000000u);
    CoverEverything();
    flares.EndFrame();
    flares.Collect(1, hiddenLights, none);
    flares.Draw();
    EXPECT_EQ(hidden.fade, 0.0f);
    EXPECT_EQ(flares.QuadCount(), 0);
    EXPECT_EQ(LitPixels(0, 0, kSize, kSize), 0);
}

TEST_F(EffectsPictureTest, LensFlashGrowsAsTheSunNearsTheCentre)
{
    struct Case {
        float x, y;      // at depth 10
        float blendB;
        float flash;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.5f, 0.5f},   // at the centre: lensBlendB x fade
        {5.0f, 0.0f, 1.0f, 0.5f},   // half-way to the edge
        {9.0f, 9.0f, 1.0f, 0.0f},   // near a corner: beyond the flash radius
        {0.0f, 0.0f, 3.0f, 1.0f},   // clamped when drawn
    };
    for (const Case& c : cases) {
        RenderSettings settings = renderer->Settings();
        settings.lensBlendA = 1.0f;
        settings.lensBlendB = c.blendB;
        renderer->SetSettings(settings);
        FlareSystem flares(renderer.get(), 4096, kSize, kSize);
        Light sun;
        sun.directional = 1;
        sun.viewPosition[0] = c.x;
        sun.viewPosition[1] = c.y;
        sun.viewPosition[2] = 10.0f;
        sun.timeStep = 5.0f;
        Light* lights[] = {&sun};
        renderer->ClearColour(0xff000000u);
        flares.EndFrame();
        flares.Collect(1, lights, {});
        ASSERT_EQ(sun.fade, 1.0f);
        flares.Draw();
        EXPECT_NEAR(flares.Flash(), c.flash, 1e-5f) << c.x;
        const int grey = static_cast<int>(c.flash * 255.0f);
        EXPECT_NEAR(Pixel(10, 10), grey, 2) << c.x;
        EXPECT_NEAR(Pixel(240, 240), grey, 2) << c.x;
    }
}

TEST_F(EffectsPictureTest, QuadsBeyondTheCapacityAreDroppedWithOneMessage)
{
    FlareSystem flares(renderer.get(), 2, kSize, kSize);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(flares.AddFlare(whiteFile.c_str(), 0.5f * i, 0.05f, 1, 1, 1, 1));
    Light sun;
    sun.directional = 1;
    sun.viewPosition[2] = 10.0f;
    sun.timeStep = 5.0f;
    Light* lights[] = {&sun, &sun};
    flares.EndFrame();
    flares.Collect(2, lights, {});
    EXPECT_EQ(flares.QuadCount(), 2);
    EXPECT_EQ(log.ErrorCount(), 1);
    flares.Draw();
}

TEST_F(EffectsPictureTest, GlowBrightensAroundABrightObjectOnly)
{
    GlowEffect glow(renderer.get(), kSize, kSize);
    if (!glow.Ok()) GTEST_SKIP() << "no render targets";
    // A white square in the top-left part of the picture.
    renderer->SetBlend(BlendMode::Opaque);
    hud->DrawQuad(0xffffffffu, 0.1f, 0.1f, 0.0f, 0.0f, 0.25f, 0.25f, 0.0f, 0.0f);
    ASSERT_GE(Pixel(45, 45), 250);
    ASSERT_EQ(Pixel(68, 45), 0);
    glow.Render(*hud);
    EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
}

TEST_F(EffectsPictureTest, SparksShowWhereTheNodeCrossesTheBand)
{
    struct Case {
        float height;
        bool sparks;
    };
    const Case cases[] = {{0.7f, true}, {0.3f, false}};
    for (const Case& c : cases) {
        std::unique_ptr<Texture> spark = LoadWhite();
        NodeList nodes;
        nodes.push_back(std::make_unique<TransformNode>());
        ParticleSystem system(renderer.get(), 0, spark.get());
        // The node shakes sideways at 10 units per second, one unit ahead.
        for (int step = 0; step <= 25; ++step) {
            nodes[0]->worldMatrix.m[3][0] = step % 2 ? 0.1f : -0.1f;
            nodes[0]->worldMatrix.m[3][1] = c.height;
            nodes[0]->worldMatrix.m[3][2] = 1.0f;
            system.Update(nodes, step * 0.02f);
        }
        EXPECT_EQ(system.AliveCount() > 0, c.sparks) << c.height;
        renderer->ClearColour(0xff000000u);
        renderer->ClearDepth();
        system.Draw(nullptr);
        // Height 0.7 one unit ahead shows 0.85 of the way down the picture.
        const int row = static_cast<int>((0.5f + 0.5f * c.height) * kSize);
        EXPECT_EQ(LitPixels(0, row - 40, kSize, std::min(row + 40, kSize), 2) > 0, c.sparks) << c.height;
        EXPECT_EQ(LitPixels(0, 0, kSize, 100, 2), 0) << c.height;
        hud->Begin();
    }
}

TEST_F(EffectsPictureTest, EffectsAllocateNothingPerFrame)
{
    GlowEffect glow(renderer.get(), kSize, kSize);
    FlareSystem flares(renderer.get(), 4096, kSize, kSize);
    ASSERT_TRUE(flares.AddFlare(whiteFile.c_str(), 0.5f, 0.05f, 1, 1, 1, 1));
    std::unique_ptr<Texture> spark = LoadWhite();
    NodeList nodes;
    nodes.push_back(std::make_unique<TransformNode>());
    nodes[0]->worldMatrix.m[3][1] = 0.7f;
    nodes[0]->worldMatrix.m[3][2] = 1.0f;
    ParticleSystem system(renderer.get(), 0, spark.get());
    Light sun;
    sun.directional = 1;
    sun.viewPosition[2] = 10.0f;
    sun.timeStep = 1.0f;
    Light* lights[] = {&sun};
    const std::vector<std::unique_ptr<TextureRecord>> none;
    auto frame = [&](int i) {
        nodes[0]->worldMatrix.m[3][0] = i % 2 ? 0.1f : -0.1f;
        system.Update(nodes, i * 0.02f);
        system.Draw(nullptr);
        flares.EndFrame();
        flares.Collect(1, lights, none);
        flares.Draw();
        glow.Render(*hud);
        hud->Begin();
    };
    // Warm-up: the software renderer compiles (and allocates for) each new
    // combination of GL state the first time it draws with it, which these
    // frames meet while the first sparks are born and die.
    for (int i = 0; i < 60; ++i) frame(i);
    EXPECT_EQ(test::AllocationsDuring([&] {
                  for (int i = 60; i < 70; ++i) frame(i);
              }),
              0);
}

// A sun in an object file, seen through the scene manager: its lens flare
// shows while it is in front of the spectator camera, and not behind it.
TEST_F(EffectsPictureTest, SunOfASceneObjectFlaresWhileInView)
{
    hud.reset();
    renderer.reset();
    struct Case {
        float z;  // of the sun's node, in the file
        bool flare;
    };
    const Case cases[] = {{50.0f, true}, {-50.0f, false}};
    for (const Case& c : cases) {
        auto sunOwner = LoadObject("", "", "", nullptr);
        Object& sun = *sunOwner;
        sun.SetCapacity(Object::kNodes, 1);
        auto node = std::make_unique<TransformNode>();
        snprintf(node->name, sizeof(node->name), "%s", "sun");
        node->translate[2] = c.z;
        sun.AddNode(std::move(node));
        sun.SetCapacity(Object::kLights, 1);
        auto light = std::make_unique<Light>();
        snprintf(light->name, sizeof(light->name), "%s", "sunlight");
        light->type = Light::kDirectional;
        light->directional = 1;
        light->node = 0;
        sun.AddLight(std::move(light));
        ObjectWriter writer;
        writer.WriteObject(sun);
        ASSERT_TRUE(writer.Save(dir.File("sun.fob").c_str()));

        gConfig.fogEnabled = 0;
        gConfig.border = 0;
        gConfig.backgroundColor = 0x000000;
        gConfig.lensBlendB = 0.0f;  // the chain only, no flash
        SceneManager manager(nullptr, nullptr, kSize, kSize, 8);
        const float numbers[6] = {0.5f, 0.05f, 1.0f, 1.0f, 1.0f, 1.0f};
        manager.AddFlare(whiteFile.c_str(), numbers);
        ASSERT_TRUE(manager.AddObject(0, dir.File("sun.fob").c_str(), 0.0f, 1));
        ASSERT_EQ(manager.GetObject(0)->lights.size(), 1u);
        manager.Start();
        for (int frame = 0; frame < 6; ++frame) manager.Frame(40.0f);  // one animation frame each
        EXPECT_FLOAT_EQ(manager.GetObject(0)->lights[0]->fade, c.flare ? 1.0f : 0.0f) << c.z;
        EXPECT_EQ(Pixel(128, 128) > 200, c.flare) << c.z;
        EXPECT_EQ(LitPixels(0, 0, kSize, 100), 0) << c.z;
    }
}

// A spark emitter in an object file, moved by hand through the height band
// in front of the spectator camera: the scene frame runs and draws its system.
TEST_F(EffectsPictureTest, EmitterNodeOfASceneObjectThrowsSparks)
{
    hud.reset();
    renderer.reset();
    dir.ChangeInto();
    std::vector<uint8_t> white(16 * 16 * 4, 0xff);
    std::filesystem::create_directories("data/textures/particles");
    ASSERT_TRUE(WriteBMP("data/textures/particles/spark6.bmp", white.data(), 16, 16, true));
    auto sourceOwner = LoadObject("", "", "", nullptr);
    Object& source = *sourceOwner;
    source.SetCapacity(Object::kNodes, 1);
    auto node = std::make_unique<TransformNode>();
    snprintf(node->name, sizeof(node->name), "%s", "emitter_particlespark1");
    source.AddNode(std::move(node));
    ObjectWriter writer;
    writer.WriteObject(source);
    ASSERT_TRUE(writer.Save("sparks.fob"));

    gConfig.fogEnabled = 0;
    gConfig.border = 0;
    gConfig.backgroundColor = 0x000000;
    SceneManager manager(nullptr, nullptr, kSize, kSize, 8);
    ASSERT_TRUE(manager.AddObject(0, "sparks.fob", 0.0f, 1));
    Object& object = *manager.GetObject(0);
    ASSERT_EQ(manager.Particles(0).size(), 1u);
    TransformNode& emitter = *object.nodes[0];
    emitter.animated = 1;
    manager.Start();
    // Five units ahead, 0.7 below the origin in the file (0.7 in the band
    // once y is turned), shaking sideways at 10 units per second.
    for (int frame = 0; frame < 20; ++frame) {
        emitter.translate[0] = frame % 2 ? 0.2f : -0.2f;
        emitter.translate[1] = -0.7f;
        emitter.translate[2] = 5.0f;
        manager.Frame(40.0f);
    }
    EXPECT_GT(manager.Particles(0)[0]->AliveCount(), 10);
    EXPECT_GT(LitPixels(0, 128, kSize, kSize, 2), 0);
    EXPECT_EQ(LitPixels(0, 0, kSize, 100, 2), 0);
}

// The scene manager runs the glow while the camera's channel 38 asks for it.
TEST_F(EffectsPictureTest, CameraChannelThirtyEightSwitchesTheGlow)
{
    hud.reset();
    renderer.reset();
    gConfig.fogEnabled = 0;
    gConfig.border = 0;
    gConfig.backgroundColor = 0x808080;  // above the glow's threshold
    SceneManager manager(nullptr, nullptr, kSize, kSize, 8);
    if (!manager.Glow() || !manager.Glow()->Ok()) GTEST_SKIP() << "no render targets";
    manager.Start();
    manager.Frame(40.0f);
    const int plain = Pixel(128, 128);
    manager.SpectatorCamera()->channels[Camera::kEffect2] = 0.04f;
    manager.Frame(40.0f);
    EXPECT_EQ(Pixel(128, 128), plain);
    manager.SpectatorCamera()->channels[Camera::kEffect2] = 1.0f;
    manager.Frame(40.0f);
    EXPECT_GT(Pixel(128, 128), plain + 50);
}

} // namespace
} // namespace varneth
