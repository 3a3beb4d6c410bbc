// Motion blur in the export: the linear-light average of a frame's pictures
// (FrameAccumulator), and frames drawn as their sub-frames by the real scene
// manager into an off-screen frame: a moving square's streak, a still scene,
// a cut inside the shutter and the frame-feedback trail, in pixels; and the
// player's --motion-blur end to end.
#include "application/command_line.h"
#include "application/video_export.h"
#include "config/engine_config.h"
#include "export/frame_accumulator.h"
#include "effects/particle_system.h"
#include "image/bmp_writer.h"
#include "object/camera.h"
#include "object/object.h"
#include "scene/object_setup.h"
#include "object/object_writer.h"
#include "object/transform_node.h"
#include "platform/gl_api.h"
#include "render/offscreen_frame.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "support/gl_test_context.h"
#include "support/player_process.h"
#include "support/square_object.h"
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

// The sRGB curve in double precision, independent of the accumulator's tables.
double Decode(int code)
{
    const double v = code / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

int Encode(double linear)
{
    const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(v * 255.0));
}

std::vector<uint8_t> Uniform(int pixels, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    std::vector<uint8_t> bgra(static_cast<size_t>(pixels) * 4);
    for (size_t i = 0; i < bgra.size(); i += 4) {
        bgra[i] = b;
        bgra[i + 1] = g;
        bgra[i + 2] = r;
        bgra[i + 3] = a;
    }
    return bgra;
}

// ---------------------------------------------------------------------------
// The accumulator

TEST(FrameAccumulator, BlackAndWhiteAverageInLinearLight)
{
    FrameAccumulator sum;
    ASSERT_TRUE(sum.Start(3, 2));
    ASSERT_TRUE(sum.Add(Uniform(6, 0, 0, 0, 0).data()));
    ASSERT_TRUE(sum.Add(Uniform(6, 255, 255, 255, 255).data()));
    std::vector<uint8_t> out(24);
    ASSERT_TRUE(sum.Resolve(out.data()));
    // Half the light of white is sRGB 187.5 (186 with a plain 2.2 gamma),
    // not the 128 of averaging the bytes; alpha is no light and averages as is.
    EXPECT_EQ(Encode(0.5), 188);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[static_cast<size_t>(c)], 188) << "channel " << c;
    EXPECT_EQ(out[3], 128);
}

TEST(FrameAccumulator, EqualPicturesComeBackByteForByte)
{
    // Every byte value in every channel, over one to the most pictures: a
    // still frame is unchanged by motion blur.
    std::vector<uint8_t> picture(256 * 4);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 4; ++c) picture[static_cast<size_t>(i * 4 + c)] = static_cast<uint8_t>((i + 85 * c) & 255);
    for (int count : {1, 2, 3, 7, 8, 63, FrameAccumulator::kMaxPictures}) {
        FrameAccumulator sum;
        ASSERT_TRUE(sum.Start(16, 16));
        for (int k = 0; k < count; ++k) ASSERT_TRUE(sum.Add(picture.data()));
        std::vector<uint8_t> out(picture.size());
        ASSERT_TRUE(sum.Resolve(out.data()));
        EXPECT_EQ(out, picture) << count << " pictures";
    }
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(FrameAccumulator::ToSrgb(FrameAccumulator::ToLinear(static_cast<uint8_t>(code))), code);
    EXPECT_EQ(FrameAccumulator::ToLinear(0), 0);
    EXPECT_EQ(FrameAccumulator::ToLinear(255), FrameAccumulator::kLinearMax);
}

TEST(FrameAccumulator, MixturesRoundToTheNearestSrgbByte)
{
    struct Case {
        std::vector<int> codes;  // one grey picture each
    } cases[] = {
        {{0, 0, 255}},     // a third of the light
        {{0, 0, 0, 255}},  // a quarter
        {{0, 1}},          // the dark end, where the curve is a straight line
        {{254, 255}},      // the bright end
        {{10, 200, 37, 99, 250, 3, 128}},
    };
    for (const Case& c : cases) {
        FrameAccumulator sum;
        ASSERT_TRUE(sum.Start(1, 1));
        double linear = 0.0;
        for (int code : c.codes) {
            const uint8_t grey = static_cast<uint8_t>(code);
            ASSERT_TRUE(sum.Add(Uniform(1, grey, grey, grey, 255).data()));
            linear += Decode(code) / static_cast<double>(c.codes.size());
        }
        uint8_t out[4] = {};
        ASSERT_TRUE(sum.Resolve(out));
        // The tables hold linear light in 16 bits: the nearest byte, or its
        // neighbour where the exact mean falls within a hair of the middle.
        EXPECT_NEAR(out[0], Encode(linear), 1) << c.codes.size() << " pictures, first " << c.codes[0];
        EXPECT_EQ(out[1], out[0]);
        EXPECT_EQ(out[3], 255);
    }
    // The range: one more picture than the sums hold is refused (and
    // changes nothing), no picture gives nothing, and no size is no size.
    FrameAccumulator full;
    ASSERT_TRUE(full.Start(1, 1));
    const std::vector<uint8_t> white = Uniform(1, 255, 255, 255, 255);
    for (int k = 0; k < FrameAccumulator::kMaxPictures; ++k) ASSERT_TRUE(full.Add(white.data()));
    EXPECT_FALSE(full.Add(Uniform(1, 0, 0, 0, 0).data()));
    uint8_t out[4] = {};
    ASSERT_TRUE(full.Resolve(out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), white);
    full.Clear();
    EXPECT_EQ(full.Count(), 0);
    EXPECT_FALSE(full.Resolve(out));
    FrameAccumulator none;
    EXPECT_FALSE(none.Start(0, 4));
    EXPECT_FALSE(none.Add(white.data()));
}

TEST(MotionBlur, SubFramesSitInTheMiddlesOfTheOpenShutter)
{
    MotionBlur blur;
    blur.subFrames = 4;
    // 25 frames a second, half open: frame time 400 ms, open until 420 ms.
    const double expected[4] = {402.5, 407.5, 412.5, 417.5};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(blur.SubFrameTime(400.0, 25, i), expected[i]);
    blur.shutterDegrees = 360.0;
    EXPECT_DOUBLE_EQ(blur.SubFrameTime(400.0, 25, 3), 435.0);
    EXPECT_FALSE(MotionBlur{}.On());
}

TEST(MotionBlur, CommandLineTakesCountAndShutter)
{
    struct Case {
        std::vector<const char*> args;
        int exitCode;  // 0: parsed
        int subFrames;
        double shutter;
    } cases[] = {
        {{"--export", "a.mp4"}, 0, 0, 180.0},
        {{"--export", "a.mp4", "--motion-blur", "8"}, 0, 8, 180.0},
        {{"--export", "a.mp4", "--motion-blur", "2:90"}, 0, 2, 90.0},
        {{"--export", "a.mp4", "--motion-blur", "64:360"}, 0, 64, 360.0},
        {{"--export", "a.mp4", "--motion-blur", "1"}, 2, 0, 0.0},
        {{"--export", "a.mp4", "--motion-blur", "65"}, 2, 0, 0.0},
        {{"--export", "a.mp4", "--motion-blur", "8:0"}, 2, 0, 0.0},
        {{"--export", "a.mp4", "--motion-blur", "8:361"}, 2, 0, 0.0},
        {{"--export", "a.mp4", "--motion-blur", "8:"}, 2, 0, 0.0},
        {{"--export", "a.mp4", "--motion-blur", ":180"}, 2, 0, 0.0},
        {{"--export", "a.mp4", "--motion-blur", "eight"}, 2, 0, 0.0},
        {{"--motion-blur", "8"}, 2, 0, 0.0},  // an export option without an export
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("varneth")};
        for (const char* arg : c.args) argv.push_back(const_cast<char*>(arg));
        CommandLine line;
        const bool ok = line.Parse(static_cast<int>(argv.size()), argv.data());
        const std::string name = c.args.size() > 3 ? c.args[3] : c.args[0];
        EXPECT_EQ(ok, c.exitCode == 0) << name;
        EXPECT_EQ(line.exitCode, c.exitCode) << name;
        if (!ok) continue;
        EXPECT_EQ(line.blurSubFrames, c.subFrames) << name;
        EXPECT_DOUBLE_EQ(line.blurShutter, c.shutter) << name;
    }
}

// ---------------------------------------------------------------------------
// Frames drawn by the scene manager

// An object of one camera that clears to a colour (0xRRGGBB).
void WriteCameraObject(const std::string& path, uint32_t background)
{
    Object object("", nullptr);
    object.SetCapacity(Object::kCameras, 1);
    auto camera = std::make_unique<Camera>(1.0f, 100.0f, true);
    camera->hasBackground = 1;
    camera->background = background;
    ASSERT_EQ(object.AddCamera(std::move(camera)), 0);
    ObjectWriter writer;
    writer.WriteObject(object);
    ASSERT_TRUE(writer.Save(path.c_str()));
}

class MotionBlurFrameTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 64;
    static constexpr int kFps = 25;

    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        qgl.MatrixMode(GL_PROJECTION);
        qgl.LoadIdentity();
        for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
            if (qgl.ActiveTextureARB) qgl.ActiveTextureARB(unit);
            qgl.BindTexture(GL_TEXTURE_2D, 0);
            qgl.Disable(GL_TEXTURE_2D);
        }
        SetConfigDefaults(&gConfig);
        gConfig.fogEnabled = 0;
        gConfig.border = 0;
        gConfig.backgroundColor = 0xffffff;
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;
        ASSERT_TRUE(frame.Create(kWidth, kHeight)) << frame.Error();
        ASSERT_TRUE(accumulator.Start(kWidth, kHeight));
    }
    void TearDown() override
    {
        if (previousArchive || gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    // A manager of the scene script, started at demo time 0.
    std::unique_ptr<SceneManager> Play(const std::string& script)
    {
        test::WriteFile(dir.File("scene.ini"), script);
        auto manager = std::make_unique<SceneManager>(nullptr, nullptr, kWidth, kHeight, 8);
        EXPECT_TRUE(ApplySceneScript(manager.get(), "scene.ini")) << log.Dump();
        manager->Start();
        return manager;
    }
    // Frame k as the export without blur draws it.
    std::vector<uint8_t> Sharp(SceneManager* manager, int64_t k)
    {
        manager->FrameAt(Timeline::FrameTime(k, kFps));
        std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
        frame.ReadBGRA(bgra.data());
        return bgra;
    }
    std::vector<uint8_t> Blurred(SceneManager* manager, const MotionBlur& blur, int64_t k)
    {
        std::vector<uint8_t> bgra(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(DrawBlurredFrame(manager, &frame, &accumulator, blur, Timeline::FrameTime(k, kFps), kFps,
                                     bgra.data()));
        return bgra;
    }
    // The colour (0xRRGGBB) of a pixel, x from the left, y from the top.
    static uint32_t Colour(const std::vector<uint8_t>& bgra, int x, int y)
    {
        const uint8_t* p = &bgra[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4];
        return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    // Writes the pictures one above the other as a BMP into the folder
    // VARNETH_MOTION_BLUR_PICTURES names, to look at; nothing without it.
    void Keep(const char* name, const std::vector<std::vector<uint8_t>>& pictures)
    {
        const char* folder = getenv("VARNETH_MOTION_BLUR_PICTURES");
        if (!folder || !folder[0]) return;
        std::vector<uint8_t> all;
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) all.insert(all.end(), it->begin(), it->end());
        const std::string path = std::string(folder) + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        if (!file) return;
        const int height = kHeight * static_cast<int>(pictures.size());
        const uint32_t size = static_cast<uint32_t>(54 + all.size());
        uint8_t header[54] = {'B', 'M'};
        auto put = [&](int at, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(2, size, 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, kWidth, 4);
        put(22, static_cast<uint32_t>(height), 4);
        put(26, 1, 2);
        put(28, 32, 2);
        fwrite(header, 1, sizeof header, file);
        fwrite(all.data(), 1, all.size(), file);
        fclose(file);
    }

    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    OffscreenFrame frame;
    FrameAccumulator accumulator;
};

// How much of the dark square a pixel of the middle row shows, 0 to 1, in
// linear light between the background (the row's first pixel: white, or
// the byte below it where the clear colour lands) and the square's colour.
std::vector<double> Coverage(const std::vector<uint8_t>& bgra, int width, int height, int squareCode)
{
    std::vector<double> row(static_cast<size_t>(width));
    const size_t middle = static_cast<size_t>(height / 2) * width;
    const double background = Decode(bgra[middle * 4 + 2]);
    for (int x = 0; x < width; ++x) {
        const int code = bgra[(middle + static_cast<size_t>(x)) * 4 + 2];
        row[static_cast<size_t>(x)] = (background - Decode(code)) / (background - Decode(squareCode));
    }
    return row;
}

// The first and one past the last column the square touches.
std::pair<int, int> Extent(const std::vector<double>& coverage)
{
    int first = -1, end = -1;
    for (size_t x = 0; x < coverage.size(); ++x) {
        if (coverage[x] < 0.02) continue;
        if (first < 0) first = static_cast<int>(x);
        end = static_cast<int>(x) + 1;
    }
    return {first, end};
}

TEST_F(MotionBlurFrameTest, MovingSquareLeavesAStreakOfSpeedTimesShutter)
{
    test::WriteFile(dir.File("square.fob"), test::SquareObjectFile(0.3f));
    // The square slides across at a constant speed (engine units per
    // animation frame, 25 of them a second; engine x runs right to left on
    // the screen): a straight line through two keys whose tangents are its
    // slope, extended the same way.
    auto manager = Play("AddObject(0, \"square.fob\", 0.0)\n");
    Object& object = *manager->GetObject(0);
    object.SetCapacity(Object::kCurves, 1);
    const float slope = -3.0f;
    const float angle = std::atan(slope) * 57.29578f;
    auto curve = std::make_unique<AnimCurve>(2, 0u, Linear, Linear);
    curve->AddKey(0.0f, 11.0f, angle, angle);
    curve->AddKey(25.0f, 11.0f + 25.0f * slope, angle, angle);
    curve->Finalize();
    TransformNode& node = *object.nodes[0];
    node.curves[TransformNode::kTranslateX] = object.AddCurve(std::move(curve));
    ASSERT_GE(node.curves[TransformNode::kTranslateX], 0);
    node.animated = 1;

    // Sharp frames 2 and 6 give the square's width and its speed on screen
    // (each edge lands on whole pixels, so the width may differ by one).
    const std::vector<uint8_t> sharp2 = Sharp(manager.get(), 2), sharp6 = Sharp(manager.get(), 6);
    const int squareCode = static_cast<int>(Colour(sharp2, Extent(Coverage(sharp2, kWidth, kHeight, 0)).first,
                                                   kHeight / 2) >> 16);
    ASSERT_LT(squareCode, 100) << "the square is dark on white";
    const auto [left2, end2] = Extent(Coverage(sharp2, kWidth, kHeight, squareCode));
    const auto [left6, end6] = Extent(Coverage(sharp6, kWidth, kHeight, squareCode));
    ASSERT_GT(left2, 0);
    ASSERT_LT(end6, kWidth);
    const double width = 0.5 * (end2 - left2 + end6 - left6);
    const double pixelsPerMs = static_cast<double>(left6 - left2) / (4000.0 / kFps);
    ASSERT_GT(pixelsPerMs, 0.5) << "a streak long enough to measure";

    struct Case {
        int subFrames;
        double shutter;
    } cases[] = {{8, 180.0}, {16, 360.0}, {4, 90.0}};
    std::vector<std::vector<uint8_t>> pictures = {sharp2};
    int64_t k = 3;
    for (const Case& c : cases) {
        MotionBlur blur;
        blur.subFrames = c.subFrames;
        blur.shutterDegrees = c.shutter;
        const std::vector<uint8_t> blurred = Blurred(manager.get(), blur, k);
        pictures.push_back(blurred);
        const std::vector<double> coverage = Coverage(blurred, kWidth, kHeight, squareCode);
        const auto [left, end] = Extent(coverage);
        // The streak runs from where the square is as the shutter opens
        // (half a sub-frame in) for the shutter time; its sub-frames sit
        // one sub-frame's move apart, the last half a move before the
        // shutter closes, so the square's width plus (S - 1) / S of speed x
        // shutter time is covered, to the pixel either edge lands on.
        const double shutterMs = c.shutter / 360.0 * 1000.0 / kFps;
        const double move = pixelsPerMs * shutterMs;
        const double startMs = 1000.0 * static_cast<double>(k) / kFps + shutterMs / (2.0 * c.subFrames);
        EXPECT_NEAR(left, left2 + pixelsPerMs * (startMs - 2000.0 / kFps), 1.5) << c.subFrames;
        EXPECT_NEAR(end - left - width, move * (c.subFrames - 1) / c.subFrames, 1.5)
            << c.subFrames << " sub-frames at " << c.shutter << " degrees";
        // Light is conserved: along the streak there is as much square as
        // the sharp square has, to the pixel its edges round to; a byte
        // average would give about twice that.
        double total = 0.0;
        for (double v : coverage) total += v;
        EXPECT_NEAR(total, width, 1.0) << c.subFrames;
        ++k;
    }
    Keep("motion_blur_streak.bmp", pictures);
}

TEST_F(MotionBlurFrameTest, StillSceneIsByteForByteTheSharpFrame)
{
    // With the trail off and on: the trail fills over the first frames the
    // same way with blur as without.
    test::WriteFile(dir.File("square.fob"), test::SquareObjectFile(0.5f));
    for (float trail : {0.0f, 0.5f}) {
        auto sharpRun = Play("AddObject(0, \"square.fob\", 0.0)\n");
        auto blurRun = Play("AddObject(0, \"square.fob\", 0.0)\n");
        sharpRun->SpectatorCamera()->channels[Camera::kEffect0] = trail;
        blurRun->SpectatorCamera()->channels[Camera::kEffect0] = trail;
        MotionBlur blur;
        blur.subFrames = 8;
        for (int64_t k = 0; k < 4; ++k) {
            const std::vector<uint8_t> sharp = Sharp(sharpRun.get(), k);
            const std::vector<uint8_t> blurred = Blurred(blurRun.get(), blur, k);
            EXPECT_LT(Colour(sharp, kWidth / 2, kHeight / 2) >> 16, 100u) << "the square is in the picture";
            EXPECT_TRUE(blurred == sharp) << "trail " << trail << ", frame " << k;
        }
    }
}

TEST_F(MotionBlurFrameTest, CutInsideTheShutterBlendsTheScenesByTheirTime)
{
    const uint32_t colours[2] = {0x2020a0, 0xe0e020};
    WriteCameraObject(dir.File("a.fob"), colours[0]);
    WriteCameraObject(dir.File("b.fob"), colours[1]);
    // Frame 10 at 25 frames a second opens at 400 ms; half open, its four
    // sub-frames are at 402.5, 407.5, 412.5 and 417.5 ms: the cut at 405 ms
    // leaves the first scene one of them and the second three.
    auto manager = Play("AddObject(0, \"a.fob\", 0.0)\nAddObject(1, \"b.fob\", 0.0)\n"
                        "AddSceneSwitch(1, 0.405, 0.0, 0.0)\n");
    MotionBlur blur;
    blur.subFrames = 4;
    const std::vector<uint8_t> before = Blurred(manager.get(), blur, 9);
    const std::vector<uint8_t> across = Blurred(manager.get(), blur, 10);
    const std::vector<uint8_t> after = Blurred(manager.get(), blur, 11);
    Keep("motion_blur_cut.bmp", {before, across, after});
    // The clear colour may land a step off its bytes in the frame buffer:
    // the blend is of what each scene draws.
    const uint32_t first = Colour(before, kWidth / 2, kHeight / 2), second = Colour(after, kWidth / 2, kHeight / 2);
    const uint32_t blend = Colour(across, kWidth / 2, kHeight / 2);
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>(first >> shift & 255), b = static_cast<int>(second >> shift & 255);
        EXPECT_NEAR(a, static_cast<int>(colours[0] >> shift & 255), 1);
        EXPECT_NEAR(b, static_cast<int>(colours[1] >> shift & 255), 1);
        const int want = Encode(0.25 * Decode(a) + 0.75 * Decode(b));
        EXPECT_NEAR(static_cast<int>(blend >> shift & 255), want, 1) << "channel at bit " << shift;
    }
    // The whole picture is the blend, edge to edge.
    EXPECT_EQ(Colour(across, 0, 0), blend);
    EXPECT_EQ(Colour(across, kWidth - 1, kHeight - 1), blend);
}

TEST_F(MotionBlurFrameTest, TrailFadesByTheSameAmountEachFrame)
{
    // The trail's memory of a white scene fades on black after a cut at
    // 430 ms, between two frames' shutters: per frame by the camera's trail
    // amount, with the sub-frames as without them. (Were each sub-frame fed
    // back at that amount, the first frame after the cut would keep the
    // amount to the power of up to 8, next to nothing.)
    WriteCameraObject(dir.File("white.fob"), 0xffffff);
    WriteCameraObject(dir.File("black.fob"), 0x000000);
    const std::string script = "AddObject(0, \"white.fob\", 0.0)\nAddObject(1, \"black.fob\", 0.0)\n"
                               "AddSceneSwitch(1, 0.43, 0.0, 0.0)\n";
    const float amount = 0.6f;
    struct Run {
        int subFrames;
        std::vector<int> levels;  // frames 10 to 14, the middle pixel's red
        std::vector<std::vector<uint8_t>> pictures;
    } runs[] = {{1, {}, {}}, {8, {}, {}}};
    for (Run& run : runs) {
        auto manager = Play(script);
        for (int i = 0; i < 2; ++i) manager->GetObject(i)->cameras[0]->channels[Camera::kEffect0] = amount;
        MotionBlur blur;
        blur.subFrames = run.subFrames;
        // From the first frame, so that the white has filled the trail.
        for (int64_t k = 0; k < 15; ++k) {
            const std::vector<uint8_t> picture = blur.On() ? Blurred(manager.get(), blur, k) : Sharp(manager.get(), k);
            if (k < 10) continue;
            run.levels.push_back(static_cast<int>(Colour(picture, kWidth / 2, kHeight / 2) >> 16));
            run.pictures.push_back(picture);
        }
    }
    Keep("motion_blur_trail.bmp", {runs[0].pictures[0], runs[0].pictures[1], runs[0].pictures[2],
                                   runs[1].pictures[0], runs[1].pictures[1], runs[1].pictures[2]});
    EXPECT_EQ(runs[1].levels, runs[0].levels);
    const std::vector<int>& levels = runs[1].levels;
    EXPECT_GT(levels[0], 245) << "white before the cut";
    for (size_t i = 1; i < levels.size(); ++i) {
        const double kept = static_cast<double>(levels[i]) / levels[i - 1];
        EXPECT_NEAR(kept, amount, 0.03) << "frame " << 10 + i;
    }
}

TEST_F(MotionBlurFrameTest, SparksFlyOnThroughTheSubFrames)
{
    // An emitter sweeping sideways through the height band at 25 units a
    // second, 2 units ahead of the camera: sparks emitted by the clock's
    // time, whichever steps it takes, smeared along their flight with blur.
    std::vector<uint8_t> white(16 * 16 * 4, 0xff);
    fs::create_directories("data/textures/particles");
    ASSERT_TRUE(WriteBMP("data/textures/particles/spark6.bmp", white.data(), 16, 16, true));
    auto source = LoadObject("", "", "", nullptr);
    source->SetCapacity(Object::kNodes, 1);
    auto node = std::make_unique<TransformNode>();
    snprintf(node->name, sizeof(node->name), "%s", "emitter_particlespark1");
    node->translate[1] = -0.7f;
    node->translate[2] = 2.0f;
    source->AddNode(std::move(node));
    ObjectWriter writer;
    writer.WriteObject(*source);
    ASSERT_TRUE(writer.Save("sparks.fob"));
    gConfig.backgroundColor = 0x000000;

    struct Run {
        int subFrames;
        int alive = 0;
        int lit = 0;
        std::vector<uint8_t> picture;
    } runs[] = {{1, 0, 0, {}}, {8, 0, 0, {}}};
    for (Run& run : runs) {
        auto manager = Play("AddObject(0, \"sparks.fob\", 0.0)\n");
        Object& object = *manager->GetObject(0);
        ASSERT_EQ(manager->Particles(0).size(), 1u);
        object.SetCapacity(Object::kCurves, 1);
        auto curve = std::make_unique<AnimCurve>(2, 0u, Cycle, Cycle);
        curve->AddKey(0.0f, -1.5f, 45.0f, 45.0f);  // a unit an animation frame, to and fro
        curve->AddKey(3.0f, 1.5f, 45.0f, 45.0f);
        curve->Finalize();
        object.nodes[0]->curves[TransformNode::kTranslateX] = object.AddCurve(std::move(curve));
        object.nodes[0]->animated = 1;
        MotionBlur blur;
        blur.subFrames = run.subFrames;
        blur.shutterDegrees = 360.0;
        for (int64_t k = 0; k < 20; ++k)
            run.picture = blur.On() ? Blurred(manager.get(), blur, k) : Sharp(manager.get(), k);
        run.alive = manager->Particles(0)[0]->AliveCount();
        for (size_t i = 0; i < run.picture.size(); i += 4) run.lit += run.picture[i] > 4 ? 1 : 0;
    }
    Keep("motion_blur_sparks.bmp", {runs[0].picture, runs[1].picture});
    EXPECT_GT(runs[0].alive, 10);
    // As many sparks fly (the sub-frames end nearer the next frame, a few
    // more may have started), and they are drawn.
    EXPECT_NEAR(runs[1].alive, runs[0].alive, 0.25 * runs[0].alive);
    EXPECT_GT(runs[0].lit, 0);
    EXPECT_GT(runs[1].lit, 0);
}

// ---------------------------------------------------------------------------
// The player end to end

TEST(MotionBlurExport, StillFramesAreTheSharpExportsAndTheCutFrameBlends)
{
    // Two still scenes with a cut at 405 ms: at 25 frames a second only
    // frame 10 (400 to 420 ms with the shutter half open) sees both.
    test::PlayerEnv env;
    const std::string dir = env.work;
    fs::create_directories(dir + "/data/scripts");
    fs::create_directories(dir + "/data/objects");
    test::WriteFile(dir + "/data/scripts/engine.ini",
                    "SetScreenMode(false, 64, 48, 32, 24, 8, false, false)\r\n"
                    "SetFogging(true, false, $000000, $000000, 1.0)\r\n");
    WriteCameraObject(dir + "/data/objects/a.fob", 0x2020a0);
    WriteCameraObject(dir + "/data/objects/b.fob", 0xe0e020);
    test::WriteFile(dir + "/data/scripts/scene.ini",
                    "SetObjectPath(\"data/objects/\")\r\nAddObject(0, \"a.fob\", 0.0)\r\n"
                    "AddObject(1, \"b.fob\", 0.0)\r\nAddSceneSwitch(1, 0.405, 0.0, 0.0)\r\nSetEnd(0.6)\r\n");
    const std::vector<std::string> common = {"--fps", "25", "--crf", "0"};
    std::vector<std::string> sharpArgs = {"--export", "sharp.mkv"}, blurArgs = {"--export", "blur.mkv",
                                                                                  "--motion-blur", "4"};
    sharpArgs.insert(sharpArgs.end(), common.begin(), common.end());
    blurArgs.insert(blurArgs.end(), common.begin(), common.end());
    ASSERT_EQ(test::RunPlayer(env, dir, sharpArgs), 0) << test::ReadFileText(dir + "/stderr.txt");
    ASSERT_EQ(test::RunPlayer(env, dir, blurArgs), 0) << test::ReadFileText(dir + "/stderr.txt");
    const auto sharp = test::DecodeVideoPlanes(dir + "/sharp.mkv");
    const auto blurred = test::DecodeVideoPlanes(dir + "/blur.mkv");
    ASSERT_EQ(sharp.size(), 15u);
    ASSERT_EQ(blurred.size(), sharp.size());
    for (size_t k = 0; k < sharp.size(); ++k) {
        if (k == 10) continue;
        EXPECT_TRUE(blurred[k] == sharp[k]) << "frame " << k;
    }
    // Frame 10 is neither scene: sharp it is still the first.
    EXPECT_TRUE(sharp[10] == sharp[9]);
    EXPECT_FALSE(blurred[10] == sharp[10]);
    EXPECT_FALSE(blurred[10] == sharp[9]);
    const uint8_t y9 = sharp[9][0], y10 = blurred[10][0], y11 = sharp[11][0];
    EXPECT_TRUE((y9 < y10 && y10 < y11) || (y11 < y10 && y10 < y9)) << int{y9} << " " << int{y10} << " " << int{y11};
}

} // namespace
} // namespace varneth
