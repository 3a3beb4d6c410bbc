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

} // namespace
} // namespace varneth
