// Anti-aliasing: the export's multisampled and supersampled frames (edge
// error against a 16-sample reference, the effects that read the frame
// back at 4 samples), the export end to end with --aa, and SetAntialias for
// the player's window. VARNETH_AA_PICTURES=DIR keeps the pictures as BMPs.
#include "application/command_line.h"
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "effects/flare_system.h"
#include "effects/glow_effect.h"
#include "image/bmp_writer.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "object/object_writer.h"
#include "object/texture_record.h"
#include "platform/gl_api.h"
#include "render/camera_params.h"
#include "render/hud.h"
#include "render/offscreen_frame.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "support/gl_test_context.h"
#include "support/player_process.h"
#include "support/test_util.h"
#include "support/video_planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

// A picture as OffscreenFrame reads it: bottom row first, B, G, R, A.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;

    // Channel 0 blue, 1 green, 2 red at column x, row y from the top.
    int At(int x, int y, int channel = 1) const
    {
        return bgra[(static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4 +
                    static_cast<size_t>(channel)];
    }
};

Picture Read(const OffscreenFrame& frame)
{
    Picture p;
    p.width = frame.Width();
    p.height = frame.Height();
    p.bgra.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4, 0);
    frame.ReadBGRA(p.bgra.data());
    return p;
}

// Keeps the picture for a look where VARNETH_AA_PICTURES names a folder.
void Keep(const Picture& p, const std::string& name)
{
    const char* dir = getenv("VARNETH_AA_PICTURES");
    if (!dir || !dir[0]) return;
    std::vector<uint8_t> topDown(p.bgra.size());
    const size_t row = static_cast<size_t>(p.width) * 4;
    for (int y = 0; y < p.height; ++y)
        std::copy_n(&p.bgra[static_cast<size_t>(p.height - 1 - y) * row], row, &topDown[static_cast<size_t>(y) * row]);
    WriteBMP((std::string(dir) + "/" + name + ".bmp").c_str(), topDown.data(), p.width, p.height, false);
}

const char* ModeName(AntialiasMode mode)
{
    return mode == AntialiasMode::Multisample ? "ms" : "ss";
}

class AntialiasFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        while (qgl.GetError() != GL_NO_ERROR) {
        }
    }
};

// ---------------------------------------------------------------------------
// Edge error

constexpr int kEdgeSize = 96;
constexpr int kReferenceGrid = 4;  // 16 samples a pixel

// A white square turned by 23 degrees on black, filling the middle of
// whatever frame is bound, in the frame's own pixels.
void DrawTurnedSquare(int width, int height)
{
    qgl.Viewport(0, 0, width, height);
    qgl.Disable(GL_DEPTH_TEST);
    qgl.Disable(GL_LIGHTING);
    qgl.Disable(GL_TEXTURE_2D);
    qgl.Disable(GL_BLEND);
    qgl.Disable(GL_CULL_FACE);
    qgl.Disable(GL_FOG);
    qgl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    qgl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    qgl.MatrixMode(GL_PROJECTION);
    qgl.LoadIdentity();
    qgl.Ortho(-1.0, 1.0, -1.0, 1.0, -1.0, 1.0);
    qgl.MatrixMode(GL_MODELVIEW);
    qgl.LoadIdentity();
    qgl.Rotatef(23.0f, 0.0f, 0.0f, 1.0f);
    qgl.Color4f(1.0f, 1.0f, 1.0f, 1.0f);
    qgl.Begin(GL_QUADS);
    qgl.Vertex2f(-0.6f, -0.6f);
    qgl.Vertex2f(0.6f, -0.6f);
    qgl.Vertex2f(0.6f, 0.6f);
    qgl.Vertex2f(-0.6f, 0.6f);
    qgl.End();
}

// The square drawn with kReferenceGrid x kReferenceGrid samples a pixel,
// averaged here: each pixel's coverage, independent of the frame's filter.
std::vector<double> Reference()
{
    const int size = kEdgeSize * kReferenceGrid;
    OffscreenFrame frame;
    EXPECT_TRUE(frame.Create(size, size)) << frame.Error();
    DrawTurnedSquare(size, size);
    const Picture big = Read(frame);
    std::vector<double> coverage(static_cast<size_t>(kEdgeSize) * kEdgeSize, 0.0);
    for (int y = 0; y < kEdgeSize; ++y)
        for (int x = 0; x < kEdgeSize; ++x) {
            double sum = 0.0;
            for (int j = 0; j < kReferenceGrid; ++j)
                for (int i = 0; i < kReferenceGrid; ++i)
                    sum += big.At(x * kReferenceGrid + i, y * kReferenceGrid + j);
            coverage[static_cast<size_t>(y) * kEdgeSize + static_cast<size_t>(x)] =
                sum / (kReferenceGrid * kReferenceGrid);
        }
    return coverage;
}

// Mean absolute difference (in 0..255) over the pixels the edge crosses:
// those the reference covers partly.
double EdgeError(const Picture& p, const std::vector<double>& reference)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < kEdgeSize; ++y)
        for (int x = 0; x < kEdgeSize; ++x) {
            const double want = reference[static_cast<size_t>(y) * kEdgeSize + static_cast<size_t>(x)];
            if (want < 0.5 || want > 254.5) continue;
            sum += std::fabs(p.At(x, y) - want);
            ++count;
        }
    return count ? sum / count : 0.0;
}

TEST_F(AntialiasFrameTest, SamplesBringTheEdgesNearTheSixteenSampleReference)
{
    const std::vector<double> reference = Reference();
    struct Case {
        int samples;
        AntialiasMode mode;
    };
    const Case cases[] = {
        {1, AntialiasMode::Multisample}, {2, AntialiasMode::Multisample}, {4, AntialiasMode::Multisample},
        {8, AntialiasMode::Multisample}, {2, AntialiasMode::Supersample}, {4, AntialiasMode::Supersample},
        {8, AntialiasMode::Supersample},
    };
    double aliased = 0.0;
    for (const Case& c : cases) {
        OffscreenFrame frame;
        ASSERT_TRUE(frame.CreateAntialiased(kEdgeSize, kEdgeSize, c.samples, c.mode)) << frame.Error();
        ASSERT_EQ(frame.Width(), kEdgeSize);
        DrawTurnedSquare(frame.DrawWidth(), frame.DrawHeight());
        const Picture p = Read(frame);
        EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR));
        const double error = EdgeError(p, reference);
        const std::string name = "edge_aa" + std::to_string(c.samples) + ModeName(c.mode);
        Keep(p, name);
        printf("edge error --aa %d --aa-mode %s: %.2f (%d samples a pixel, %s%s%s)\n", c.samples, ModeName(c.mode),
               error, frame.Samples(), frame.Multisampled() ? "multisampled" : "supersampled",
               frame.Warning()[0] ? "; " : "", frame.Warning());
        // The inside stays white and the outside black.
        EXPECT_EQ(p.At(kEdgeSize / 2, kEdgeSize / 2), 255) << name;
        EXPECT_EQ(p.At(2, 2), 0) << name;
        if (c.samples == 1) {
            aliased = error;
            EXPECT_GT(aliased, 40.0) << "a plain frame has no partial pixels";
        } else {
            // At most about half: 4 samples a pixel leave a quarter step.
            EXPECT_LT(error, aliased * 0.6) << name;
        }
    }
}

TEST_F(AntialiasFrameTest, GridsAndWhatTheDriverGives)
{
    EXPECT_EQ(OffscreenFrame::SupersampleGrid(1), 1);
    EXPECT_EQ(OffscreenFrame::SupersampleGrid(2), 2);
    EXPECT_EQ(OffscreenFrame::SupersampleGrid(4), 2);
    EXPECT_EQ(OffscreenFrame::SupersampleGrid(8), 3);

    OffscreenFrame ss;
    ASSERT_TRUE(ss.CreateAntialiased(40, 30, 8, AntialiasMode::Supersample));
    EXPECT_EQ(ss.DrawWidth(), 120);
    EXPECT_EQ(ss.DrawHeight(), 90);
    EXPECT_EQ(ss.Samples(), 9);
    EXPECT_FALSE(ss.Multisampled());
    EXPECT_STREQ(ss.Warning(), "");

    // More than the effects can copy: a smaller grid, said once.
    OffscreenFrame wide;
    ASSERT_TRUE(wide.CreateAntialiased(1920, 1080, 8, AntialiasMode::Supersample));
    EXPECT_EQ(wide.Grid(), 2);
    EXPECT_EQ(wide.DrawWidth(), 3840);
    EXPECT_NE(std::string(wide.Warning()).find("2x2 instead"), std::string::npos) << wide.Warning();

    GLint most = 0;
    qgl.GetIntegerv(GL_MAX_SAMPLES_EXT, &most);
    OffscreenFrame ms;
    ASSERT_TRUE(ms.CreateAntialiased(40, 30, 8, AntialiasMode::Multisample));
    if (most >= 8) {
        EXPECT_TRUE(ms.Multisampled());
        EXPECT_GE(ms.Samples(), 8);
    } else {
        // Supersampled instead, and the warning says why.
        EXPECT_FALSE(ms.Multisampled());
        EXPECT_EQ(ms.Samples(), 9);
        EXPECT_NE(std::string(ms.Warning()).find("supersampling instead"), std::string::npos) << ms.Warning();
    }
    OffscreenFrame four;
    ASSERT_TRUE(four.CreateAntialiased(40, 30, 4, AntialiasMode::Multisample));
    if (most >= 4) {
        EXPECT_TRUE(four.Multisampled());
        EXPECT_EQ(four.DrawWidth(), 40);
        EXPECT_STREQ(four.Warning(), "");
    }
}

// ---------------------------------------------------------------------------
// The effects that read the frame back

// A new RenderState takes the texture units to be as a fresh context has
// them; the scenes share one context: put them back that way.
void ResetTextureUnits()
{
    GLint units = 1;
    if (qgl.ActiveTextureARB) qgl.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    for (int unit = 0; unit < units && unit < RenderState::kMaxUnits; ++unit) {
        if (qgl.ActiveTextureARB) qgl.ActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
        for (GLenum cap : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP})
            qgl.Disable(cap);
        qgl.BindTexture(GL_TEXTURE_2D, 0);
        qgl.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
        qgl.MatrixMode(GL_TEXTURE);
        qgl.LoadIdentity();
    }
    if (qgl.ActiveTextureARB) qgl.ActiveTextureARB(GL_TEXTURE0_ARB);
    qgl.MatrixMode(GL_MODELVIEW);
}

// A frame of kSize x kSize pictures (plain, or 4 samples multisampled or
// supersampled), with the renderer, the heads-up display and a 90-degree
// camera at the origin looking along +z drawing into it.
struct EffectsScene {
    static constexpr int kSize = 128;

    explicit EffectsScene(int samples, AntialiasMode mode)
    {
        ok = frame.CreateAntialiased(kSize, kSize, samples, mode);
        if (!ok) return;
        ResetTextureUnits();
        renderer = std::make_unique<RenderState>(frame.DrawWidth(), frame.DrawHeight(), 8);
        hud = std::make_unique<Hud>(renderer.get(), frame.DrawWidth(), frame.DrawHeight(), 0);
        lens.fieldOfView = 90.0f;
        lens.nearDistance = 0.1f;
        lens.farDistance = 1000.0f;
        Clear();
    }
    void Clear()
    {
        renderer->BeginFrame(&lens);
        hud->Begin();
        renderer->View().SetClipRange(-1.0f, -1.0f);
        renderer->ClearColour(0xff000000u);
        renderer->ClearDepth();
    }
    // A white square from (x0, y0) to (x1, y1) in screen units.
    void Square(float x0, float y0, float x1, float y1)
    {
        hud->Begin();
        renderer->SetBlend(BlendMode::Opaque);
        renderer->SetTexture(0, nullptr, nullptr);
        hud->DrawQuad(0xffffffffu, x0, y0, 0.0f, 0.0f, x1, y1, 0.0f, 0.0f);
    }

    OffscreenFrame frame;
    bool ok = false;
    std::unique_ptr<RenderState> renderer;
    std::unique_ptr<Hud> hud;
    CameraParams lens;
};

struct EffectsCase {
    const char* name;
    int samples;
    AntialiasMode mode;
};
const EffectsCase kEffectsCases[] = {
    {"plain", 1, AntialiasMode::Multisample},
    {"ms4", 4, AntialiasMode::Multisample},
    {"ss4", 4, AntialiasMode::Supersample},
};

class AntialiasEffectsTest : public AntialiasFrameTest {
protected:
    void SetUp() override
    {
        AntialiasFrameTest::SetUp();
        if (IsSkipped()) return;
        SetConfigDefaults(&gConfig);
        previousArchive = gArchive;
        gArchive = &archive;
    }
    void TearDown() override
    {
        if (previousArchive || gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
};

TEST_F(AntialiasEffectsTest, GlowHaloShowsAtFourSamples)
{
    for (const EffectsCase& c : kEffectsCases) {
        int band[2][10] = {};
        for (int glowOn = 0; glowOn < 2; ++glowOn) {
            EffectsScene scene(c.samples, c.mode);
            ASSERT_TRUE(scene.ok) << c.name << ": " << scene.frame.Error();
            GlowEffect glow(scene.renderer.get(), scene.frame.DrawWidth(), scene.frame.DrawHeight());
            if (!glow.Ok()) GTEST_SKIP() << "no render targets";
            scene.Clear();
            // Right edge at 89.6 pixels.
            scene.Square(0.3f, 0.3f, 0.7f, 0.7f);
            if (glowOn) glow.Render(*scene.hud);
            EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR)) << c.name;
            const Picture p = Read(scene.frame);
            Keep(p, std::string("glow_") + c.name + (glowOn ? "_on" : "_off"));
            // The light over the right edge and beside it, half-way down.
            for (int x = 86; x < 96; ++x) band[glowOn][x - 86] = p.At(x, EffectsScene::kSize / 2);
            EXPECT_GE(p.At(EffectsScene::kSize / 2, EffectsScene::kSize / 2), 250) << c.name;
            EXPECT_LT(p.At(2, 2), 8) << c.name << (glowOn ? " with glow" : "");
        }
        // The glow only adds, and adds a halo about the edge.
        int added = 0;
        for (int i = 0; i < 10; ++i) {
            EXPECT_GE(band[1][i], band[0][i]) << c.name << " at " << 86 + i;
            added += band[1][i] - band[0][i];
        }
        EXPECT_EQ(band[0][9], 0) << c.name;
        EXPECT_GT(added, 60) << c.name << ": the halo about the edge";
    }
}

TEST_F(AntialiasEffectsTest, TrailCarriesTheLastFrameAtFourSamples)
{
    for (const EffectsCase& c : kEffectsCases) {
        EffectsScene scene(c.samples, c.mode);
        ASSERT_TRUE(scene.ok) << c.name << ": " << scene.frame.Error();
        // The square on the left, then on the right: each frame blends the
        // one before at half opacity over itself.
        const float lefts[2] = {0.1f, 0.6f};
        for (float left : lefts) {
            scene.Clear();
            scene.Square(left, 0.4f, left + 0.3f, 0.6f);
            scene.hud->Begin();
            scene.renderer->SetBlend(BlendMode::AlphaBlend);
            scene.hud->Trail(0.5f);
        }
        EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR)) << c.name;
        const Picture p = Read(scene.frame);
        Keep(p, std::string("trail_") + c.name);
        const int y = EffectsScene::kSize / 2;
        // The first frame's square at a quarter (half of its own half), the
        // second's at half, the rest black.
        EXPECT_NEAR(p.At(EffectsScene::kSize / 4, y), 64, 8) << c.name << ": the trail of the last frame";
        EXPECT_NEAR(p.At(EffectsScene::kSize * 3 / 4, y), 128, 8) << c.name;
        EXPECT_LT(p.At(EffectsScene::kSize / 2, EffectsScene::kSize / 8), 4) << c.name;
    }
}

TEST_F(AntialiasEffectsTest, FlareBehindAnObjectStaysHiddenAtFourSamples)
{
    std::vector<uint8_t> white(16 * 16 * 4, 0xff);
    const std::string whiteFile = dir.File("white.bmp");
    ASSERT_TRUE(WriteBMP(whiteFile.c_str(), white.data(), 16, 16, true));
    for (const EffectsCase& c : kEffectsCases) {
        EffectsScene scene(c.samples, c.mode);
        ASSERT_TRUE(scene.ok) << c.name << ": " << scene.frame.Error();
        FlareSystem flares(scene.renderer.get(), 64, scene.frame.DrawWidth(), scene.frame.DrawHeight());
        std::vector<std::unique_ptr<TextureRecord>> textures;
        textures.push_back(std::make_unique<TextureRecord>());
        textures[0]->texture = std::make_unique<Texture>(1, scene.renderer.get(), false, false);
        ASSERT_TRUE(textures[0]->texture->LoadTexture(whiteFile.c_str(), 0, 0, 0, 0.0f));
        // Two flares at depth 10, a quarter of the screen left and right
        // of the centre; a wall at depth 5 covers the left half.
        Light hidden, open;
        for (Light* light : {&hidden, &open}) {
            light->isFlare = 1;
            light->flareTexture = 0;
            light->viewPosition[2] = 10.0f;
            light->timeStep = 5.0f;  // fully in at once where seen
        }
        hidden.viewPosition[0] = -5.0f;
        open.viewPosition[0] = 5.0f;
        Light* lights[] = {&hidden, &open};
        for (int frame = 0; frame < 2; ++frame) {
            scene.Clear();
            // The wall, in GL's eye space (the engine's z is GL's -z); the
            // renderer's model view is put back for the flares.
            qgl.MatrixMode(GL_MODELVIEW);
            qgl.PushMatrix();
            qgl.LoadIdentity();
            scene.renderer->SetRenderStates(DepthMode::LessEqual, SwitchMode::On, SwitchMode::On, CullMode::Off,
                                            BlendMode::Opaque);
            scene.renderer->SetLighting(SwitchMode::Off);
            scene.renderer->SetFogMode(FogMode::Off);
            scene.renderer->SetTexture(0, nullptr, nullptr);
            qgl.Color4f(0.0f, 0.0f, 0.5f, 1.0f);
            qgl.Begin(GL_QUADS);
            qgl.Vertex3f(-20.0f, -20.0f, -5.0f);
            qgl.Vertex3f(0.0f, -20.0f, -5.0f);
            qgl.Vertex3f(0.0f, 20.0f, -5.0f);
            qgl.Vertex3f(-20.0f, 20.0f, -5.0f);
            qgl.End();
            qgl.PopMatrix();
            flares.EndFrame();
            flares.Collect(2, lights, textures);
        }
        flares.Draw();
        EXPECT_EQ(qgl.GetError(), GLenum(GL_NO_ERROR)) << c.name;
        const Picture p = Read(scene.frame);
        Keep(p, std::string("flare_") + c.name);
        EXPECT_EQ(hidden.fade, 0.0f) << c.name << ": the flare behind the wall";
        EXPECT_EQ(open.fade, 1.0f) << c.name;
        const int y = EffectsScene::kSize / 2;
        EXPECT_GE(p.At(EffectsScene::kSize * 3 / 4, y, 2), 250) << c.name << ": the flare in the open";
        EXPECT_EQ(p.At(EffectsScene::kSize / 4, y, 2), 0) << c.name << ": the wall, no flare on it";
        EXPECT_GE(p.At(EffectsScene::kSize / 4, y, 0), 120) << c.name << ": the wall";
    }
}

// ---------------------------------------------------------------------------
// The command line

TEST(AntialiasCommandLine, SamplesAndModeAreExportOptions)
{
    struct Case {
        std::vector<const char*> args;
        int exitCode;  // 0: parsed
        int samples;
        bool supersample;
    } cases[] = {
        {{"--export", "a.mp4"}, 0, 1, false},
        {{"--export", "a.mp4", "--aa", "4"}, 0, 4, false},
        {{"--export", "a.mp4", "--aa", "8", "--aa-mode", "ss"}, 0, 8, true},
        {{"--export", "a.mp4", "--aa-mode", "ms", "--aa", "2"}, 0, 2, false},
        {{"--export", "a.mp4", "--aa", "3"}, 2, 0, false},
        {{"--export", "a.mp4", "--aa", "16"}, 2, 0, false},
        {{"--export", "a.mp4", "--aa", "0"}, 2, 0, false},
        {{"--export", "a.mp4", "--aa-mode", "fast"}, 2, 0, false},
        {{"--aa", "4"}, 2, 0, false},
        {{"--aa-mode", "ss"}, 2, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("varneth")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        CommandLine line;
        testing::internal::CaptureStderr();
        const bool parsed = line.Parse(static_cast<int>(argv.size()), argv.data());
        const std::string said = testing::internal::GetCapturedStderr();
        std::string joined;
        for (const char* a : c.args) joined += std::string(a) + " ";
        EXPECT_EQ(parsed, c.exitCode == 0) << joined << said;
        if (!parsed) {
            EXPECT_EQ(line.exitCode, c.exitCode) << joined;
            continue;
        }
        EXPECT_EQ(line.antialias, c.samples) << joined;
        EXPECT_EQ(line.supersample, c.supersample) << joined;
    }
}

// ---------------------------------------------------------------------------
// The export end to end, on the sample production

double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(a.size());
}

TEST(AntialiasExport, OneSampleIsTodaysVideoAndFourSamplesSmoothIt)
{
    const std::string sample = std::string(VARNETH_BINARY_DIR) + "/production";
    if (!fs::exists(sample + "/invitation.far")) GTEST_SKIP() << "no sample production in " << sample;
    test::PlayerEnv env;
    fs::copy(sample, env.work, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A tenth of a second where the gem turns in the light, lossless.
    const std::vector<std::string> span = {"--size", "160x120", "--fps", "30", "--from", "10", "--to", "10.2",
                                           "--crf", "0"};
    struct Run {
        const char* file;
        std::vector<std::string> options;
    } runs[] = {
        {"plain.mkv", {}},
        {"aa1.mkv", {"--aa", "1"}},
        {"aa4ms.mkv", {"--aa", "4"}},
        {"aa4ss.mkv", {"--aa", "4", "--aa-mode", "ss"}},
    };
    std::vector<std::vector<std::vector<uint8_t>>> videos;
    for (const Run& run : runs) {
        std::vector<std::string> args = {"--export", run.file};
        args.insert(args.end(), span.begin(), span.end());
        args.insert(args.end(), run.options.begin(), run.options.end());
        ASSERT_EQ(test::RunPlayer(env, env.work, args), 0) << test::ReadFileText(env.work + "/stderr.txt");
        const std::string said = test::ReadFileText(env.work + "/stderr.txt");
        // Anti-aliased exports say how they draw; the others as before.
        const bool antialiased = run.options.size() >= 2 && run.options[1] != "1";
        EXPECT_EQ(said.find("anti-aliasing") != std::string::npos, antialiased) << run.file << said;
        videos.push_back(test::DecodeVideoPlanes(env.work + "/" + run.file));
        ASSERT_EQ(videos.back().size(), 6u) << run.file;
        // The last frame's brightness, to look at.
        Picture luma;
        luma.width = 160;
        luma.height = 120;
        for (int y = luma.height - 1; y >= 0; --y)
            for (int x = 0; x < luma.width; ++x) {
                const uint8_t v = videos.back().back()[static_cast<size_t>(y) * 160 + static_cast<size_t>(x)];
                luma.bgra.insert(luma.bgra.end(), {v, v, v, 255});
            }
        Keep(luma, std::string("export_") + run.file);
    }
    for (size_t k = 0; k < videos[0].size(); ++k) {
        EXPECT_TRUE(videos[1][k] == videos[0][k]) << "--aa 1, frame " << k;
        // The same pictures, their edges softened: close on average, not equal.
        for (size_t v = 2; v < videos.size(); ++v) {
            const double difference = MeanDifference(videos[v][k], videos[0][k]);
            EXPECT_GT(difference, 0.0) << runs[v].file << " frame " << k;
            // (Supersampled, the textures are sampled finer too.)
            EXPECT_LT(difference, 6.0) << runs[v].file << " frame " << k;
        }
    }
}

// ---------------------------------------------------------------------------
// SetAntialias: the player's window

TEST(SetAntialias, EngineIniSetsTheWindowsSamples)
{
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    struct Case {
        const char* script;
        int samples;
        bool warned;
    } cases[] = {
        {"", 0, false},
        {"SetAntialias(4)\n", 4, false},
        {"SetAntialias(0)\n", 0, false},
        {"SetAntialias(64)\n", 64, true},  // said; the window asks for 16, what any window has at most
    };
    for (const Case& c : cases) {
        EngineConfig config = {};
        SetConfigDefaults(&config);
        const std::string file = dir.File("engine.ini");
        test::WriteFile(file, std::string("SetPhysics(25.0, 9.81)\n") + c.script);
        EXPECT_TRUE(ApplyEngineScript(&config, file.c_str())) << c.script;
        EXPECT_EQ(config.antialias, c.samples) << c.script;
        EXPECT_EQ(log.Contains("SetAntialias"), c.warned) << c.script;
    }
    const ConfigField* field = ConfigFieldNamed("antialias");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->command, kSetAntialias);
    EXPECT_EQ(field->console, 0) << "a window's samples are chosen before it opens";
}

// A production of one camera: 160 x 120, a grey background.
void WriteCameraProduction(const std::string& dir, const char* engineLines)
{
    fs::create_directories(dir + "/data/scripts");
    fs::create_directories(dir + "/data/objects");
    fs::create_directories(dir + "/data/languages");
    // The messages in words, as a production carries them.
    fs::copy_file(std::string(VARNETH_SOURCE_DIR) + "/data/languages/language_eng.txt",
                  dir + "/data/languages/language_eng.txt");
    test::WriteFile(dir + "/data/scripts/engine.ini",
                    std::string("SetScreenMode(false, 160, 120, 32, 24, 8, false, false)\r\n") + engineLines);
    Object object("", nullptr);
    object.SetCapacity(Object::kCameras, 1);
    auto camera = std::make_unique<Camera>(1.0f, 100.0f, true);
    camera->hasBackground = 1;
    camera->background = 0x606060;
    ASSERT_EQ(object.AddCamera(std::move(camera)), 0);
    ObjectWriter writer;
    writer.WriteObject(object);
    ASSERT_TRUE(writer.Save((dir + "/data/objects/grey.fob").c_str()));
    test::WriteFile(dir + "/data/scripts/scene.ini",
                    "SetObjectPath(\"data/objects/\")\r\nAddObject(0, \"grey.fob\", 0.0)\r\n");
}

int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(SetAntialias, WindowWithoutThoseSamplesStillOpensAfterOneWarning)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no X display (run under xvfb-run)";
    struct Case {
        const char* line;
        bool keepDisplay;
        int warnings;
        bool multisampled;
    } cases[] = {
        {"SetAntialias(16)\r\n", true, 1, false},   // no display has 16 samples a pixel
        {"SetAntialias(4)\r\n", true, 0, true},     // Mesa's software visuals have 4
        {"SetAntialias(16)\r\n", false, 0, false},  // headless: not asked
    };
    for (const Case& c : cases) {
        test::PlayerEnv env;
        WriteCameraProduction(env.work, c.line);
        std::vector<std::string> args = {"--verbose", "--log", "--capture", "--frames", "2"};
        if (!c.keepDisplay) args.insert(args.begin(), "--headless");
        ASSERT_EQ(test::RunPlayer(env, env.work, args, {.keepDisplay = c.keepDisplay}), 0)
            << c.line << test::ReadFileText(env.work + "/stderr.txt");
        const std::string said = test::ReadFileText(env.work + "/stderr.txt");
        EXPECT_EQ(Count(said, "the player runs without anti-aliasing"), c.warnings) << c.line << said;
        const std::string log = test::ReadFileText(env.work + "/errorlog.html");
        EXPECT_EQ(log.find("Multisampled window: 4 samples a pixel") != std::string::npos, c.multisampled)
            << c.line << log;
        // It played: both frames were drawn and saved.
        EXPECT_TRUE(fs::exists(env.work + "/screenshots/shot1.bmp")) << c.line << said;
    }
}

} // namespace
} // namespace varneth
