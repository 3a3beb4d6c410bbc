// Terrain: height maps into grids, normals and quadtree errors; the walk's
// culling and level of detail; drawing on the headless context; the scene
// manager's AddTerrain.
#include "math/matrix43.h"
#include "config/engine_config.h"
#include "scene/scene_script.h"
#include "object/camera.h"
#include "object/light.h"
#include "image/bmp_writer.h"
#include "platform/gl_api.h"
#include "image/image_file.h"
#include "render/render_state.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "support/allocation_counter.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"
#include "terrain/terrain.h"
#include "terrain/terrain_set.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace varneth {
namespace {

using HeightFunction = std::function<int(int x, int z)>;

// A height map whose red byte (the low byte of each pixel) is the height;
// green and blue carry other values so that only the low byte can count.
ImagePixels HeightMap(int width, int height, const HeightFunction& f)
{
    ImagePixels image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int z = 0; z < height; ++z) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(z) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
            p[0] = static_cast<uint8_t>(f(x, z));
            p[1] = 77;
            p[2] = 200;
            p[3] = 0;
        }
    }
    return image;
}

void WriteHeightMap(const std::string& path, const ImagePixels& image)
{
    // The BMP keeps the grey level in all three channels.
    std::vector<uint8_t> grey(image.pixels);
    for (size_t i = 0; i < grey.size(); i += 4) grey[i + 1] = grey[i + 2] = grey[i];
    ASSERT_TRUE(WriteBMP(path.c_str(), grey.data(), image.width, image.height, true));
}

void WriteSolidBmp(const std::string& path, int size, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    ASSERT_TRUE(WriteBMP(path.c_str(), pixels.data(), size, size, true));
}

// A repeatable rough surface.
int Rough(int x, int z)
{
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(z) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return static_cast<int>((h >> 8) & 0xff);
}

struct Patch {
    int32_t x0, z0, w, h;
};

void CollectPatch(void* user, int32_t x0, int32_t z0, int32_t w, int32_t h)
{
    static_cast<std::vector<Patch>*>(user)->push_back({x0, z0, w, h});
}

// Engine eye space: x right, y down, depth ahead; engine up is -y. The side
// camera is the identity (at the origin, looking along +z). Ahead puts the
// origin straight ahead at a depth (moved sideways by dx). Looking down at an
// angle (degrees below the horizon) from a distance to the origin, world +z
// leads up the picture; 90 degrees looks straight down.
Matrix43 SideView() { return Matrix43{}; }

Matrix43 Ahead(float depth, float dx = 0.0f)
{
    Matrix43 m;
    m.m[3][0] = dx;
    m.m[3][2] = depth;
    return m;
}

Matrix43 LookingDown(float distance, float degrees)
{
    const float c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    Matrix43 m;
    m.m[0][0] = 1, m.m[0][1] = 0, m.m[0][2] = 0;
    m.m[1][0] = 0, m.m[1][1] = c, m.m[1][2] = s;
    m.m[2][0] = 0, m.m[2][1] = -s, m.m[2][2] = c;
    m.m[3][0] = 0, m.m[3][1] = 0, m.m[3][2] = distance;
    return m;
}

Matrix43 TopView(float height) { return LookingDown(height, 90.0f); }

ViewBounds WideView()
{
    ViewBounds v;
    v.xMin = v.yMin = -1.0f;
    v.xMax = v.yMax = 1.0f;
    v.near = 0.1f;
    v.far = 10000.0f;
    return v;
}

// ---------------------------------------------------------------- building

TEST(TerrainTest, GridRepeatsTheFirstRowAndColumnAndReadsTheLowByte)
{
    test::TextTableScope texts;
    test::LogCapture log;
    Terrain t(nullptr);
    const float box[6] = {-128, 128, 0, 255, -128, 128};
    ASSERT_TRUE(t.Build(HeightMap(256, 256, Rough), "rough", box));
    EXPECT_EQ(t.gridWidth, 257);
    EXPECT_EQ(t.gridHeight, 257);
    for (int i = 0; i < 257; i += 17) {
        EXPECT_EQ(t.Height(256, i), t.Height(0, i));
        EXPECT_EQ(t.Height(i, 256), t.Height(i, 0));
    }
    EXPECT_EQ(t.Height(5, 9), Rough(5, 9));
    // A full quadtree down to single cells fills the table exactly.
    EXPECT_EQ(t.NodeCapacity(), 87381);
    EXPECT_EQ(t.NodeCount(), 87381);
    // Centred on the origin, heights over the box's height.
    float p[3];
    t.Position(0, 0, p);
    EXPECT_FLOAT_EQ(p[0], -128.0f);
    EXPECT_FLOAT_EQ(p[2], -128.0f);
    EXPECT_NEAR(p[1], Rough(0, 0) - 127.5f, 1e-3f);
    EXPECT_EQ(log.ErrorCount(), 0);
}

TEST(TerrainTest, PatchErrorIsTheLargestDistanceOfASampleFromTheFan)
{
    test::TextTableScope texts;
    test::LogCapture log;
    struct Case {
        const char* name;
        HeightFunction heights;
        int rootError;
        int rootMin, rootMax;
        int childError;
    };
    const Case cases[] = {
        {"flat", [](int, int) { return 90; }, 0, 90, 90, 0},
        // A spike at a sample no corner or centre of the root touches; it is
        // the centre of the first child, whose fan holds it.
        {"spike", [](int x, int z) { return x == 1 && z == 1 ? 200 : 0; }, 200, 0, 200, 0},
        // A bump at the centre: the fan runs straight from it to the corners,
        // half-way up above the samples at distance 1. In each child it is a
        // corner, and the same holds along the child's edges.
        {"bump", [](int x, int z) { return x == 2 && z == 2 ? 100 : 0; }, 50, 0, 100, 50},
    };
    const float box[6] = {0, 4, 0, 1, 0, 4};
    for (const Case& c : cases) {
        Terrain t(nullptr);
        ASSERT_TRUE(t.Build(HeightMap(4, 4, c.heights), c.name, box)) << c.name;
        ASSERT_EQ(t.NodeCount(), 21) << c.name;  // the root, four 2 x 2 patches and their cells
        const TerrainNode& root = t.Nodes()[0];
        EXPECT_EQ(root.error, c.rootError) << c.name;
        EXPECT_EQ(root.minHeight, c.rootMin) << c.name;
        EXPECT_EQ(root.maxHeight, c.rootMax) << c.name;
        // Children follow their parent depth first.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(root.child[k], static_cast<uint32_t>(1 + 5 * k)) << c.name;
        for (uint32_t child : root.child) EXPECT_EQ(t.Nodes()[child].error, c.childError) << c.name << " node " << child;
    }
}

TEST(TerrainTest, NormalsFaceTheSideTheHeightsRiseTowards)
{
    test::TextTableScope texts;
    test::LogCapture log;
    // A ramp rising with x; normals well inside it are compared with the
    // surface direction along x and with the rising side.
    struct Case {
        float y0, y1;
    };
    const Case cases[] = {{0.0f, 40.0f}, {40.0f, 0.0f}};
    for (const Case& c : cases) {
        Terrain t(nullptr);
        const float box[6] = {-32, 32, c.y0, c.y1, -32, 32};
        ASSERT_TRUE(t.Build(HeightMap(32, 32, [](int x, int) { return x * 8; }), "ramp", box));
        const float rise = c.y1 > c.y0 ? 1.0f : -1.0f;
        for (int x = 6; x < 20; x += 3) {
            const float* n = t.Normal(x, 16);
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-4f);
            float a[3], b[3];
            t.Position(x, 16, a);
            t.Position(x + 1, 16, b);
            const float along[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            EXPECT_NEAR(n[0] * along[0] + n[1] * along[1] + n[2] * along[2], 0.0f, 1e-3f) << x;
            EXPECT_GT(n[1] * rise, 0.5f) << "faces the open side at " << x;
            // Rising towards +x, the open side looks back towards -x.
            EXPECT_LT(n[0], -0.1f) << x;
            EXPECT_NEAR(n[2], 0.0f, 1e-4f);
        }
    }
}

class TerrainFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousArchive = gArchive;
        gArchive = &archive;
    }
    void TearDown() override { gArchive = previousArchive; }
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
};

TEST_F(TerrainFileTest, BadHeightMapsAreRefusedWithALoggedError)
{
    WriteHeightMap(dir.File("good.bmp"), HeightMap(8, 8, Rough));
    WriteHeightMap(dir.File("three.bmp"), HeightMap(3, 4, Rough));
    WriteHeightMap(dir.File("wide.bmp"), HeightMap(2048, 2, Rough));
    std::vector<uint8_t> damaged = test::ReadFileBytes(dir.File("good.bmp"));
    damaged.resize(70);
    test::WriteFile(dir.File("damaged.bmp"), damaged);
    test::WriteFile(dir.File("text.bmp"), std::string("not an image at all"));
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"missing.bmp", "cannot be read"},   {"damaged.bmp", "cannot be read"}, {"text.bmp", "cannot be read"},
        {"three.bmp", "power of two"},       {"wide.bmp", "power of two"},      {"", "cannot be read"},
    };
    const float box[6] = {0, 1, 0, 1, 0, 1};
    for (const Case& c : cases) {
        log.Clear();
        Terrain t(nullptr);
        EXPECT_FALSE(t.Load(dir.File(c.file).c_str(), box)) << c.file;
        EXPECT_TRUE(t.Empty()) << c.file;
        EXPECT_GE(log.ErrorCount(), 1) << c.file;
        EXPECT_TRUE(log.Contains(c.message)) << c.file << "\n" << log.Dump();
        std::vector<Patch> patches;
        t.Walk(SideView(), WideView(), 1.0f, false, CollectPatch, &patches);
        EXPECT_TRUE(patches.empty());
    }
    log.Clear();
    Terrain good(nullptr);
    EXPECT_TRUE(good.Load(dir.File("good.bmp").c_str(), box));
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// ---------------------------------------------------------------- the walk

TEST(TerrainWalkTest, ProjectedErrorAgainstTheThresholdChoosesTheRootOrItsChildren)
{
    test::TextTableScope texts;
    test::LogCapture log;
    // A spike gives the root an error of 200 raw units; the box is flat
    // (no height), so the raised centre moves only in y: the projected error
    // is 200 / depth once the depth is beyond 1, and 200 itself before.
    Terrain t(nullptr);
    const float box[6] = {-1, 1, 0, 0, -1, 1};
    ASSERT_TRUE(t.Build(HeightMap(4, 4, [](int x, int z) { return x == 1 && z == 1 ? 200 : 0; }), "spike", box));
    ASSERT_EQ(t.Nodes()[0].error, 200);
    struct Case {
        float depth;
        float threshold;
        bool rootOnly;
    };
    const Case cases[] = {
        {100.0f, 2.5f, true},  {100.0f, 1.5f, false}, {400.0f, 0.6f, true},
        {400.0f, 0.4f, false}, {1.0f, 150.0f, false},  {1.0f, 250.0f, true},
    };
    for (const Case& c : cases) {
        Matrix43 view = SideView();
        view.m[3][2] = c.depth;  // the terrain's centre straight ahead at this depth
        std::vector<Patch> patches;
        t.Walk(view, WideView(), c.threshold, false, CollectPatch, &patches);
        if (c.rootOnly) {
            ASSERT_EQ(patches.size(), 1u) << c.depth << " " << c.threshold;
            EXPECT_EQ(patches[0].w, 4);
        } else {
            EXPECT_EQ(patches.size(), 4u) << c.depth << " " << c.threshold;  // the children carry no error
        }
    }
}

TEST(TerrainWalkTest, BiasSetsTheThresholdAndTheDetailFollows)
{
    test::TextTableScope texts;
    test::LogCapture log;
    Terrain rough(nullptr), flat(nullptr);
    const float box[6] = {-50, 50, 10, 0, -50, 50};
    ASSERT_TRUE(rough.Build(HeightMap(64, 64, Rough), "rough", box));
    ASSERT_TRUE(flat.Build(HeightMap(64, 64, [](int, int) { return 40; }), "flat", box));
    // Seen from the side 200 units away, a patch's error E projects to E / depth.
    const float biases[] = {0.01f, 1.5f, 10.0f};
    size_t previous = 0;
    for (float bias : biases) {
        // The drawing takes 1 / bias (the draw tests below show it).
        const float threshold = 1.0f / bias;
        std::vector<Patch> patches;
        rough.Walk(Ahead(200.0f), WideView(), threshold, false, CollectPatch, &patches);
        EXPECT_GT(patches.size(), previous) << bias;
        if (previous == 0) {
            EXPECT_EQ(patches.size(), 1u);  // bias 0.01: the root alone
        }
        previous = patches.size();
        // Every cell is covered exactly once, whatever the detail.
        int64_t area = 0;
        for (const Patch& p : patches) area += static_cast<int64_t>(p.w) * p.h;
        EXPECT_EQ(area, 64 * 64) << bias;
        // Without error the whole terrain stays one fan.
        patches.clear();
        flat.Walk(Ahead(200.0f), WideView(), threshold, false, CollectPatch, &patches);
        EXPECT_EQ(patches.size(), 1u) << bias;
    }
    EXPECT_GT(previous, 64u * 64u * 9u / 10u);  // at bias 10 nearly every cell is its own patch
    SetConfigDefaults(&gConfig);
    EXPECT_FLOAT_EQ(TerrainSet(nullptr, 1, 2, 100).Threshold(), 100.0f);
}

TEST(TerrainWalkTest, PatchesOutsideTheViewAreDropped)
{
    test::TextTableScope texts;
    test::LogCapture log;
    Terrain t(nullptr);
    const float box[6] = {-50, 50, 10, 0, -50, 50};
    ASSERT_TRUE(t.Build(HeightMap(64, 64, Rough), "rough", box));
    auto count = [&](const Matrix43& view) {
        std::vector<Patch> patches;
        t.Walk(view, WideView(), 0.0f, false, CollectPatch, &patches);
        return patches.size();
    };
    EXPECT_EQ(count(Ahead(200.0f)), 64u * 64u);  // all of it in view, down to single cells
    EXPECT_EQ(count(Ahead(-200.0f)), 0u);        // behind the camera
    const size_t half = count(Ahead(200.0f, 200.0f));  // the near part leaves the picture on the right
    EXPECT_GT(half, 0u);
    EXPECT_LT(half, 64u * 64u * 3u / 4u);
}

// ---------------------------------------------------------------- drawing

// Draws terrain sets on the headless context (256 x 256) through their own
// renderer with a camera whose view matrix is set directly.
class TerrainDrawTest : public ::testing::Test {
protected:
    static constexpr int kSize = 256;
    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        SetConfigDefaults(&gConfig);
        gConfig.fogEnabled = 0;
        previousArchive = gArchive;
        gArchive = &archive;
        renderer = std::make_unique<RenderState>(kSize, kSize, 8);
        camera.params.fieldOfView = 45.0f;
        camera.params.nearDistance = 1.0f;
        camera.params.farDistance = 1000.0f;
        WriteSolidBmp(dir.File("red.bmp"), 8, 255, 0, 0);
        WriteSolidBmp(dir.File("grey.bmp"), 8, 128, 128, 128);
        white.ambient[0] = white.ambient[1] = white.ambient[2] = 1.0f;
    }
    void TearDown() override
    {
        renderer.reset();
        gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    // Clears to white, draws the set with the lights given and the global
    // ambient (white unless ambient is false).
    void DrawFrame(TerrainSet& set, const Matrix43& view, std::vector<Light*> lights = {}, bool ambient = true)
    {
        camera.viewMatrix = view;
        RenderState& r = *renderer;
        // The settings as the scene hands them in every frame.
        r.SetSettings(RenderSettingsOf(gConfig));
        r.View().SetViewport(kFullRegion);
        r.ClearColour(0xffffffffu);
        r.ClearDepth();
        r.BeginFrame(&camera.params);
        // A fresh renderer takes GL's model-view for the eye frame: load it.
        r.SetModelView(0, &camera.viewMatrix.m[0][0]);
        r.SetModelView(0, nullptr);
        r.DisableAllLights();
        r.SetGlobalAmbient(ambient ? &white : nullptr);
        stats = {};
        set.Draw(&camera, static_cast<int>(lights.size()), lights.data(), &stats, 0.0f);
        r.Finish();
    }
    // Red, green, blue of the pixel at column x, row y from the top.
    std::array<int, 3> Pixel(int x, int y)
    {
        uint8_t rgba[4] = {};
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    std::vector<uint8_t> Picture()
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Pixels in the rectangle that are not the white background (whose
    // green the red and black terrains lack).
    int DarkPixels(int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += Pixel(x, y)[1] < 200 ? 1 : 0;
        return count;
    }

    static constexpr float kFullRegion[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    std::unique_ptr<RenderState> renderer;
    Camera camera{1.0f, 1000.0f, false};
    LightParams white;
    FrameStats stats = {};
};

TEST_F(TerrainDrawTest, TerrainUnderTheCameraShowsTheColourLayerWithTheDetailOverIt)
{
    WriteHeightMap(dir.File("flat.bmp"), HeightMap(16, 16, [](int, int) { return 0; }));
    struct Case {
        const char* detail;
        int red;
    };
    // The detail layer multiplies the colour layer.
    const Case cases[] = {{"", 255}, {"grey.bmp", 128}};
    for (const Case& c : cases) {
        TerrainSet set(renderer.get(), 1, 2, 10000);
        const std::string detail = c.detail[0] ? dir.File(c.detail) : "";
        ASSERT_TRUE(set.Load(dir.File("red.bmp").c_str(), detail.c_str(), dir.File("flat.bmp").c_str(), 4.0f, -10,
                             10, 0, 0, -10, 10))
            << log.Dump();
        EXPECT_EQ(set.LayerCount(), c.detail[0] ? 2 : 1);
        // 20 units across seen from 30 units up: the middle of the picture.
        DrawFrame(set, TopView(30.0f));
        const auto middle = Pixel(kSize / 2, kSize / 2);
        EXPECT_NEAR(middle[0], c.red, 6) << c.detail;
        EXPECT_LE(middle[1], 3) << c.detail;
        EXPECT_LE(middle[2], 3) << c.detail;
        EXPECT_GE(Pixel(3, 3)[1], 250) << "background at the corner";
        EXPECT_EQ(stats.polys[0], set.LastTriangles());
        EXPECT_EQ(set.LastTriangles(), 4);  // flat: one fan
    }
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

TEST_F(TerrainDrawTest, BiasDecidesWhetherASpikeShowsAboveTheHorizon)
{
    // A floor 10 units below the side camera (engine y grows downwards) with
    // one sample raised 10 units above eye level, about 48 units ahead. Drawn
    // coarsely the spike lies inside a flat fan; drawn finely it rises above
    // the horizon (the middle row) into the white background.
    WriteHeightMap(dir.File("spike.bmp"), HeightMap(64, 64, [](int x, int z) { return x == 32 && z == 48 ? 255 : 0; }));
    TerrainSet set(renderer.get(), 1, 2, 10000);
    ASSERT_TRUE(set.Load(dir.File("red.bmp").c_str(), "", dir.File("spike.bmp").c_str(), 1.0f, -100, 100, 10, -10,
                         -100, 100))
        << log.Dump();
    gConfig.terrainbias = 0.01f;
    DrawFrame(set, SideView());
    const int coarseTriangles = set.LastTriangles();
    EXPECT_EQ(DarkPixels(96, 40, 160, 124), 0);
    EXPECT_GT(DarkPixels(0, 200, kSize, 206), kSize / 2);  // the floor is there
    gConfig.terrainbias = 1.0f;
    DrawFrame(set, SideView());
    EXPECT_GT(set.LastTriangles(), coarseTriangles);
    EXPECT_GT(DarkPixels(96, 40, 160, 124), 40);
}

TEST_F(TerrainDrawTest, SlopesFacingTheLightAreTheBrightOnes)
{
    // A ridge along z: rising with x over the left half, falling over the
    // right half; heights grow towards the camera above it. A little
    // roughness keeps the slopes from being planes, which the walk would
    // draw as single fans. A point light far to the right lights the
    // right-hand slope only.
    WriteHeightMap(dir.File("ridge.bmp"), HeightMap(32, 32, [](int x, int z) {
                       return (x < 16 ? x * 12 : (32 - x) * 12) + (Rough(x, z) & 3);
                   }));
    WriteSolidBmp(dir.File("white.bmp"), 8, 255, 255, 255);
    TerrainSet set(renderer.get(), 1, 2, 10000);
    ASSERT_TRUE(set.Load(dir.File("white.bmp").c_str(), "", dir.File("ridge.bmp").c_str(), 1.0f, -20, 20, 8, -8, -20,
                         20))
        << log.Dump();
    gConfig.terrainbias = 100.0f;
    Light light;
    light.lightsGeometry = 1;
    light.params.type = Light::kPoint;
    light.params.diffuse[0] = light.params.diffuse[1] = light.params.diffuse[2] = 1.0f;
    light.params.ambient[0] = light.params.ambient[1] = light.params.ambient[2] = 0.0f;
    // Light positions are in eye space.
    const Matrix43 view = LookingDown(50.0f, 60.0f);
    const float world[3] = {1000.0f, 0.0f, 0.0f};
    view.TransformPoint(world, light.params.position);
    DrawFrame(set, view, {&light}, false);
    EXPECT_GT(set.LastTriangles(), 32 * 32);
    // Blocks a quarter of the terrain left and right of the ridge line.
    auto brightness = [&](int x0) {
        int sum = 0;
        for (int y = kSize / 2 - 16; y < kSize / 2 + 16; y += 4)
            for (int x = x0; x < x0 + 24; x += 4) sum += Pixel(x, y)[0];
        return sum / 48;
    };
    const int left = brightness(kSize / 2 - 60), right = brightness(kSize / 2 + 36);
    EXPECT_GT(right, 90);
    EXPECT_LT(left, 20);
}

TEST_F(TerrainDrawTest, SmallVertexBatchesDrawTheSamePicture)
{
    WriteHeightMap(dir.File("rough.bmp"), HeightMap(64, 64, Rough));
    gConfig.terrainbias = 100.0f;
    std::vector<uint8_t> pictures[2];
    int triangles[2] = {};
    const int capacities[2] = {10000, 40};
    for (int i = 0; i < 2; ++i) {
        TerrainSet set(renderer.get(), 1, 2, capacities[i]);
        ASSERT_TRUE(set.Load(dir.File("red.bmp").c_str(), "", dir.File("rough.bmp").c_str(), 1.0f, -20, 20, 8, -8,
                             -20, 20));
        DrawFrame(set, LookingDown(40.0f, 50.0f));
        triangles[i] = set.LastTriangles();
        EXPECT_GT(triangles[i], 64 * 64);
        EXPECT_LE(set.LastLargestBatch(), capacities[i]);
        EXPECT_TRUE(i == 0 ? set.LastBatches() == 1 : set.LastBatches() > 100) << set.LastBatches();
        pictures[i] = Picture();
    }
    EXPECT_EQ(triangles[0], triangles[1]);
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

// Counts glBegin calls (each box edge is one line).
int gBegins = 0;
void CountingBegin(GLenum) { ++gBegins; }

TEST_F(TerrainDrawTest, BoxesAreTestedOnlyUntilAPatchIsWhollyInTheView)
{
    WriteHeightMap(dir.File("rough.bmp"), HeightMap(16, 16, Rough));
    TerrainSet set(renderer.get(), 1, 2, 10000);
    ASSERT_TRUE(set.Load("", "", dir.File("rough.bmp").c_str(), 1.0f, -10, 10, 4, -4, -10, 10));
    gConfig.terrainbias = 1000.0f;
    gConfig.boundaryboxes = 1;
    auto begin = qgl.Begin;
    auto boxesDrawn = [&](const Matrix43& view) {
        gBegins = 0;
        qgl.Begin = CountingBegin;
        DrawFrame(set, view);
        qgl.Begin = begin;
        return gBegins / 12;
    };
    // Wholly inside: only the root's box is tested, yet every cell is drawn.
    EXPECT_EQ(boxesDrawn(Ahead(60.0f)), 1);
    EXPECT_EQ(set.LastTriangles(), 16 * 16 * 4);
    // Partly outside: the patches along the picture's edge are tested down to cells.
    EXPECT_GT(boxesDrawn(Ahead(60.0f, 20.0f)), 16);
}

TEST_F(TerrainDrawTest, FramesAllocateNothing)
{
    WriteHeightMap(dir.File("rough.bmp"), HeightMap(64, 64, Rough));
    TerrainSet set(renderer.get(), 1, 2, 500);
    ASSERT_TRUE(set.Load(dir.File("red.bmp").c_str(), dir.File("grey.bmp").c_str(), dir.File("rough.bmp").c_str(),
                         8.0f, -20, 20, 8, -8, -20, 20));
    gConfig.terrainbias = 100.0f;
    DrawFrame(set, LookingDown(40.0f, 50.0f));
    const int allocations = test::AllocationsDuring([&] {
        for (int i = 0; i < 5; ++i) DrawFrame(set, LookingDown(40.0f + static_cast<float>(i), 50.0f));
    });
    EXPECT_GT(set.LastBatches(), 1);
    EXPECT_EQ(allocations, 0);
}

// ---------------------------------------------------------------- the scene manager

class SceneTerrainTest : public ::testing::Test {
protected:
    static constexpr int kSize = 256;
    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        qgl.MatrixMode(GL_PROJECTION);
        qgl.LoadIdentity();
        qgl.Viewport(0, 0, kSize, kSize);
        SetConfigDefaults(&gConfig);
        gConfig.fogEnabled = 0;
        gConfig.border = 0;
        gConfig.backgroundColor = 0xffffff;
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;
        manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
        WriteHeightMap(dir.File("height.bmp"), HeightMap(16, 16, [](int, int) { return 0; }));
        WriteSolidBmp(dir.File("colour.bmp"), 8, 255, 255, 255);
    }
    void TearDown() override
    {
        manager.reset();
        gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    int Grey(int x, int y)
    {
        uint8_t rgba[4] = {};
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    }
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    std::unique_ptr<SceneManager> manager;
};

TEST_F(SceneTerrainTest, AddTerrainLineDrawsAFloorUnderTheSpectatorCamera)
{
    // Height map, colour, detail, x0, x1, y0, y1, z0, z1, detail repeat. A
    // flat map at the low end of a height range from 10 down to -10 is a
    // floor 10 units below the camera (engine y grows downwards).
    test::WriteFile(dir.File("scene.ini"),
                    "AddTerrain(\"height.bmp\", \"colour.bmp\", \"\", -500.0, 500.0, 10.0, -10.0, -500.0, 500.0, 8.0)\n");
    ASSERT_TRUE(ApplySceneScript(manager.get(), "scene.ini"));
    ASSERT_NE(manager->GetTerrain(), nullptr);
    ASSERT_EQ(manager->GetTerrain()->TerrainCount(), 1);
    const Terrain* t = manager->GetTerrain()->GetTerrain(0);
    EXPECT_FLOAT_EQ(t->size[0], 1000.0f);
    EXPECT_FLOAT_EQ(t->size[1], -20.0f);
    EXPECT_FLOAT_EQ(manager->GetTerrain()->Layer(t->colourLayer)->placement[TextureRecord::kRepeatU], 1.0f);
    manager->Start();
    manager->Frame(40.0f);
    // No light and no ambient light in the scene: the floor is black below
    // the horizon, the white background above it.
    EXPECT_LE(Grey(kSize / 2, kSize - 20), 5);
    EXPECT_GE(Grey(kSize / 2, 20), 250);
    EXPECT_EQ(manager->Stats().polys[0], 4);
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();

    // A second line replaces the terrain; one with a bad height map leaves none drawn.
    test::WriteFile(dir.File("scene2.ini"),
                    "AddTerrain(\"nothere.bmp\", \"colour.bmp\", \"\", -500.0, 500.0, 10.0, -10.0, -500.0, 500.0, 8.0)\n");
    ASSERT_TRUE(ApplySceneScript(manager.get(), "scene2.ini"));
    EXPECT_EQ(manager->GetTerrain()->TerrainCount(), 0);
    EXPECT_TRUE(log.Contains("nothere.bmp"));
    EXPECT_GE(log.ErrorCount(), 1);
    manager->Frame(40.0f);
    EXPECT_GE(Grey(kSize / 2, kSize - 20), 250);
    EXPECT_EQ(manager->Stats().polys[0], 0);
}

TEST_F(SceneTerrainTest, NothingIsLoadedWhileLoadingIsOff)
{
    manager->SetLoading(false);
    const float numbers[7] = {-500, 500, 10, -10, -500, 500, 8};
    manager->AddTerrain("height.bmp", "colour.bmp", "", numbers);
    EXPECT_EQ(manager->GetTerrain(), nullptr);
}

} // namespace
} // namespace varneth
