// Scene manager subsystem: debug console, font layout, heads-up display,
// scene scripts, scene switching and the frame.
#include "scene/object_setup.h"
#include "config/engine_config.h"
#include "scene/scene_script.h"
#include "render/hud.h"
#include "mesh/mesh_preparation.h"
#include "anim/object_evaluation.h"
#include "math/bounding_box.h"
#include "object/camera.h"
#include "object/edge.h"
#include "object/geometrie.h"
#include "object/light.h"
#include "object/material.h"
#include "object/transform_node.h"
#include "object/triangle.h"
#include "object/object.h"
#include "object/object_writer.h"
#include "platform/keyboard_mouse.h"
#include "platform/music.h"
#include "render/font.h"
#include "image/bmp_writer.h"
#include "render/font_file_writer.h"
#include "render/render_state.h"
#include "scene/debug_console.h"
#include "scene/scene_manager.h"
#include "scene/scene_content.h"
#include "scene/scene_reloader.h"
#include "scene/scene_renderer.h"
#include "scene/playback_input.h"
#include "scene/scene_switch.h"
#include "scene/timeline.h"
#include "platform/virtual_keys.h"
#include "scene/viewer_defaults.h"
#include "platform/gl_api.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "support/allocation_counter.h"
#include "support/gl_test_context.h"
#include "support/input_events.h"
#include "support/square_object.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <string>
#include <vector>

namespace varneth {
namespace {

// ---------------------------------------------------------------- console

// Virtual-key codes for a typed text: letters as capitals, "." as the
// period key, "\n" as Enter, "\t" as Tab, "<" backspace, ">" delete,
// "^" up, "_" down, "[" left, "]" right, "{" home, "}" end.
std::vector<int32_t> Keys(const std::string& text)
{
    std::vector<int32_t> codes;
    for (char c : text) {
        switch (c) {
        case '.': codes.push_back(190); break;
        case '\n': codes.push_back(13); break;
        case '\t': codes.push_back(9); break;
        case '<': codes.push_back(8); break;
        case '>': codes.push_back(46); break;
        case '^': codes.push_back(38); break;
        case '_': codes.push_back(40); break;
        case '[': codes.push_back(37); break;
        case ']': codes.push_back(39); break;
        case '{': codes.push_back(36); break;
        case '}': codes.push_back(35); break;
        default: codes.push_back(c >= 'a' && c <= 'z' ? c - 32 : c); break;
        }
    }
    return codes;
}

void Type(DebugConsole& console, const std::string& text)
{
    std::vector<int32_t> codes = Keys(text);
    console.HandleKeyCodes(codes.data(), static_cast<int>(codes.size()));
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { SetConfigDefaults(&gConfig); }
    void TearDown() override { SetConfigDefaults(&gConfig); }
    DebugConsole console{nullptr, nullptr, 16};
};

TEST_F(ConsoleTest, TabCompletesToCapitalNameAndEnterFlipsToggle)
{
    ASSERT_EQ(gConfig.shadows, 1);
    Type(console, "sh\t");
    EXPECT_STREQ(console.Line(0), "SHADOWS");
    EXPECT_EQ(console.Cursor(), 7);
    Type(console, "\n");
    EXPECT_EQ(gConfig.shadows, 0);
    Type(console, "SHADOWS\n");
    EXPECT_EQ(gConfig.shadows, 1);
}

TEST_F(ConsoleTest, TabLeavesEmptyAndUnmatchedLinesAlone)
{
    Type(console, "\t");
    EXPECT_STREQ(console.Line(0), "");
    Type(console, "QQ\t");
    EXPECT_STREQ(console.Line(0), "QQ");
    // The whole typed text must be a prefix of the name.
    Type(console, "<<NEARPLANEX\t");
    EXPECT_STREQ(console.Line(0), "NEARPLANEX");
}

TEST_F(ConsoleTest, LinesSetTheirVariables)
{
    struct Case {
        const char* line;
        float EngineConfig::*floatField;
        int32_t EngineConfig::*intField;
        double expected;
    };
    const Case cases[] = {
        {"NEARPLANE 0.5", &EngineConfig::nearplane, nullptr, 0.5},
        {"FARPLANE X", &EngineConfig::farplane, nullptr, 0.0},
        {"OPENANGLE 45", &EngineConfig::openangle, nullptr, 45.0},
        {"ANIMSPEED 12.5E1", &EngineConfig::animspeed, nullptr, 125.0},
        {"PNTESSELATION 2", nullptr, &EngineConfig::pntesselation, 2},
        {"PNTESSELATION 2.7", nullptr, &EngineConfig::pntesselation, 2},
        {"PNTESSELATION ABC", nullptr, &EngineConfig::pntesselation, 0},
        {"NODESX", nullptr, &EngineConfig::nodes, 1},  // matches "nodes": a toggle
        {"BORDER 0", nullptr, &EngineConfig::border, 0},  // toggles ignore the value
        {"gravity 1.5", &EngineConfig::gravity, nullptr, 1.5},
    };
    for (const Case& c : cases) {
        SetConfigDefaults(&gConfig);
        DebugConsole fresh(nullptr, nullptr, 16);
        Type(fresh, std::string(c.line) + "\n");
        if (c.floatField)
            EXPECT_FLOAT_EQ(gConfig.*c.floatField, static_cast<float>(c.expected)) << c.line;
        else
            EXPECT_EQ(gConfig.*c.intField, static_cast<int32_t>(c.expected)) << c.line;
    }
}

TEST_F(ConsoleTest, UnknownLineStaysInScrollBackAndChangesNothing)
{
    EngineConfig before = gConfig;
    Type(console, "HELLO WORLD\n");
    EXPECT_EQ(memcmp(&before, &gConfig, sizeof(EngineConfig)), 0);
    EXPECT_STREQ(console.Line(0), "HELLO WORLD");
    EXPECT_EQ(console.CurrentLine(), 1);
}

TEST_F(ConsoleTest, NameWithoutValueLeavesFieldUnchanged)
{
    Type(console, "NEARPLANE\n");
    EXPECT_FLOAT_EQ(gConfig.nearplane, 0.1f);
}

TEST_F(ConsoleTest, PeriodInsertsAndOnlyDeleteRemovesAtCursor)
{
    Type(console, "AB[.");
    EXPECT_STREQ(console.Line(0), "A.B");
    EXPECT_EQ(console.Cursor(), 2);
    Type(console, ">");
    EXPECT_STREQ(console.Line(0), "A.");
    Type(console, "{>");
    EXPECT_STREQ(console.Line(0), ".");
    Type(console, "}<");
    EXPECT_STREQ(console.Line(0), "");
    Type(console, "<>[");  // nothing to remove, cursor stays at 0
    EXPECT_EQ(console.Cursor(), 0);
    Type(console, "XY]]]");
    EXPECT_EQ(console.Cursor(), 2);  // not beyond the end of the text
}

TEST_F(ConsoleTest, FullLineKeepsItsTerminator)
{
    Type(console, std::string(300, 'A'));
    EXPECT_EQ(strlen(console.Line(0)), static_cast<size_t>(DebugConsole::kLineSize - 1));
    EXPECT_EQ(console.Cursor(), DebugConsole::kLineSize - 1);
    // Inserting into a full line drops its last character, never the terminator.
    Type(console, "{B");
    EXPECT_EQ(strlen(console.Line(0)), static_cast<size_t>(DebugConsole::kLineSize - 1));
    EXPECT_EQ(console.Line(0)[0], 'B');
    EXPECT_EQ(console.Line(1)[0], 0);
}

TEST_F(ConsoleTest, SixteenLinesScrollTheOldestOut)
{
    for (int i = 0; i < 17; ++i) Type(console, "LINE " + std::to_string(i) + "\n");
    EXPECT_EQ(console.CurrentLine(), 15);
    EXPECT_STREQ(console.Line(0), "LINE 2");
    EXPECT_STREQ(console.Line(14), "LINE 16");
    EXPECT_STREQ(console.Line(15), "");
    EXPECT_STREQ(console.Line(16), "");
    EXPECT_EQ(console.HistoryPosition(), 15);
}

TEST_F(ConsoleTest, HistoryWalksUpAndDown)
{
    Type(console, "^");  // first line: nothing above it
    EXPECT_STREQ(console.Line(0), "");
    EXPECT_EQ(console.HistoryPosition(), 0);
    Type(console, "NEARPLANE 0.5\nFARPLANE 20\n");
    Type(console, "^");
    EXPECT_STREQ(console.Line(2), "FARPLANE 20");
    EXPECT_EQ(console.Cursor(), 11);
    Type(console, "^");
    EXPECT_STREQ(console.Line(2), "NEARPLANE 0.5");
    Type(console, "_");
    EXPECT_STREQ(console.Line(2), "FARPLANE 20");
    Type(console, "__");  // past the newest line: the empty line behind it
    EXPECT_STREQ(console.Line(2), "");
    EXPECT_EQ(console.Cursor(), 0);
}

TEST_F(ConsoleTest, HistoryDownOnLastVisibleLineReadsTheEmptySpare)
{
    for (int i = 0; i < 20; ++i) Type(console, "STATS\n");
    Type(console, "ABC^");
    EXPECT_STREQ(console.Line(15), "STATS");
    Type(console, "__");
    EXPECT_STREQ(console.Line(15), "");
    Type(console, "_");
    EXPECT_STREQ(console.Line(15), "");
    EXPECT_STREQ(console.Line(16), "");
}

// ---------------------------------------------------------------- font layout

// A font for a 64 x 64 reference screen: every glyph a 4 x 8 pixel cell, so
// a glyph is 1/16 of the screen wide and 1/8 high, and the line height is
// 0.8 x the widest glyph = 0.05 (the packed image is square).
std::vector<uint8_t> FontFileBytes(uint8_t coverage = 255)
{
    FontFileWriter writer;
    std::vector<uint8_t> cell(4 * 8);
    for (size_t i = 0; i < cell.size(); ++i) cell[i] = coverage ? coverage : static_cast<uint8_t>(i * 8);
    for (int c = 0; c < 256; ++c) writer.AddGlyph(c, 4, 8, 0, cell.data(), 4);
    EXPECT_TRUE(writer.Pack());
    return writer.FileBytes();
}

void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

class FontLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint8_t> bytes = FontFileBytes(0);
        ASSERT_TRUE(font.LoadFromBytes(bytes.data(), bytes.size()));
        ASSERT_EQ(font.TextureWidth(), font.TextureHeight());
    }
    int Layout(const char* text, const TextBox& box, TextAlign align = TextAlign::Left)
    {
        return font.LayoutText(text, 0.0f, 0.0f, 1.0f, box, align, quads, Font::kMaxQuads);
    }
    Font font{nullptr, "", 64, 64};
    TextQuad quads[Font::kMaxQuads];
    const TextBox wide{0.0f, 100.0f, 100.0f, 0.0f};
};

TEST_F(FontLayoutTest, LoadsGlyphsInTextureUnitsAndCoverageAsAlpha)
{
    EXPECT_FLOAT_EQ(font.GlyphWidth('A'), 0.0625f);
    EXPECT_FLOAT_EQ(font.GlyphHeight('A'), 0.125f);
    EXPECT_FLOAT_EQ(font.LineHeight(), 0.05f);
    const FontGlyph& a = font.Glyph('A');
    EXPECT_FLOAT_EQ((a.s1 - a.s0) * static_cast<float>(font.TextureWidth()), 4.0f);
    const size_t width = static_cast<size_t>(font.TextureWidth());
    ASSERT_EQ(font.Image().size(), width * static_cast<size_t>(font.TextureHeight()) * 4u);
    // Row 1 of the glyph's cell: white, alpha = the coverage written (8 x index).
    const size_t x = static_cast<size_t>(a.s0 * static_cast<float>(width) + 0.5f) + 2;
    const size_t y = static_cast<size_t>(a.t0 * static_cast<float>(font.TextureHeight()) + 0.5f) + 1;
    const uint8_t* pixel = &font.Image()[(y * width + x) * 4];
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[3], (4 + 2) * 8);
}

TEST_F(FontLayoutTest, BrokenOrOversizedFilesLeaveTheFontEmpty)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> good = FontFileBytes();
    std::vector<uint8_t> truncatedGlyphs = good;
    truncatedGlyphs.resize(8 + 100);
    std::vector<uint8_t> shortCoverage = good;
    shortCoverage.resize(shortCoverage.size() - 1);
    std::vector<uint8_t> zeroWidth = good;
    PatchU32(zeroWidth, 0, 0);
    std::vector<uint8_t> tooWide = good;
    PatchU32(tooWide, 0, 5000);
    PatchU32(tooWide, 4, 1);
    const Case cases[] = {
        {"empty", {}},
        {"glyph table cut short", truncatedGlyphs},
        {"coverage cut short", shortCoverage},
        {"zero width", zeroWidth},
        {"wider than any texture", tooWide},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        Font broken(nullptr, "broken.fnt", 64, 64);
        EXPECT_FALSE(broken.LoadFromBytes(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(broken.IsLoaded()) << c.what;
        EXPECT_EQ(log.ErrorCount(), 1) << c.what;
        EXPECT_EQ(broken.LayoutText("AB", 0, 0, 1, wide, TextAlign::Left, quads, Font::kMaxQuads), 0) << c.what;
    }
}

TEST_F(FontLayoutTest, LineFeedStartsANewLineAndIsNotDrawn)
{
    ASSERT_EQ(Layout("AB\nC", wide), 3);
    EXPECT_FLOAT_EQ(quads[2].x0, 0.0f);
    EXPECT_FLOAT_EQ(quads[2].y0, 0.05f);
    float width = 0, height = 0;
    font.MeasureText("AB\nC", 1.0f, wide, &width, &height);
    EXPECT_FLOAT_EQ(width, 0.125f);
    EXPECT_FLOAT_EQ(height, 0.1f);
}

TEST_F(FontLayoutTest, WrapsAtTheLastSpaceAndKeepsLongWordsWhole)
{
    const TextBox narrow{0.0f, 0.2f, 1.0f, 0.0f};  // 3.2 glyphs wide
    float width = 0, height = 0;
    // "AB CD EF": lines "AB", " CD", " EF"; the space begins the next line.
    font.MeasureText("AB CD EF", 1.0f, narrow, &width, &height);
    EXPECT_FLOAT_EQ(height, 0.15f);
    EXPECT_FLOAT_EQ(width, 0.1875f);
    // A word wider than the box stays on its own line.
    font.MeasureText("ABCDEFGH IJ", 1.0f, narrow, &width, &height);
    EXPECT_FLOAT_EQ(height, 0.1f);
    EXPECT_FLOAT_EQ(width, 0.5f);
    font.MeasureText("ABCDEFGHIJ", 1.0f, narrow, &width, &height);
    EXPECT_FLOAT_EQ(height, 0.05f);
    // Only the text decides the lines; nothing is lost at any box width.
    const TextBox nothing{0.0f, 0.0f, 1.0f, 0.0f};
    font.MeasureText(" A B C", 1.0f, nothing, &width, &height);
    EXPECT_FLOAT_EQ(height, 0.15f);
}

TEST_F(FontLayoutTest, AlignmentIsRelativeToTheWidestLine)
{
    struct Case {
        TextAlign align;
        float secondLineX;
    };
    const Case cases[] = {{TextAlign::Left, 0.0f}, {TextAlign::Centre, 0.0625f}, {TextAlign::Right, 0.125f}};
    for (const Case& c : cases) {
        ASSERT_EQ(Layout("ABCD\nEF", wide, c.align), 6);
        EXPECT_FLOAT_EQ(quads[0].x0, 0.0f);
        EXPECT_FLOAT_EQ(quads[4].x0, c.secondLineX);
    }
}

TEST_F(FontLayoutTest, AtMostTwoHundredFiftySixQuads)
{
    std::string text(300, 'A');
    EXPECT_EQ(Layout(text.c_str(), wide), Font::kMaxQuads);
    // A smaller buffer is never overrun either.
    EXPECT_EQ(font.LayoutText(text.c_str(), 0, 0, 1, wide, TextAlign::Left, quads, 7), 7);
}

TEST_F(FontLayoutTest, CharactersOutsideTheBoxProduceNoQuad)
{
    const TextBox box{0.0f, 0.2f, 1.0f, 0.0f};
    // One word, so one line running out of the box on the right.
    ASSERT_EQ(Layout("ABCDEFGH", box), 4);
    // The fourth glyph is cut at the box edge with its texture coordinate:
    // 0.0125 of its 0.0625 width are left.
    const FontGlyph& d = font.Glyph('D');
    EXPECT_FLOAT_EQ(quads[3].x1, 0.2f);
    EXPECT_NEAR(quads[3].s1, d.s0 + 0.2f * (d.s1 - d.s0), 1e-6f);
    // A box below the text drops everything; one above cuts the glyph top.
    const TextBox below{0.0f, 1.0f, 1.0f, 0.5f};
    EXPECT_EQ(Layout("ABC", below), 0);
    const TextBox cutTop{0.0f, 1.0f, 1.0f, 0.1f};
    ASSERT_EQ(Layout("A", cutTop), 1);
    const FontGlyph& a = font.Glyph('A');
    EXPECT_FLOAT_EQ(quads[0].y0, 0.1f);
    EXPECT_NEAR(quads[0].t0, a.t0 + 0.8f * (a.t1 - a.t0), 1e-6f);
}

TEST_F(FontLayoutTest, SpacingAddsToEveryAdvance)
{
    // spacing 5: 4 extra pixels of the 64-pixel reference width per glyph.
    ASSERT_EQ(font.LayoutText("AB", 0, 0, 5.0f, wide, TextAlign::Left, quads, Font::kMaxQuads), 2);
    EXPECT_FLOAT_EQ(quads[1].x0, 0.125f);
}

// ---------------------------------------------------------------- heads-up display

TEST(HudTest, FrameRatioGivesTheLetterboxBar)
{
    Hud hud(nullptr, 1024, 600, 3);
    hud.SetFrameRatio(2.3f);
    EXPECT_NEAR(hud.BarHeight(), 0.2101449f, 1e-6f);
    hud.SetFrameRatio(7.0f / 6.0f);
    EXPECT_LT(hud.BarHeight(), 0.0f);
    EXPECT_EQ(hud.GrabWidth(), 1024);
    EXPECT_EQ(hud.GrabHeight(), 1024);
    EXPECT_EQ(Hud::VeilAlpha(1.0f), 0);
    EXPECT_EQ(Hud::VeilAlpha(0.5f), 127);
    EXPECT_EQ(Hud::VeilAlpha(0.0f), 255);
}

// ---------------------------------------------------------------- scene switching

// Switches at 10 s to scene 1 and at 20 s to scene 2, fading 1 s each way.
const SceneSwitch kTwoSwitches[] = {{1, 10000.0f, 1.0f, 1.0f}, {2, 20000.0f, 1.0f, 1.0f}};

TEST(SceneSwitchTest, FadeIsHalfwayHalfASecondFromASwitchAndZeroAtIt)
{
    struct Case {
        double t;
        float fade;
    };
    const Case cases[] = {{9500.0, 0.5f}, {10000.0, 0.0f}, {10500.0, 0.5f}, {5000.0, 1.0f}, {19000.0, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(FadeOfRatio(FadeRatioAtTime(kTwoSwitches, 2, c.t, 25.0f)), c.fade, 1e-4f) << c.t;
}

TEST(SceneSwitchTest, SceneAndSceneTimeFollowFromTheDemoTimeAlone)
{
    struct Case {
        const char* what;
        double t;
        int32_t scene;
        double sceneTime;
    };
    const Case cases[] = {
        {"before every switch", 9999.0, 0, 9999.0},
        {"on 10 s exactly", 10000.0, 1, 0.0},
        {"past 10 s", 10010.0, 1, 10.0},
        {"just before 20 s (a rewind lands here)", 19900.0, 1, 9900.0},
        {"on 20 s", 20000.0, 2, 0.0},
    };
    for (const Case& c : cases) {
        const ScenePlace place = SceneAtTime(kTwoSwitches, 2, c.t, 25.0f);
        EXPECT_EQ(place.scene, c.scene) << c.what;
        EXPECT_DOUBLE_EQ(place.sceneTime, c.sceneTime) << c.what;
    }
    // Out of time order and at the same time: the latest time reached wins,
    // of equal times the first in the table.
    const SceneSwitch unordered[] = {{3, 5000.0f, 0, 0}, {1, 1000.0f, 0, 0}, {4, 5000.0f, 0, 0}};
    EXPECT_EQ(SceneAtTime(unordered, 3, 2000.0, 25.0f).scene, 1);
    EXPECT_EQ(SceneAtTime(unordered, 3, 6000.0, 25.0f).scene, 3);
}

TEST(SceneSwitchTest, AnimationSpeedScalesTheDemoClock)
{
    // At 50 frames per second the clock runs twice as fast towards the switch.
    const ScenePlace place = SceneAtTime(kTwoSwitches, 2, 5010.0, 50.0f);
    EXPECT_EQ(place.scene, 1);
    EXPECT_DOUBLE_EQ(place.sceneTime, 10.0);
}

// ---------------------------------------------------------------- timeline

// Exports at the common rates: frame k shows k / N seconds exactly, the cut
// at T is first seen at frame ceil(T x N), and no two frames show the same
// moment of the same scene.
TEST(TimelineTest, CutsLandOnTheirFrameAtEveryExportRate)
{
    const float cuts[] = {2.0f, 3.0f, 16.0f};
    const int rates[] = {24, 25, 30, 50, 60};
    for (int fps : rates) {
        Timeline timeline;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(timeline.AddSwitch(i + 1, cuts[i], 0.0f, 0.0f));
        timeline.SetHighestScene(3);
        int firstFrame[4] = {-1, -1, -1, -1};
        int previousScene = -1;
        double previousSceneTime = -1.0;
        const int frames = 17 * fps;
        for (int k = 0; k < frames; ++k) {
            timeline.AdvanceTo(Timeline::FrameTime(k, fps));
            ASSERT_EQ(timeline.DemoTime(), static_cast<double>(k) * 1000.0 / fps) << fps << " fps, frame " << k;
            const int scene = timeline.CurrentScene();
            if (scene != previousScene) {
                ASSERT_EQ(firstFrame[scene], -1) << "scene " << scene << " shown twice at " << fps << " fps";
                firstFrame[scene] = k;
            } else {
                ASSERT_GT(timeline.SceneTime(), previousSceneTime) << fps << " fps, frame " << k << " repeats";
            }
            previousScene = scene;
            previousSceneTime = timeline.SceneTime();
        }
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(firstFrame[i + 1], static_cast<int>(std::ceil(cuts[i] * fps))) << cuts[i] << " s at " << fps;
    }
}

TEST(TimelineTest, SeekPauseAndStepGiveTheSamePlaceAsPlaying)
{
    Timeline played;
    Timeline sought;
    for (Timeline* t : {&played, &sought}) {
        t->AddSwitch(1, 1.0f, 0.5f, 0.5f);
        t->AddSwitch(2, 2.5f, 0.0f, 0.0f);
        t->SetHighestScene(2);
    }
    for (int k = 0; k < 100; ++k) played.Step(1000.0 / 60.0);
    sought.Seek(played.DemoTime());
    EXPECT_EQ(sought.CurrentScene(), played.CurrentScene());
    EXPECT_DOUBLE_EQ(sought.SceneTime(), played.SceneTime());
    EXPECT_EQ(sought.NextScene(), 2);
    // Paused, a step moves nothing; rewinding past 0 stops at 0.
    sought.SetPaused(true);
    sought.Step(500.0);
    EXPECT_DOUBLE_EQ(sought.DemoTime(), played.DemoTime());
    EXPECT_EQ(sought.FrameStep(), 0.0);
    sought.SetPaused(false);
    sought.Step(-5000.0);
    EXPECT_EQ(sought.DemoTime(), 0.0);
    EXPECT_EQ(sought.CurrentScene(), 0);
    // The end is reached at its time, not before.
    sought.SetEnd(2.0f);
    sought.Seek(1999.0);
    EXPECT_FALSE(sought.ReachedEnd());
    sought.Step(1.0);
    EXPECT_TRUE(sought.ReachedEnd());
    // Every switch of the table, for a tool's timeline view.
    ASSERT_EQ(sought.SwitchCount(), 2);
    EXPECT_EQ(sought.Switch(1).scene, 2);
    EXPECT_FLOAT_EQ(sought.Switch(1).time, 2500.0f);
}

// ---------------------------------------------------------------- playback input

// Keys to actions, alone: what each key does, what an open console keeps
// from steering, and engine.ini's stored numbers bound once.
TEST(PlaybackInputTest, KeysBecomeActions)
{
    EngineConfig config;
    SetConfigDefaults(&config);
    config.keyForward = 'W';
    config.keyVerticalPos = -96;  // 160, left Shift, as an older file stores it
    KeyboardMouse keyboard(800, 600);
    PlaybackInput input(&keyboard);
    input.Bind(config);
    struct Case {
        const char* what;
        SDL_Keycode key;
        bool consoleOn;
        float speed;
        bool restart;
        int cameraMode;
        float forward, vertical;
    } cases[] = {
        {"nothing", SDLK_UNKNOWN, false, 1.0f, false, -1, 0.0f, 0.0f},
        {"comma rewinds", SDLK_COMMA, false, -20.0f, false, -1, 0.0f, 0.0f},
        {"period fast-forwards", SDLK_PERIOD, false, 20.0f, false, -1, 0.0f, 0.0f},
        {"Backspace restarts", SDLK_BACKSPACE, false, 1.0f, true, -1, 0.0f, 0.0f},
        {"0 takes the spectator", SDLK_0, false, 1.0f, false, 0, 0.0f, 0.0f},
        {"1 takes the scene's camera", SDLK_1, false, 1.0f, false, 1, 0.0f, 0.0f},
        {"the bound forward key", SDLK_w, false, 1.0f, false, -1, 1.0f, 0.0f},
        {"the bound up key", SDLK_LSHIFT, false, 1.0f, false, -1, 0.0f, 1.0f},
        {"the default forward key is unbound", SDLK_UP, false, 1.0f, false, -1, 0.0f, 0.0f},
        {"console open: the period steers nothing", SDLK_PERIOD, true, 1.0f, false, -1, 0.0f, 0.0f},
        {"console open: Backspace edits only", SDLK_BACKSPACE, true, 1.0f, false, -1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        test::Hold(keyboard, c.key, true);
        const PlaybackActions a = input.Read(c.consoleOn);
        test::Hold(keyboard, c.key, false);
        keyboard.ClearPressed();
        EXPECT_EQ(a.speed, c.speed) << c.what;
        EXPECT_EQ(a.restart, c.restart) << c.what;
        EXPECT_EQ(a.cameraMode, c.cameraMode) << c.what;
        EXPECT_EQ(a.forward, c.forward) << c.what;
        EXPECT_EQ(a.vertical, c.vertical) << c.what;
    }
    // Backslash opens the console, and is not left queued for it to type.
    test::Tap(keyboard, SDLK_BACKSLASH);
    const PlaybackActions open = input.Read(false);
    EXPECT_TRUE(open.toggleConsole);
    EXPECT_TRUE(open.consoleOn);
    EXPECT_FALSE(keyboard.WasPressed(SDLK_BACKSLASH));
    // Without a keyboard: no actions.
    PlaybackInput none(nullptr);
    EXPECT_EQ(none.Read(false).speed, 1.0f);
}

// ---------------------------------------------------------------- scene manager without GL

class SceneManagerTest : public ::testing::Test {
protected:
    void SetUp() override { SetConfigDefaults(&gConfig); }
    void TearDown() override { SetConfigDefaults(&gConfig); }
    // Keys by the virtual-key numbers engine.ini stores.
    void Hold(int code) { test::Hold(keyboard, KeyCodeOfVirtualKey(code), true); }
    void Release(int code) { test::Hold(keyboard, KeyCodeOfVirtualKey(code), false); }
    // Frames of 40 ms until the demo clock reaches ms.
    void RunTo(float ms)
    {
        while (manager.DemoTime() + 40.0f <= ms) manager.Frame(40.0f);
        if (manager.DemoTime() < ms) manager.Frame(ms - manager.DemoTime());
    }

    test::TextTableScope texts;
    test::LogCapture log;
    KeyboardMouse keyboard{800, 600};
    SceneManager manager{nullptr, &keyboard, 800, 600, 0, false};
};

// A start time puts the clocks and the scene where frames of the capture
// step from 0 put them, at any time: before, on and after switches.
TEST_F(SceneManagerTest, StartTimeMatchesPlayingUpToIt)
{
    const float kStarts[] = {0.0f, 10.0f, 999.0f, 1000.0f, 1012.5f, 2600.0f, 7000.0f};
    for (float start : kStarts) {
        SceneManager played{nullptr, nullptr, 800, 600, 0, false};
        SceneManager started{nullptr, nullptr, 800, 600, 0, false};
        for (SceneManager* m : {&played, &started}) {
            m->AddSceneSwitch(1, 1.0f, 0.5f, 0.5f);
            m->AddSceneSwitch(2, 2.5f, 0.0f, 0.0f);
            m->AddSceneSwitch(0, 6.0f, 1.0f, 0.0f);
        }
        played.Start();
        played.Frame(0.0f);
        while (played.DemoTime() + 25.0f <= start) played.Frame(25.0f);
        if (played.DemoTime() < start) played.Frame(start - played.DemoTime());
        started.Start(start);
        EXPECT_FLOAT_EQ(started.DemoTime(), played.DemoTime()) << start;
        EXPECT_EQ(started.CurrentScene(), played.CurrentScene()) << start;
        EXPECT_FLOAT_EQ(started.SceneTime(), played.SceneTime()) << start;
        EXPECT_EQ(started.NextScene(), played.NextScene()) << start;
    }
}

TEST_F(SceneManagerTest, SwitchHappensInTheFrameThatCrossesIt)
{
    manager.AddSceneSwitch(1, 10.0f, 1.0f, 1.0f);
    manager.AddSceneSwitch(2, 20.0f, 1.0f, 1.0f);
    manager.Start();
    RunTo(9980.0f);
    EXPECT_EQ(manager.CurrentScene(), 0);
    manager.Frame(40.0f);  // 9980 -> 10020: the new scene runs from the switch's moment
    EXPECT_EQ(manager.CurrentScene(), 1);
    EXPECT_FLOAT_EQ(manager.SceneTime(), 20.0f);
    EXPECT_NEAR(manager.GetHud()->Fade(), 0.02f, 1e-4f);  // 20 ms past the switch: nearly black
    RunTo(10500.0f);
    manager.Frame(0.0f);
    EXPECT_NEAR(manager.GetHud()->Fade(), 0.5f, 1e-4f);
}

TEST_F(SceneManagerTest, RewindingAcrossTwentySecondsGoesBackIntoSceneOne)
{
    manager.AddSceneSwitch(1, 10.0f, 1.0f, 1.0f);
    manager.AddSceneSwitch(2, 20.0f, 1.0f, 1.0f);
    manager.Start();
    RunTo(20100.0f);
    ASSERT_EQ(manager.CurrentScene(), 2);
    Hold(188);  // comma: back at 20 times the frame time
    manager.Frame(10.0f);
    EXPECT_FLOAT_EQ(manager.FrameStep(), -200.0f);
    EXPECT_FLOAT_EQ(manager.DemoTime(), 19900.0f);
    EXPECT_EQ(manager.CurrentScene(), 1);
    EXPECT_FLOAT_EQ(manager.SceneTime(), 9900.0f);  // scene 1 began at 10 s
    Release(188);
    Hold(190);  // period: forward at 20 times
    manager.Frame(10.0f);
    EXPECT_FLOAT_EQ(manager.DemoTime(), 20100.0f);
    EXPECT_EQ(manager.CurrentScene(), 2);
}

TEST_F(SceneManagerTest, BackwardsPlayStopsAtZero)
{
    manager.Start();
    RunTo(300.0f);
    Hold(188);
    manager.Frame(40.0f);  // a step of -800 ms
    EXPECT_FLOAT_EQ(manager.DemoTime(), 0.0f);
    EXPECT_FLOAT_EQ(manager.SceneTime(), 0.0f);
    manager.Frame(40.0f);
    EXPECT_FLOAT_EQ(manager.DemoTime(), 0.0f);
}

TEST_F(SceneManagerTest, SwitchAtTimeZeroHappensInTheFirstFrame)
{
    manager.AddSceneSwitch(3, 0.0f, 0.0f, 0.5f);
    manager.Start();
    manager.Frame(0.0f);
    EXPECT_EQ(manager.CurrentScene(), 3);
}

TEST_F(SceneManagerTest, BackspaceRestartsTheDemo)
{
    manager.AddSceneSwitch(1, 1.0f, 0.0f, 0.0f);
    manager.Start();
    RunTo(2000.0f);
    ASSERT_EQ(manager.CurrentScene(), 1);
    Hold(8);
    manager.Frame(40.0f);
    EXPECT_FLOAT_EQ(manager.DemoTime(), 0.0f);
    EXPECT_FLOAT_EQ(manager.SceneTime(), 0.0f);
    EXPECT_FLOAT_EQ(manager.FrameStep(), 0.0f);
    EXPECT_EQ(manager.CurrentScene(), 0);
    EXPECT_EQ(manager.NextScene(), 0);
    Release(8);
    manager.Frame(40.0f);
    EXPECT_FLOAT_EQ(manager.DemoTime(), 40.0f);
}

TEST_F(SceneManagerTest, OneObjectFileIsSharedBetweenScenes)
{
    manager.AddObject(0, "shared.fob", 5.0f, 3);
    manager.AddObject(2, "shared.fob", 7.0f, 3);
    manager.AddObject(2, "other.fob", 0.0f, 3);
    EXPECT_EQ(manager.ObjectCount(), 2);
    EXPECT_EQ(manager.Scene(0).objectCount, 1);
    EXPECT_EQ(manager.Scene(2).objectCount, 2);
    EXPECT_EQ(manager.Scene(0).objects[0], manager.Scene(2).objects[0]);
    EXPECT_FLOAT_EQ(manager.Scene(0).offsets[0], 5.0f);
    EXPECT_FLOAT_EQ(manager.Scene(2).offsets[0], 7.0f);
    EXPECT_EQ(manager.HighestScene(), 2);
    EXPECT_EQ(manager.LoadingCounter(), 3);  // shared lines count twice
}

TEST_F(SceneManagerTest, LoadingBarStepsAlsoWhenNothingIsLoaded)
{
    for (bool loading : {true, false}) {
        SceneManager fresh(nullptr, &keyboard, 800, 600, 0, false);
        fresh.SetLoading(loading);
        std::vector<float> steps;
        for (int i = 0; i < 4; ++i) {
            fresh.AddObject(0, ("object" + std::to_string(i) + ".fob").c_str(), 0.0f, 4);
            steps.push_back(fresh.LoadingFraction());
        }
        EXPECT_EQ(steps, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f})) << loading;
        EXPECT_EQ(fresh.ObjectCount(), loading ? 4 : 0);
    }
}

TEST_F(SceneManagerTest, OverfullTablesRefuseWithALoggedError)
{
    log.Clear();
    EXPECT_FALSE(manager.AddObject(32, "a.fob", 0.0f, 1));
    EXPECT_FALSE(manager.AddObject(-1, "a.fob", 0.0f, 1));
    for (int i = 0; i < SceneSlot::kMaxSceneObjects; ++i) EXPECT_TRUE(manager.AddObject(1, "same.fob", 0.0f, 1));
    EXPECT_FALSE(manager.AddObject(1, "same.fob", 0.0f, 1));
    for (int i = 0; i < SceneManager::kMaxSwitches; ++i) EXPECT_TRUE(manager.AddSceneSwitch(1, 1.0f * i, 0, 0));
    EXPECT_FALSE(manager.AddSceneSwitch(1, 100.0f, 0, 0));
    EXPECT_FALSE(manager.AddSceneSwitch(40, 100.0f, 0, 0));
    EXPECT_TRUE(log.Contains("Scene index 32"));
    EXPECT_TRUE(log.Contains("already holds 32 objects"));
    EXPECT_TRUE(log.Contains("More than 64 scene switches"));
    EXPECT_EQ(manager.Scene(1).objectCount, SceneSlot::kMaxSceneObjects);
    EXPECT_EQ(manager.SwitchCount(), SceneManager::kMaxSwitches);
}

TEST_F(SceneManagerTest, MoreThanSixtyFourObjectFilesAreRefused)
{
    for (int i = 0; i < SceneManager::kMaxObjects; ++i)
        ASSERT_TRUE(manager.AddObject(i / 32, std::string("o").append(std::to_string(i)).c_str(), 0.0f, 65));
    EXPECT_FALSE(manager.AddObject(2, "one-too-many", 0.0f, 65));
    EXPECT_EQ(manager.ObjectCount(), SceneManager::kMaxObjects);
    EXPECT_TRUE(log.Contains("More than 64 objects"));
}

TEST_F(SceneManagerTest, SceneCameraKeyNeedsACameraInTheScene)
{
    manager.AddObject(0, "nocamera.fob", 0.0f, 1);
    manager.Start();
    Hold(49);  // "1": the scene's camera
    manager.Frame(40.0f);
    EXPECT_EQ(manager.CameraMode(), 1);
    EXPECT_EQ(manager.CurrentCamera(), manager.SpectatorCamera());

    // Give the scene's first object a camera: key 1 then uses it ...
    Object* object = manager.GetObject(0);
    object->SetCapacity(Object::kCameras, 1);
    ASSERT_EQ(object->AddCamera(std::make_unique<Camera>(1.0f, 100.0f, true)), 0);
    manager.Frame(40.0f);
    EXPECT_EQ(manager.CurrentCamera(), object->GetCamera(0));
    // ... and key 0 goes back to the spectator camera.
    Release(49);
    Hold(48);
    manager.Frame(40.0f);
    EXPECT_EQ(manager.CameraMode(), 0);
    EXPECT_EQ(manager.CurrentCamera(), manager.SpectatorCamera());
}

TEST_F(SceneManagerTest, SpectatorCameraFollowsTheSettings)
{
    manager.Start();
    gConfig.nearplane = 0.5f;
    gConfig.farplane = 250.0f;
    manager.Frame(40.0f);
    EXPECT_FLOAT_EQ(manager.SpectatorCamera()->channels[Camera::kNear], 0.5f);
    EXPECT_FLOAT_EQ(manager.SpectatorCamera()->channels[Camera::kFar], 250.0f);
    // Holding the forward key moves it movespeed x step along its view.
    Hold(gConfig.keyForward);
    manager.Frame(100.0f);
    EXPECT_NEAR(manager.SpectatorCamera()->ownNode->translateOffset[2], 0.05f * 100.0f, 1e-4f);
}

TEST_F(SceneManagerTest, BorderOffLeavesTheBarsWithoutHeight)
{
    manager.Frame(0.0f);
    EXPECT_NEAR(manager.GetHud()->BarHeight(), 0.2101449f, 1e-6f);
    gConfig.border = 0;
    manager.Frame(0.0f);
    EXPECT_LT(manager.GetHud()->BarHeight(), 0.0f);
}

TEST_F(SceneManagerTest, BackslashOpensTheConsoleWithoutTypingIntoIt)
{
    manager.Start();
    Hold(220);
    Release(220);
    manager.Frame(40.0f);
    EXPECT_TRUE(manager.ConsoleOn());
    EXPECT_STREQ(manager.Console()->Line(0), "");
    // Typed keys go to the console, and held keys steer nothing meanwhile.
    Hold('S');
    Release('S');
    Hold(8);  // Backspace both edits the line and would restart the demo
    manager.Frame(40.0f);
    EXPECT_STREQ(manager.Console()->Line(0), "");
    EXPECT_GT(manager.DemoTime(), 0.0f);
    Release(8);
    // The period types "." and does not fast-forward the demo.
    float before = manager.DemoTime();
    Hold(190);
    manager.Frame(40.0f);
    EXPECT_STREQ(manager.Console()->Line(0), ".");
    EXPECT_FLOAT_EQ(manager.DemoTime(), before + 40.0f);
    Release(190);
    Hold(220);
    Release(220);
    manager.Frame(40.0f);
    EXPECT_FALSE(manager.ConsoleOn());
    Hold(190);  // closed again: the period fast-forwards
    manager.Frame(10.0f);
    EXPECT_FLOAT_EQ(manager.FrameStep(), 200.0f);
}

// A silent 16-bit stereo WAV file: the music only has to be somewhere in it.
std::vector<uint8_t> SilentWav(uint32_t seconds)
{
    const uint32_t rate = 44100;
    const uint32_t dataBytes = rate * 4 * seconds;
    std::vector<uint8_t> b;
    auto u16 = [&](uint32_t v) {
        for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(2);  // stereo
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    tag("data");
    u32(dataBytes);
    b.resize(b.size() + dataBytes, 0);
    return b;
}

// The manager with a music file, on the dummy audio driver (its stream
// position runs on in real time without being heard).
class SceneMusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetConfigDefaults(&gConfig);
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;
        test::WriteFile(dir.File("track.wav"), SilentWav(10));
        manager = std::make_unique<SceneManager>(nullptr, &keyboard, 800, 600, 0, false);
    }
    void TearDown() override
    {
        manager.reset();
        if (gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    // Keys by the virtual-key numbers engine.ini stores.
    void Hold(int code) { test::Hold(keyboard, KeyCodeOfVirtualKey(code), true); }
    void Release(int code) { test::Hold(keyboard, KeyCodeOfVirtualKey(code), false); }
    int StreamTime() { return manager->GetMusic()->StreamTime(); }

    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    KeyboardMouse keyboard{800, 600};
    std::unique_ptr<SceneManager> manager;
};

// Saving the music with --watch running: the old track stops and lets go of
// the one mixer before the new one opens it, and the new one plays from the
// demo's time. Many reloads in one run leave nothing behind (open files, a
// held output).
TEST_F(SceneMusicTest, ReloadedMusicReplacesTheOldTrackAtTheDemoTime)
{
    auto openFiles = [] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
        return count;
    };
    manager->AddMusic("track.wav", 1000.0f, false);
    manager->Start();
    while (manager->DemoTime() < 3000.0f) manager->Frame(40.0f);
    ASSERT_TRUE(manager->GetMusic()->HasStream()) << log.Dump();
    const int filesBefore = openFiles();
    constexpr int kReloads = 200;
    for (int i = 0; i < kReloads; ++i) {
        // A longer track each time, so that it is plainly another file.
        test::WriteFile(dir.File("track.wav"), SilentWav(10 + static_cast<uint32_t>(i % 3)));
        ASSERT_TRUE(manager->ReloadFile("track.wav")) << "reload " << i << ": " << log.Dump();
        ASSERT_TRUE(manager->GetMusic()->IsInitialised()) << i;
        ASSERT_TRUE(manager->GetMusic()->HasStream()) << i;
    }
    EXPECT_NEAR(StreamTime(), 4000, 200) << "demo time 3 s plus the start offset";
    EXPECT_EQ(openFiles(), filesBefore);
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
    // A file that no longer plays is said so, and the next good save brings
    // the music back.
    test::WriteFile(dir.File("track.wav"), std::vector<uint8_t>{1, 2, 3});
    EXPECT_FALSE(manager->ReloadFile("track.wav"));
    test::WriteFile(dir.File("track.wav"), SilentWav(10));
    EXPECT_TRUE(manager->ReloadFile("track.wav")) << log.Dump();
    EXPECT_TRUE(manager->GetMusic()->HasStream());
}

TEST_F(SceneMusicTest, MusicFollowsRewindFastForwardAndRestart)
{
    // A second AddMusic replaces the first, which gives the sound device up first.
    manager->AddMusic("missing.ogg", 0.0f, false);
    manager->AddMusic("track.wav", 1000.0f, false);
    ASSERT_NE(manager->GetMusic(), nullptr);
    ASSERT_TRUE(manager->GetMusic()->HasStream()) << log.Dump();
    // Times in whole seconds: the WAV decoder seeks to the second.
    manager->Start();
    EXPECT_NEAR(StreamTime(), 1000, 200);  // demo time 0 plays the start offset
    while (manager->DemoTime() < 2000.0f) manager->Frame(40.0f);
    EXPECT_LT(StreamTime(), 2000) << "plain frames leave the music running on its own";

    // Each fast frame puts the music at the demo time before its step.
    struct Step {
        int key;
        float demoTimeAfter;
        int streamTime;
    };
    const Step steps[] = {
        {190, 4000.0f, 3000},  // period: +2000 from 2000
        {190, 6000.0f, 5000},
        {188, 4000.0f, 7000},  // comma: -2000 from 6000
        {188, 2000.0f, 5000},
    };
    for (const Step& s : steps) {
        Hold(s.key);
        manager->Frame(100.0f);
        Release(s.key);
        EXPECT_FLOAT_EQ(manager->DemoTime(), s.demoTimeAfter);
        EXPECT_NEAR(StreamTime(), s.streamTime, 200) << s.key << " to " << s.demoTimeAfter;
    }
    // Backspace: the demo and the music start again from the beginning.
    Hold(8);
    manager->Frame(40.0f);
    Release(8);
    EXPECT_FLOAT_EQ(manager->DemoTime(), 0.0f);
    EXPECT_NEAR(StreamTime(), 1000, 200);
}

// ---------------------------------------------------------------- scene scripts

class SceneScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetConfigDefaults(&gConfig);
        dir.ChangeInto();
    }
    void TearDown() override { SetConfigDefaults(&gConfig); }
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    SceneManager manager{nullptr, nullptr, 800, 600, 0, false};
};

TEST_F(SceneScriptTest, SceneIniBuildsScenesSwitchesAndPathsInFileOrder)
{
    test::WriteFile(dir.File("scene.ini"),
                    "; the production\n"
                    "AddObject(0, \"first.fob\", 0.0)\n"
                    "SetObjectPath(\"data/objects/\")\n"
                    "SetTexturePath(\"data/textures/\")\n"
                    "AddObject(1, \"second.fob\", 12.5)\n"
                    "AddObject(2, \"first.fob\", 3.0)\n"
                    "AddSceneSwitch(1, 10.0, 1.0, 0.5)\n"
                    "AddSceneSwitch(2, 20.0, 0.0, 0.0)\n"
                    "AddTerrain(\"a\", \"b\", \"c\", 1, 2, 3, 4, 5, 6, 7)\n");
    EXPECT_TRUE(ApplySceneScript(&manager, "scene.ini"));
    EXPECT_STREQ(manager.ObjectPath(), "data/objects/");
    EXPECT_STREQ(manager.TexturePath(), "data/textures/");
    EXPECT_EQ(manager.LoadingCounter(), 3);
    EXPECT_FLOAT_EQ(manager.LoadingFraction(), 2.0f / 3.0f);
    // Objects are shared by their name as the script gives it, whatever path
    // was in force when each was named.
    EXPECT_EQ(manager.ObjectCount(), 2);
    EXPECT_FLOAT_EQ(manager.Scene(1).offsets[0], 12.5f);
    EXPECT_EQ(manager.SwitchCount(), 2);
    EXPECT_EQ(manager.HighestScene(), 2);
}

TEST_F(SceneScriptTest, ScriptErrorKeepsTheLinesBeforeIt)
{
    test::WriteFile(dir.File("scene.ini"),
                    "AddSceneSwitch(1, 10.0, 1.0, 1.0)\n"
                    "AddSceneSwitch(2, 20.0)\n"
                    "AddSceneSwitch(3, 30.0, 1.0, 1.0)\n");
    EXPECT_FALSE(ApplySceneScript(&manager, "scene.ini"));
    EXPECT_EQ(manager.SwitchCount(), 1);
}

TEST_F(SceneScriptTest, ViewerModeLoadsOnlyTheNamedObject)
{
    test::WriteFile(dir.File("data/scripts/scene.ini"),
                    "SetObjectPath(\"data/objects/\")\n"
                    "AddObject(0, \"a.fob\", 0.0)\n"
                    "AddObject(1, \"b.fob\", 0.0)\n"
                    "AddSceneSwitch(1, 5.0, 0.0, 0.0)\n");
    LoadScenes(&manager, "/models/viewer.fob");
    EXPECT_TRUE(manager.LoadingEnabled());
    EXPECT_STREQ(manager.ObjectPath(), "");
    EXPECT_EQ(manager.ObjectCount(), 1);
    EXPECT_EQ(manager.Scene(0).objectCount, 1);
    EXPECT_EQ(manager.Scene(1).objectCount, 0);
    EXPECT_TRUE(manager.GetObject(0)->HasName("/models/viewer.fob"));
    // Two script lines and the viewer's own object stepped the loading bar.
    EXPECT_EQ(manager.LoadingCounter(), 3);
}

TEST_F(SceneScriptTest, SetEndMarksTheProductionsEndButNotTheViewers)
{
    test::WriteFile(dir.File("data/scripts/scene.ini"), "AddSceneSwitch(1, 5.0, 0.0, 0.0)\nSetEnd(2.5)\n");
    EXPECT_FALSE(manager.HasEnd());
    LoadScenes(&manager, "");
    ASSERT_TRUE(manager.HasEnd());
    EXPECT_FLOAT_EQ(manager.EndTime(), 2500.0f);
    // The clock reaches the end exactly at its time, not a step before.
    manager.Start();
    manager.Frame(0.0f);
    for (int i = 0; i < 24; ++i) manager.Frame(100.0f);
    EXPECT_FALSE(manager.ReachedEnd()) << manager.DemoTime();
    manager.Frame(100.0f);
    EXPECT_TRUE(manager.ReachedEnd()) << manager.DemoTime();

    SceneManager viewer{nullptr, nullptr, 800, 600, 0, false};
    LoadScenes(&viewer, "/models/viewer.fob");
    EXPECT_FALSE(viewer.HasEnd()) << "the viewer shows its object until it is closed";
}

TEST_F(SceneScriptTest, SpecialFxSetsTheEffectSettings)
{
    test::WriteFile(dir.File("fx.ini"),
                    "SetGlowSize(2.5)\n"
                    "SetLensBlend(0.25, 0.75)\n"
                    "AddGlow(\"glow.tga\")\n"
                    "AddFlare(\"flare.tga\", 1, 2, 3, 4, 5, 6)\n");
    EXPECT_TRUE(ApplySpecialFxScript(&manager, "fx.ini"));
    EXPECT_FLOAT_EQ(gConfig.glowSize, 2.5f);
    EXPECT_FLOAT_EQ(gConfig.lensBlendA, 0.25f);
    EXPECT_FLOAT_EQ(gConfig.lensBlendB, 0.75f);
}

// A loading poll that answers "stop" from its stopAt-th call on.
struct StopAfter {
    int calls = 0;
    int stopAt = 0;
    static bool Poll(void* user)
    {
        StopAfter* self = static_cast<StopAfter*>(user);
        return ++self->calls >= self->stopAt;
    }
};

TEST_F(SceneScriptTest, StoppedLoadingLeavesTheRestOfTheScriptsOut)
{
    test::WriteFile(dir.File("data/scripts/scene.ini"),
                    "AddObject(0, \"a.fob\", 0.0)\n"
                    "AddObject(1, \"b.fob\", 0.0)\n"
                    "AddObject(2, \"c.fob\", 0.0)\n"
                    "AddSceneSwitch(1, 5.0, 0.0, 0.0)\n"
                    "AddTerrain(\"a\", \"b\", \"c\", 1, 2, 3, 4, 5, 6, 7)\n"
                    "AddMusic(\"song.ogg\", 0.0, false)\n");
    test::WriteFile(dir.File("data/scripts/specialfx.ini"), "SetGlowSize(2.5)\n");
    struct Case {
        const char* viewerObject;
        int stopAt;      // the poll call that says stop (0: never); one poll per object line and one for the terrain
        int objects;     // objects loaded
        int switches;
        bool music;
        float glowSize;  // specialfx.ini ran when 2.5
    };
    const float defaultGlow = gConfig.glowSize;
    const Case cases[] = {
        {"", 0, 3, 1, true, 2.5f},
        {"", 1, 0, 0, false, defaultGlow},
        {"", 3, 2, 0, false, defaultGlow},
        {"", 4, 3, 1, false, defaultGlow},  // the fourth poll comes before the terrain
        {"/models/viewer.fob", 1, 0, 0, false, defaultGlow},
        {"/models/viewer.fob", 4, 0, 1, false, defaultGlow},
        {"/models/viewer.fob", 5, 0, 1, true, defaultGlow},  // stopped before the viewer's own object
        {"/models/viewer.fob", 0, 1, 1, true, 2.5f},
    };
    for (const Case& c : cases) {
        SetConfigDefaults(&gConfig);
        SceneManager loader{nullptr, nullptr, 800, 600, 0, false};
        StopAfter stop;
        stop.stopAt = c.stopAt > 0 ? c.stopAt : 1000;
        loader.SetLoadingPoll(StopAfter::Poll, &stop);
        LoadScenes(&loader, c.viewerObject);
        const std::string name = std::string(c.viewerObject) + " stopping at poll " + std::to_string(c.stopAt);
        EXPECT_EQ(loader.LoadingStopped(), c.stopAt > 0) << name;
        EXPECT_EQ(loader.ObjectCount(), c.objects) << name;
        EXPECT_EQ(loader.SwitchCount(), c.switches) << name;
        EXPECT_EQ(loader.GetMusic() != nullptr, c.music) << name;
        EXPECT_EQ(loader.GetTerrain() != nullptr, c.stopAt == 0 && c.viewerObject[0] == 0) << name;
        EXPECT_FLOAT_EQ(gConfig.glowSize, c.glowSize) << name;
        // Once stopped, the manager asks no more.
        if (c.stopAt > 0) {
            EXPECT_EQ(stop.calls, c.stopAt) << name;
        }
    }
}

TEST_F(SceneScriptTest, MissingScriptLeavesTheManagerEmpty)
{
    LoadScenes(&manager, "");
    EXPECT_EQ(manager.ObjectCount(), 0);
    EXPECT_EQ(manager.SwitchCount(), 0);
    EXPECT_EQ(manager.GetMusic(), nullptr);
}

// ---------------------------------------------------------------- viewer defaults

// An object built in memory: a box 2 x 1 x 4 (engine units) on a node that
// stands away from the origin, with a camera on a node of its own and a
// point light where asked. No renderer.
std::unique_ptr<Object> ViewerTestObject(bool withGeometry, bool withCamera, bool withLight)
{
    auto object = std::make_unique<Object>("viewer", nullptr);
    for (int t = 0; t < Object::kTableCount; ++t) object->SetCapacity(static_cast<Object::Table>(t), 4);
    object->AddMaterial(std::make_unique<Material>());
    auto node = std::make_unique<TransformNode>();
    node->translate[0] = 3;
    node->translate[1] = -2;
    node->translate[2] = 1;
    const int boxNode = object->AddNode(std::move(node));
    if (withGeometry) {
        auto g = std::make_unique<Geometrie>();
        for (int i = 0; i < 8; ++i) g->positions.push_back({i & 1 ? 1.0f : -1.0f, i & 2 ? 0.5f : -0.5f, i & 4 ? 2.0f : -2.0f});
        g->vertexCount = 8;
        Triangle t;
        t.corners[0] = 0;
        t.corners[1] = 1;
        t.corners[2] = 2;
        g->triangles.push_back(t);
        g->triangleCount = 1;
        g->node = boxNode;
        object->AddGeometrie(std::move(g));
    }
    if (withCamera) {
        auto eye = std::make_unique<TransformNode>();
        eye->translate[2] = 10;
        auto camera = std::make_unique<Camera>(0.1f, 100.0f, false);
        camera->node = object->AddNode(std::move(eye));
        object->AddCamera(std::move(camera));
    }
    if (withLight) {
        auto light = std::make_unique<Light>();
        light->type = Light::kPoint;
        light->node = boxNode;
        object->AddLight(std::move(light));
    }
    FinishObject(*object);
    ComputeObjectBounds(*object);
    return object;
}

// What an object lacks, and only that, is added: the framing camera (first
// camera of the object) where it has none and a box, the headlight on the
// node of the camera it is seen through and the ambient fill where it has
// no light.
TEST(ViewerDefaults, OnlyWhatIsMissingIsAdded)
{
    struct Case {
        const char* what;
        bool geometry, camera, light;
        size_t cameras, lights;
        bool framingCamera;
    };
    const Case cases[] = {
        {"bare model", true, false, false, 1, 2, true},
        {"model with a camera", true, true, false, 1, 2, false},
        {"model with a light", true, false, true, 1, 1, true},
        {"model with both", true, true, true, 1, 1, false},
        {"nothing to show", false, false, false, 0, 0, false},
    };
    test::TextTableScope texts;
    test::LogCapture log;
    for (const Case& c : cases) {
        auto object = ViewerTestObject(c.geometry, c.camera, c.light);
        const size_t nodes = object->nodes.size();
        EXPECT_TRUE(AddViewerDefaults(*object)) << c.what << log.Dump();
        ASSERT_EQ(object->cameras.size(), c.cameras) << c.what;
        ASSERT_EQ(object->lights.size(), c.lights) << c.what;
        EXPECT_EQ(object->nodes.size(), nodes + (c.framingCamera ? 1 : 0)) << c.what;
        EXPECT_EQ(object->nodeOrder.size(), object->nodes.size()) << c.what;
        if (c.framingCamera) {
            EXPECT_STREQ(object->cameras[0]->name, "viewercamera") << c.what;
        }
        if (!c.light && c.lights > 0) {
            EXPECT_EQ(object->lights[0]->type, Light::kDirectional) << c.what;
            EXPECT_EQ(object->lights[0]->node, object->cameras[0]->node) << c.what;
            EXPECT_EQ(object->lights[1]->type, Light::kAmbient) << c.what;
            EXPECT_EQ(object->lights[0]->lightsGeometry, 1) << c.what;
        }
    }
}

// The framing camera looks at the box's centre with every corner inside the
// framed share of its lens, the file frame's z up on the screen and its x to
// the right (engine eye space: depth grows away from the camera, y grows
// down the screen).
TEST(ViewerDefaults, CameraFramesTheBoxTheRightWayUp)
{
    test::TextTableScope texts;
    test::LogCapture log;
    auto object = ViewerTestObject(true, false, false);
    ASSERT_TRUE(AddViewerDefaults(*object));
    Camera& camera = *object->cameras[0];
    UpdateObject(*object, &camera, 0.0f);
    const BoundingBox& box = *object->bounds;
    float centre[3], eye[3];
    box.Centre(centre);
    camera.viewMatrix.TransformPoint(centre, eye);
    EXPECT_NEAR(eye[0], 0.0f, 1e-3f);
    EXPECT_NEAR(eye[1], 0.0f, 1e-3f);
    const float distance = eye[2];
    EXPECT_GT(distance, 0.5f * box.DiagonalLength());
    const float limit = std::tan(0.5f * camera.params.fieldOfView * kDegToRad) * kViewerFramedShare;
    for (const auto& corner : box.corners) {
        camera.viewMatrix.TransformPoint(corner, eye);
        EXPECT_GT(eye[2], camera.params.nearDistance);
        EXPECT_LT(eye[2], camera.params.farDistance);
        EXPECT_LT(std::fabs(eye[0] / eye[2]), limit * 1.001f);
        EXPECT_LT(std::fabs(eye[1] / eye[2]), limit * 1.001f);
    }
    // Whole, yet not lost in the picture: the sphere fills the framed share.
    EXPECT_NEAR(0.5f * box.DiagonalLength() / distance, std::sin(std::atan(limit)), 1e-3f);
    // The engine frame is the file frame turned half about z: file +z is
    // engine +z, file +x is engine -x.
    const float above[3] = {centre[0], centre[1], centre[2] + 1.0f};
    const float fileRight[3] = {centre[0] - 1.0f, centre[1], centre[2]};
    camera.viewMatrix.TransformPoint(above, eye);
    EXPECT_LT(eye[1], -0.1f);
    camera.viewMatrix.TransformPoint(fileRight, eye);
    EXPECT_GT(eye[0], 0.1f);
    // The headlight shines the way the camera looks: away from it, along the
    // eye's depth.
    const Light& key = *object->lights[0];
    EXPECT_NEAR(key.params.direction[0], 0.0f, 1e-3f);
    EXPECT_NEAR(key.params.direction[1], 0.0f, 1e-3f);
    EXPECT_NEAR(key.params.direction[2], 1.0f, 1e-3f);
}

// ---------------------------------------------------------------- frames on llvmpipe

// A whole frame drawn by a SceneManager into the test context (256 x 256,
// 8 stencil bits), read back from the back buffer. Rows are counted from
// the top of the picture.
class SceneFrameTest : public ::testing::Test {
protected:
    static constexpr int kSize = 256;
    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        // The context outlives each test's renderer: start from GL's defaults
        // as a fresh context would (the loading screen draws before any camera).
        qgl.MatrixMode(GL_PROJECTION);
        qgl.LoadIdentity();
        qgl.Viewport(0, 0, kSize, kSize);
        // No texture left bound by an earlier test's renderer, whose cache
        // this test's renderer does not share.
        for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
            if (qgl.ActiveTextureARB) qgl.ActiveTextureARB(unit);
            qgl.BindTexture(GL_TEXTURE_2D, 0);
            qgl.Disable(GL_TEXTURE_2D);
        }
        SetConfigDefaults(&gConfig);
        gConfig.fogEnabled = 0;
        gConfig.backgroundColor = 0xffffff;
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;
        manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
    }
    void TearDown() override
    {
        manager.reset();
        if (previousArchive || gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    // Grey level (red channel) of the pixel at column x, row y from the top.
    int Pixel(int x, int y)
    {
        uint8_t rgba[4] = {};
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(x, kSize - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    }
    int BrightPixels(int x0, int y0, int x1, int y1)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += Pixel(x, y) > 200 ? 1 : 0;
        return count;
    }

    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    std::unique_ptr<SceneManager> manager;
};

TEST_F(SceneFrameTest, LetterboxBarsAreBlackAndThePictureIsCleared)
{
    manager->Start();
    manager->Frame(40.0f);
    EXPECT_LE(Pixel(128, 2), 2);              // top bar
    EXPECT_LE(Pixel(128, kSize - 3), 2);      // bottom bar
    EXPECT_GE(Pixel(128, kSize / 2), 250);    // the white background between them
    // bar = 0.2101449 of the height, plus the 0.005 overlap.
    EXPECT_LE(Pixel(128, 53), 2);
    EXPECT_GE(Pixel(128, 56), 250);
}

TEST_F(SceneFrameTest, BorderOffShowsTheWholePicture)
{
    gConfig.border = 0;
    manager->Start();
    manager->Frame(40.0f);
    EXPECT_GE(Pixel(128, 2), 250);
    EXPECT_GE(Pixel(128, kSize - 3), 250);
}

TEST_F(SceneFrameTest, VeilDarkensThePictureTowardsASwitch)
{
    manager->AddSceneSwitch(1, 1.0f, 1.0f, 0.0f);
    manager->Start();
    manager->Frame(0.0f);
    EXPECT_GE(Pixel(128, kSize / 2), 250);  // a second away: no veil
    manager->Frame(500.0f);                 // half a second before the switch
    int half = Pixel(128, kSize / 2);
    EXPECT_GT(half, 100);
    EXPECT_LT(half, 156);
    manager->Frame(499.0f);  // 1 ms before it: nearly black
    EXPECT_LE(Pixel(128, kSize / 2), 5);
}

TEST_F(SceneFrameTest, StatisticsOverlayPrintsWhenSwitchedOn)
{
    test::WriteFile(dir.File("hud.fnt"), FontFileBytes());  // every glyph a solid block
    manager->SetHUD("hud.fnt", "", "", "");
    ASSERT_NE(manager->GetHud()->GetFont(), nullptr);
    gConfig.backgroundColor = 0x000000;
    gConfig.border = 0;
    manager->Start();
    manager->Frame(40.0f);
    EXPECT_EQ(BrightPixels(0, 0, 64, 90), 0);
    gConfig.stats = 1;
    manager->Frame(40.0f);
    // "rendertime" on the first line, the counters from 0.08 down to 0.32.
    EXPECT_GT(BrightPixels(0, 0, 64, 8), 50);
    EXPECT_GT(BrightPixels(0, 80, 64, 90), 20);
    EXPECT_EQ(BrightPixels(0, 120, 64, 140), 0);
}

TEST_F(SceneFrameTest, FramesAllocateNothing)
{
    test::WriteFile(dir.File("hud.fnt"), FontFileBytes());
    manager->SetHUD("hud.fnt", "", "", "");
    manager->AddSceneSwitch(1, 0.1f, 0.05f, 0.05f);
    gConfig.stats = 1;
    manager->Start();
    manager->Frame(0.0f);
    std::unique_ptr<std::string> kept;
    ASSERT_GT(test::AllocationsDuring([&] { kept = std::make_unique<std::string>(100, 'x'); }), 0);  // the counter works
    EXPECT_EQ(test::AllocationsDuring([&] {
                  for (int i = 0; i < 10; ++i) manager->Frame(20.0f);
              }),
              0);
}

TEST_F(SceneFrameTest, ObjectsOfTheCurrentSceneAreDrawn)
{
    test::WriteFile(dir.File("square.fob"), test::SquareObjectFile());
    manager->AddObject(0, "square.fob", 0.0f, 1);
    ASSERT_EQ(manager->ObjectCount(), 1);
    ASSERT_TRUE(manager->GetObject(0)->LoadResult()) << log.Dump();
    manager->Start();
    manager->Frame(40.0f);
    // Unlit (no light in the scene, black ambient): the square is dark on the
    // white background, which still shows at the corners.
    EXPECT_LT(Pixel(kSize / 2, kSize / 2), 128);
    EXPECT_GE(Pixel(4, kSize / 2), 250);
    EXPECT_GT(manager->Stats().objects[0], 0);
    EXPECT_GT(manager->Stats().polys[0], 0);
}

// The scene renderer alone: a view (objects, camera, settings) in, a picture
// out; the settings come with the view, not from the configuration.
TEST_F(SceneFrameTest, RendererDrawsTheViewItIsHanded)
{
    test::WriteFile(dir.File("square.fob"), test::SquareObjectFile());
    std::unique_ptr<Object> square = LoadObject("", "", "square.fob", manager->Renderer());
    ASSERT_TRUE(square->LoadResult()) << log.Dump();
    // The spectator camera at the origin, looking at the square, as a frame
    // of the (empty) scene leaves it.
    manager->Start();
    manager->Frame(0.0f);
    Camera* camera = manager->SpectatorCamera();
    UpdateObject(*square, camera, 0.0f);
    SceneRenderer renderer(manager->Renderer(), manager->GetHud(), manager->Flares());
    const SceneEntry entries[] = {{square.get(), nullptr}};
    struct Case {
        int objects;
        int32_t background;
        int centre;  // red at the centre
        int edge;    // red near the left edge
    } cases[] = {
        {1, 0xff0000, 0, 255},   // the dark square on red
        {0, 0x00ff00, 0, 0},     // nothing on green
        {0, 0xffffff, 255, 255},  // nothing on white
    };
    gConfig.backgroundColor = 0x000000;  // not read: the view says
    for (const Case& c : cases) {
        SceneView view;
        view.camera = camera;
        view.entries = entries;
        view.count = c.objects;
        view.settings.backgroundColor = c.background;
        FrameStats stats = {};
        renderer.BeginView(view);
        renderer.Draw(view, &stats);
        EXPECT_LT(std::abs(Pixel(kSize / 2, kSize / 2) - c.centre), 128) << c.background;
        EXPECT_NEAR(Pixel(4, kSize / 2), c.edge, 2) << c.background;
        EXPECT_EQ(stats.objects[0] > 0, c.objects > 0);
        EXPECT_EQ(renderer.LightCount(), 0);
    }
}

// The reloader alone, with file events made up by the test: each name
// reaches what reads it, and nothing else.
TEST_F(SceneFrameTest, ReloaderAnswersEachFileEventByWhatReadsIt)
{
    SceneContent content;
    test::WriteFile(dir.File("square.fob"), test::SquareObjectFile());
    content.objects[0] = LoadObject("", "", "square.fob", manager->Renderer(), &content.particles[0]);
    content.objectCount = 1;
    content.hudFiles[1] = "top.bmp";
    content.terrainFiles[0] = "height.bmp";
    SceneReloader reloader(&content, manager->Renderer());
    struct Case {
        const char* file;
        bool used, ok, replaced, terrain, hud;
    } cases[] = {
        {"square.fob", true, true, true, false, false},
        {"top.bmp", true, true, false, false, true},
        {"height.bmp", true, true, false, true, false},
        {"nothing.bmp", false, false, false, false, false},
        {"", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const Object* before = content.objects[0].get();
        const ReloadResult r = reloader.ReloadFile(c.file, 0.0, false);
        EXPECT_EQ(r.used, c.used) << c.file;
        EXPECT_EQ(r.ok, c.ok) << c.file;
        EXPECT_EQ(r.objectReplaced, c.replaced) << c.file;
        EXPECT_EQ(content.objects[0].get() != before, c.replaced) << c.file;
        EXPECT_EQ(r.remakeTerrain, c.terrain) << c.file;
        EXPECT_EQ(r.remakeHud, c.hud) << c.file;
    }
    // A file cut short keeps the object it would replace.
    const std::vector<uint8_t> bytes = test::SquareObjectFile();
    test::WriteFile(dir.File("square.fob"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    const Object* kept = content.objects[0].get();
    const ReloadResult cut = reloader.ReloadFile("square.fob", 0.0, false);
    EXPECT_TRUE(cut.used);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(content.objects[0].get(), kept);
}

// Live reload: an object file or a scene script that no longer reads leaves
// the demo as it was (with an error); a good one replaces what it made, and
// the scene follows the new switches at the current demo time.
TEST_F(SceneFrameTest, ReloadsReplaceWhatReadsAndKeepWhatDoesNot)
{
    test::WriteFile(dir.File("square.fob"), test::SquareObjectFile());
    test::WriteFile(dir.File("scene.ini"), "AddObject(0, \"square.fob\", 0.0)\nAddSceneSwitch(0, 0.0, 0.0, 0.0)\n");
    ASSERT_TRUE(ApplySceneScript(manager.get(), "scene.ini"));
    manager->Start();
    manager->Frame(40.0f);
    ASSERT_LT(Pixel(kSize / 2, kSize / 2), 128) << "the square";

    // Cut short: not read to its end, the old object stays and is drawn.
    std::vector<uint8_t> bytes = test::SquareObjectFile(1.0f, -5.0f);
    test::WriteFile(dir.File("square.fob"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    const int errors = log.ErrorCount();
    EXPECT_FALSE(manager->ReloadFile("square.fob"));
    EXPECT_GT(log.ErrorCount(), errors);
    manager->Frame(40.0f);
    EXPECT_LT(Pixel(kSize / 2, kSize / 2), 128) << "the old square";

    // Whole: the square is now behind the camera, again and again (the
    // renderer's passes and buffers are given back each time).
    test::WriteFile(dir.File("square.fob"), bytes);
    const int errorsBefore = log.ErrorCount();
    gConfig.vertexBuffers = 1;
    for (int i = 0; i < GpuResources::kMaxMaterialPasses + 4; ++i) ASSERT_TRUE(manager->ReloadFile("square.fob")) << i;
    EXPECT_EQ(log.ErrorCount(), errorsBefore) << log.Dump();
    EXPECT_EQ(manager->ObjectCount(), 1);
    manager->Frame(40.0f);
    EXPECT_GE(Pixel(kSize / 2, kSize / 2), 250) << "the background";
    EXPECT_FALSE(manager->ReloadFile("unused.bmp"));

    // A script with a typo changes nothing; a good one moves the scene on at
    // the current demo time, with the loaded object used again.
    const float now = manager->DemoTime();
    test::WriteFile(dir.File("scene.ini"), "AddObject(1, \"square.fob\", 0.0)\nAddSceneSwitsh(1, 0.0, 0.0, 0.0)\n");
    EXPECT_FALSE(ReloadSceneScript(manager.get(), "scene.ini"));
    EXPECT_EQ(manager->SwitchCount(), 1);
    EXPECT_EQ(manager->Scene(0).objectCount, 1);
    test::WriteFile(dir.File("scene.ini"), "AddObject(1, \"square.fob\", 0.0)\nAddSceneSwitch(0, 0.0, 0.0, 0.0)\n"
                                           "AddSceneSwitch(1, 0.05, 0.0, 0.0)\n");
    EXPECT_TRUE(ReloadSceneScript(manager.get(), "scene.ini"));
    EXPECT_EQ(manager->SwitchCount(), 2);
    EXPECT_EQ(manager->CurrentScene(), 1);
    EXPECT_EQ(manager->Scene(0).objectCount, 0);
    EXPECT_EQ(manager->Scene(1).objectCount, 1);
    EXPECT_EQ(manager->ObjectCount(), 1);
    EXPECT_FLOAT_EQ(manager->DemoTime(), now);
}

// Fills an empty object with a lit scene in front of the spectator camera
// (at the origin, looking down +z): a shadow-casting point light at engine
// (8, 0, 0), a floor across the view at depth 20 and a cube of side 4
// between them at depth 10, whose shadow falls on the floor.
void BuildShadowScene(Object& object, RenderState* renderer)
{
    for (int t = 0; t < Object::kTableCount; ++t) object.SetCapacity(static_cast<Object::Table>(t), 16);
    object.AddMaterial(std::make_unique<Material>());
    auto nodeAt = [&](float x, float y, float z) {
        auto node = std::make_unique<TransformNode>();
        node->translate[0] = -x;  // node translations are the engine's x and y negated
        node->translate[1] = -y;
        node->translate[2] = z;
        return object.AddNode(std::move(node));
    };
    auto light = std::make_unique<Light>();
    light->type = Light::kPoint;
    light->colour[0] = light->colour[1] = light->colour[2] = 1.0f;
    light->castShadows = 1;
    light->node = nodeAt(8, 0, 0);
    object.AddLight(std::move(light));
    auto mesh = [&](int node, const std::vector<std::array<float, 3>>& positions,
                    const std::vector<std::array<int32_t, 3>>& triangles, bool casts) {
        auto g = std::make_unique<Geometrie>();
        g->positions = positions;
        g->vertexCount = static_cast<int32_t>(positions.size());
        for (const auto& c : triangles) {
            Triangle t;
            const auto& p0 = positions[static_cast<size_t>(c[0])];
            const auto& p1 = positions[static_cast<size_t>(c[1])];
            const auto& p2 = positions[static_cast<size_t>(c[2])];
            const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
            const float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
            const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
            const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (int k = 0; k < 3; ++k) {
                t.corners[k] = c[static_cast<size_t>(k)];
                t.normal[k] = n[k] / l;
            }
            t.material = 0;
            g->triangles.push_back(t);
            for (int k = 0; k < 3; ++k) {
                const int32_t a = c[static_cast<size_t>(k)], b = c[static_cast<size_t>((k + 1) % 3)];
                bool known = false;
                for (const Edge& e : g->edges) known = known || (e.a == a && e.b == b) || (e.a == b && e.b == a);
                if (known) continue;
                Edge e;
                e.a = a;
                e.b = b;
                g->edges.push_back(e);
            }
        }
        g->triangleCount = static_cast<int32_t>(g->triangles.size());
        g->edgeCount = static_cast<int32_t>(g->edges.size());
        g->castShadows = casts ? 1 : 0;
        g->receiveShadows = 1;
        g->node = node;
        g->renderer = renderer;
        g->cullMode = 1;
        object.AddGeometrie(std::move(g));
    };
    mesh(nodeAt(0, 0, 20), {{-30, -30, 0}, {-30, 30, 0}, {30, -30, 0}, {30, 30, 0}}, {{0, 1, 2}, {2, 1, 3}}, false);
    std::vector<std::array<float, 3>> corners;
    for (int i = 0; i < 8; ++i) corners.push_back({i & 1 ? 2.0f : -2.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 2.0f : -2.0f});
    const int32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<std::array<int32_t, 3>> cube;
    for (const auto& q : faces) {
        cube.push_back({q[0], q[1], q[2]});
        cube.push_back({q[0], q[2], q[3]});
    }
    mesh(nodeAt(0, 0, 10), corners, cube, true);
    FinishObject(object);
    for (auto& g : object.geometries) PrepareGeometrie(*g);
}

TEST_F(SceneFrameTest, ShadowsOffDrawEachLightWithoutVolumes)
{
    gConfig.backgroundColor = 0x000000;
    gConfig.border = 0;
    gConfig.fogEnabled = 0;
    manager->AddObject(0, "shadowed.fob", 0.0f, 1);  // no such file: an empty object to fill
    Object* object = manager->GetObject(0);
    ASSERT_NE(object, nullptr);
    BuildShadowScene(*object, manager->Renderer());
    auto darkPixels = [&] {
        std::vector<uint8_t> rgba(kSize * kSize * 4);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        int dark = 0;
        for (size_t i = 0; i < rgba.size(); i += 4) dark += rgba[i] < 20 ? 1 : 0;
        return dark;
    };
    manager->Start();
    manager->Frame(40.0f);
    EXPECT_EQ(manager->Stats().shadows[0], 1);
    const int withShadows = darkPixels();
    gConfig.shadows = 0;
    manager->Frame(40.0f);
    EXPECT_EQ(manager->Stats().shadows[1], 0);
    const int withoutShadows = darkPixels();
    EXPECT_LT(withoutShadows + 500, withShadows) << "the cube's shadow is lit again";
}

TEST_F(SceneFrameTest, ThreeScreenshotsAreNumberedFromZero)
{
    manager->Start();
    manager->Frame(40.0f);
    for (int i = 0; i < 3; ++i) manager->Screenshot();
    EXPECT_EQ(manager->ScreenshotCounter(), 3);
    for (int i = 0; i < 3; ++i) {
        std::string path = dir.File("screenshots/shot" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(std::filesystem::file_size(path), 54u + kSize * kSize * 3u);
    }
}

TEST_F(SceneFrameTest, LoadingScreenDrawsTheProgressLine)
{
    test::WriteFile(dir.File("hud.fnt"), FontFileBytes());
    gConfig.backgroundColor = 0x000000;
    manager->SetHUD("hud.fnt", "", "", "");
    manager->SetLoading(false);
    manager->AddObject(0, "object.fob", 0.0f, 2);
    // Without a GL device nothing is swapped: the back buffer holds the
    // loading screen, its text row at 0.69 of the height.
    qgl.ReadBuffer(GL_BACK);
    uint8_t row[kSize * 4] = {};
    qgl.ReadPixels(0, kSize - 1 - static_cast<int>(0.69f * kSize) - 3, kSize, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
    int bright = 0;
    for (int x = 0; x < kSize; ++x) bright += row[x * 4] > 200 ? 1 : 0;
    EXPECT_GT(bright, 20);
}

TEST_F(SceneFrameTest, LoadingBarGrowsOneStepPerObjectLineWithLoadingOff)
{
    // A light grey progress image (the colour key is green).
    std::vector<uint8_t> grey(16 * 16 * 4, 0xe0);
    ASSERT_TRUE(WriteBMP(dir.File("progress.bmp").c_str(), grey.data(), 16, 16, true));
    gConfig.backgroundColor = 0x000000;
    manager->SetHUD("", "", "", "progress.bmp");
    ASSERT_GE(manager->ProgressBar(), 0);
    manager->SetLoading(false);  // viewer mode: the script's objects are not loaded
    const int row = static_cast<int>(0.755f * kSize);  // inside the bar, 0.74 to 0.77 of the height
    for (int k = 0; k < 4; ++k) {
        manager->AddObject(0, "object.fob", 0.0f, 4);
        EXPECT_NEAR(BrightPixels(0, row, kSize, row + 1), k * kSize / 4, 2) << k;
        EXPECT_EQ(BrightPixels(0, row + 10, kSize, row + 11), 0) << k;
    }
    EXPECT_EQ(manager->ObjectCount(), 0);
}

TEST_F(SceneFrameTest, TrailBlendsThePreviousFrameTheRightWayUp)
{
    RenderState& r = *manager->Renderer();
    Hud& hud = *manager->GetHud();
    // The previous frame: white in the top half, black below.
    r.ClearColour(0xff000000u);
    r.ClearDepth();
    hud.Begin();
    hud.DrawQuad(0xffffffffu, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f);
    ASSERT_GE(Pixel(128, 10), 250);
    ASSERT_LE(Pixel(128, 200), 2);
    hud.GrabFrame();
    // The next frame is black; the trail lays the previous one over it at
    // half opacity and keeps the blend for the frame after.
    r.ClearColour(0xff000000u);
    hud.Begin();
    r.SetBlend(BlendMode::AlphaBlend);
    hud.Trail(0.5f);
    EXPECT_FLOAT_EQ(hud.Flash(), 0.5f);
    EXPECT_NEAR(Pixel(128, 10), 127, 6);
    EXPECT_LE(Pixel(128, 200), 2);
    r.ClearColour(0xff000000u);
    hud.Begin();
    hud.Trail(0.5f);
    EXPECT_NEAR(Pixel(128, 10), 63, 6);
}

TEST_F(SceneFrameTest, TextBoxFillsTheMeasuredTextAndOutlinesIt)
{
    test::WriteFile(dir.File("hud.fnt"), FontFileBytes());
    manager->SetHUD("hud.fnt", "", "", "");
    Font* font = manager->GetHud()->GetFont();
    ASSERT_NE(font, nullptr);
    manager->Renderer()->ClearColour(0xff000000u);
    manager->Renderer()->ClearDepth();
    manager->GetHud()->Begin();
    // Glyphs of 4 x 8 pixels on this 256-pixel screen, lines 3.2 pixels
    // apart: "ABCDEFGH" and five more lines give a box of 32 + 2 x 1.28 by
    // 6 x 3.2 + 1.28 pixels from (0.245, 0.5) of the screen: columns 62.7
    // to 97.3, rows 128 to 148.5.
    const char* text = "ABCDEFGH\nA\nA\nA\nA\nA";
    float width = 0.0f, height = 0.0f;
    const TextBox screen{0.0f, 1.0f, 1.0f, 0.0f};
    font->MeasureText(text, 1.0f, screen, &width, &height);
    EXPECT_FLOAT_EQ(width, 0.125f);
    EXPECT_FLOAT_EQ(height, 0.075f);
    font->DrawTextBox(text, 0.25f, 0.5f, 1.0f, 0xff808080u, 0xffffffffu, screen);
    const int inside = Pixel(75, 135);
    EXPECT_GT(inside, 100);
    EXPECT_LT(inside, 150);
    EXPECT_LE(Pixel(79, 152), 2);   // below the box
    EXPECT_LE(Pixel(101, 138), 2);  // right of it
    EXPECT_LE(Pixel(58, 138), 2);   // left of it
    // The outline runs round the edges and never across the box.
    EXPECT_GT(BrightPixels(60, 136, 66, 141), 0);   // left edge
    EXPECT_GT(BrightPixels(94, 136, 100, 141), 0);  // right edge
    EXPECT_GT(BrightPixels(76, 126, 84, 131), 0);   // top edge
    EXPECT_GT(BrightPixels(76, 146, 84, 151), 0);   // bottom edge
    EXPECT_EQ(BrightPixels(74, 133, 87, 144), 0);   // centre, where diagonals would cross
}

// The statistics overlay and the open console share the top left corner:
// the overlay moves below the console's lines, so the input line is never
// drawn over. Solid glyphs make every printed character a white block.
TEST_F(SceneFrameTest, OverlayStaysClearOfTheOpenConsole)
{
    test::WriteFile("blocks.fnt", FontFileBytes());
    KeyboardMouse keyboard{kSize, kSize};
    manager = std::make_unique<SceneManager>(nullptr, &keyboard, kSize, kSize, 8);
    manager->SetHUD("blocks.fnt", "", "", "");
    gConfig.border = 0;
    gConfig.backgroundColor = 0x000000;
    manager->Start();
    auto frame = [&](bool stats) {
        gConfig.stats = stats ? 1 : 0;
        manager->Frame(40.0f);
        std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    };
    // Bright pixels in rows y0 to y1 counted from the top.
    auto bright = [](const std::vector<uint8_t>& rgba, int y0, int y1) {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kSize; ++x) count += rgba[(static_cast<size_t>(kSize - 1 - y) * kSize + x) * 4] > 200;
        return count;
    };
    const int consoleBottom = static_cast<int>(DebugConsole::kLineSpacing * 16 * kSize);  // 16 lines
    const int overlayTop = static_cast<int>(SceneManager::OverlayTop(true, 16) * kSize);
    ASSERT_GT(overlayTop, consoleBottom);

    // Console closed: the overlay begins at the top.
    EXPECT_GT(bright(frame(true), 0, 8), 0);
    EXPECT_EQ(bright(frame(false), 0, kSize), 0);

    // Backslash opens the console; its input line shows the marker at the top.
    test::Hold(keyboard, SceneManager::kKeyConsole, true);
    const std::vector<uint8_t> consoleOnly = frame(false);
    test::Hold(keyboard, SceneManager::kKeyConsole, false);
    ASSERT_TRUE(manager->ConsoleOn());
    ASSERT_GT(bright(consoleOnly, 0, 8), 0);
    EXPECT_EQ(bright(consoleOnly, overlayTop, kSize), 0);

    // With the overlay too: the console's rows are exactly as before, the
    // overlay's lines are below them.
    const std::vector<uint8_t> both = frame(true);
    EXPECT_EQ(bright(both, 0, consoleBottom), bright(consoleOnly, 0, consoleBottom));
    const size_t consoleBytes = static_cast<size_t>(consoleBottom) * kSize * 4;
    EXPECT_TRUE(std::equal(both.end() - static_cast<std::ptrdiff_t>(consoleBytes), both.end(),
                           consoleOnly.end() - static_cast<std::ptrdiff_t>(consoleBytes)))
        << "the overlay drew over the console's lines";
    EXPECT_GT(bright(both, overlayTop, kSize), 8 * 16) << "no overlay lines below the console";
}

// Each overlay line names what it counts; pairs of different things are no
// longer printed as "x of y".
TEST(StatisticsOverlay, LinesSayWhatTheyCount)
{
    FrameStats stats = {};
    stats.lights = 2;
    stats.nodes[0] = stats.nodes[1] = 14;
    stats.objects[0] = 9;
    stats.objects[1] = 12;
    stats.polys[0] = 900;
    stats.polys[1] = 1200;
    stats.materials[0] = 27;
    stats.materials[1] = 5;
    stats.textures[0] = 54;
    stats.textures[1] = 5;
    stats.shadows[0] = 3;
    stats.shadows[1] = 4;
    const char* expected[SceneManager::kOverlayLines] = {
        "rendertime: 16.50 ms",
        "lights: 2",
        "geometry draws: 9 of 12 in view",
        "shadow volumes: 3 of 4 drawn",
        "triangles: 900 of 1200 drawn",
        "material changes: 27 (scene: 5 materials)",
        "texture binds: 54 (scene: 5 textures)",
        "nodes: 14",
    };
    for (int row = 0; row < SceneManager::kOverlayLines; ++row) {
        char line[96];
        SceneManager::OverlayLine(stats, 16.5f, row, line, sizeof line);
        EXPECT_STREQ(line, expected[row]);
    }
}

} // namespace
} // namespace varneth
