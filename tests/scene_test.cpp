// Scene manager subsystem: debug console, font layout, heads-up display,
// scene scripts, scene switching and the frame.
#include "application/engine_config.h"
#include "effects/hud.h"
#include "render/font.h"
#include "scene/debug_console.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstring>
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

// A 64 x 64 font for a 64 x 64 reference screen: every glyph 4 pixels wide
// and 8 high, so a glyph is 1/16 of the screen wide and line height is
// 0.8 x 4/64 = 0.05.
std::vector<uint8_t> FontFileBytes(uint32_t width = 64, uint32_t height = 64, size_t coverageBytes = 64 * 64)
{
    std::vector<uint8_t> bytes;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(width);
    u32(height);
    for (int c = 0; c < 256; ++c) {
        u32(0);  // left
        u32(4);  // right
        u32(0);  // top
        u32(8);  // bottom
        u32(0);  // vertical offset
    }
    for (size_t i = 0; i < coverageBytes; ++i) bytes.push_back(static_cast<uint8_t>(i & 0xff));
    return bytes;
}

class FontLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint8_t> bytes = FontFileBytes();
        ASSERT_TRUE(font.LoadFromBytes(bytes.data(), bytes.size()));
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
    EXPECT_FLOAT_EQ(font.Glyph('A').s1, 4.0f / 64.0f);
    ASSERT_EQ(font.Image().size(), 64u * 64u * 4u);
    EXPECT_EQ(font.Image()[0], 255);
    EXPECT_EQ(font.Image()[5 * 4 + 3], 5);  // alpha = coverage
}

TEST_F(FontLayoutTest, BrokenOrOversizedFilesLeaveTheFontEmpty)
{
    test::TextTableScope texts;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> truncatedGlyphs = FontFileBytes();
    truncatedGlyphs.resize(8 + 100);
    const Case cases[] = {
        {"empty", {}},
        {"glyph table cut short", truncatedGlyphs},
        {"coverage cut short", FontFileBytes(64, 64, 64 * 63)},
        {"zero width", FontFileBytes(0, 64, 0)},
        {"wider than any texture", FontFileBytes(5000, 1, 5000)},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        Font broken(nullptr, "broken.fnt", 64, 64);
        EXPECT_FALSE(broken.LoadFromBytes(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_FALSE(broken.IsLoaded()) << c.what;
        EXPECT_EQ(log.ErrorCount(), 1) << c.what;
        EXPECT_EQ(broken.LayoutText("AB", 0, 0, 1, wide, TextAlign::Left, quads, Font::kMaxQuads), 0) << c.what;
        EXPECT_EQ(broken.GlyphWidth('A'), 0.0f) << c.what;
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
    // The fourth glyph is cut at the box edge with its texture coordinate.
    EXPECT_FLOAT_EQ(quads[3].x1, 0.2f);
    EXPECT_NEAR(quads[3].s1, 0.2f * (4.0f / 64.0f), 1e-6f);
    // A box below the text drops everything; one above cuts the glyph top.
    const TextBox below{0.0f, 1.0f, 1.0f, 0.5f};
    EXPECT_EQ(Layout("ABC", below), 0);
    const TextBox cutTop{0.0f, 1.0f, 1.0f, 0.1f};
    ASSERT_EQ(Layout("A", cutTop), 1);
    EXPECT_FLOAT_EQ(quads[0].y0, 0.1f);
    EXPECT_FLOAT_EQ(quads[0].t0, 0.1f);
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

} // namespace
} // namespace varneth
