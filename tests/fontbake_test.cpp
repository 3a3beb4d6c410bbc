// Font files: the writer's layout and packing, and a real font baked with
// varneth-fontbake read back field by field.
#include "render/font.h"
#include "render/font_file_writer.h"
#include "resources/byte_cursor.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace varneth {
namespace {

// Bytes taken by the glyph table of every file; the empty-writer check below adds it to the header
// and coverage sizes to predict a file's exact length.
constexpr int kTableSize = FontFileWriter::kGlyphCount * FontFileWriter::kGlyphRecordSize;

// One font file as read back: the image size, one rectangle per byte code, and `width * height`
// coverage bytes stored row by row.
struct ParsedFont {
    uint32_t width = 0;
    uint32_t height = 0;
    FontGlyphRect glyphs[256];
    std::vector<uint8_t> coverage;
};

// Reads a font file strictly: the sizes must account for every byte.
bool Parse(const std::vector<uint8_t>& bytes, ParsedFont* font)
{
    // The header is read first, then 256 records of five signed fields in the order left, right,
    // top, bottom, offset, and then exactly `width * height` coverage bytes.
    ByteCursor cursor(bytes.data(), bytes.size());
    font->width = cursor.U32();
    font->height = cursor.U32();
    for (FontGlyphRect& g : font->glyphs) {
        g.left = cursor.I32();
        g.right = cursor.I32();
        g.top = cursor.I32();
        g.bottom = cursor.I32();
        g.offset = cursor.I32();
    }
    // The product is taken in `size_t` so that two large 32-bit sizes cannot wrap before the
    // length check.
    size_t size = static_cast<size_t>(font->width) * font->height;
    const uint8_t* coverage = cursor.Take(size);
    // A short file and a file with trailing bytes both fail. The copy runs only after this check,
    // so a failed `Take` never reaches `assign`.
    if (!cursor.Ok() || cursor.Remaining() != 0) return false;
    font->coverage.assign(coverage, coverage + size);
    return true;
}

// A rectangle with no area counts as empty. For example, a space with width 7 and `bottom == top`
// is empty.
bool Empty(const FontGlyphRect& g) { return g.right <= g.left || g.bottom <= g.top; }

// Rectangles are half-open, so two cells that only share an edge (`a.right == b.left`) do not
// overlap.
bool Overlap(const FontGlyphRect& a, const FontGlyphRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(FontFileWriter, PacksCellsApartAndWritesTheFileLayout)
{
    test::LogCapture log;
    FontFileWriter writer;
    // Cells of distinct sizes, each filled with its own code as coverage.
    struct Cell {
        int code, width, height, offset;
    };
    // The sizes all differ, and one offset is negative. Each cell's coverage value is its own
    // code, so a pixel copied into the wrong place shows up as a wrong value.
    const Cell cells[] = {{'A', 10, 12, 2}, {'g', 8, 14, 6}, {'.', 3, 3, 11}, {200, 30, 20, -1}, {255, 1, 1, 0}};
    for (const Cell& c : cells) {
        std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height, static_cast<uint8_t>(c.code));
        ASSERT_TRUE(writer.AddGlyph(c.code, c.width, c.height, c.offset, pixels.data(), c.width));
    }
    // A glyph with zero height and no pixels is still accepted, so it can carry an advance and an
    // offset without ink.
    ASSERT_TRUE(writer.AddGlyph(' ', 7, 0, 9, nullptr, 0));
    ASSERT_TRUE(writer.Pack());

    ParsedFont font;
    ASSERT_TRUE(Parse(writer.FileBytes(), &font));
    // This small set is expected to fit the narrowest image, and the packer never makes the image
    // taller than it is wide.
    EXPECT_EQ(font.width, FontFileWriter::kMinImageWidth);
    EXPECT_LE(font.height, font.width);
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.code);
        const FontGlyphRect& g = font.glyphs[c.code];
        EXPECT_EQ(g.right - g.left, c.width);
        EXPECT_EQ(g.bottom - g.top, c.height);
        EXPECT_EQ(g.offset, c.offset);
        // These ASSERTs stop the test before the ring scan below whenever a rectangle lies closer
        // to the image edge than the padding.
        ASSERT_GE(g.left, FontFileWriter::kPadding);
        ASSERT_GE(g.top, FontFileWriter::kPadding);
        ASSERT_LE(g.right + FontFileWriter::kPadding, static_cast<int>(font.width));
        ASSERT_LE(g.bottom + FontFileWriter::kPadding, static_cast<int>(font.height));
        // Every pixel of the rectangle is the glyph's, and the padding ring
        // around it is empty.
        for (int y = g.top - 1; y <= g.bottom; ++y) {
            for (int x = g.left - 1; x <= g.right; ++x) {
                bool inside = x >= g.left && x < g.right && y >= g.top && y < g.bottom;
                // For 'A', whose coverage is 65, every pixel of the 10 x 12 rectangle must read
                // 65, and the one-pixel ring around it must read 0.
                EXPECT_EQ(font.coverage[static_cast<size_t>(y) * font.width + x], inside ? c.code : 0);
            }
        }
    }
    EXPECT_EQ(font.glyphs[' '].right - font.glyphs[' '].left, 7) << "a space keeps its advance";
    EXPECT_EQ(font.glyphs[' '].bottom, font.glyphs[' '].top);
    EXPECT_EQ(font.glyphs[' '].offset, 9);
    // A code that was never added keeps an empty rectangle.
    EXPECT_TRUE(Empty(font.glyphs['B']));
    EXPECT_EQ(log.ErrorCount(), 0);
}

TEST(FontFileWriter, RefusesWhatTheFileCannotHold)
{
    test::LogCapture log;
    test::TextTableScope text;
    FontFileWriter writer;
    uint8_t pixel = 255;
    // Codes outside 0..255, a null pixel pointer for a glyph with height, and a pitch shorter than
    // the width are each refused. Each refusal logs one error, five in all.
    EXPECT_FALSE(writer.AddGlyph(256, 1, 1, 0, &pixel, 1));
    EXPECT_FALSE(writer.AddGlyph(-1, 1, 1, 0, &pixel, 1));
    EXPECT_FALSE(writer.AddGlyph('a', 1, 1, 0, nullptr, 1)) << "pixels promised but none given";
    EXPECT_FALSE(writer.AddGlyph('a', 4, 1, 0, &pixel, 1)) << "pitch shorter than a row";
    EXPECT_FALSE(writer.AddGlyph('a', FontFileWriter::kMaxImageSize, 1, 0, &pixel, 1));
    EXPECT_EQ(log.ErrorCount(), 5);

    // 256 cells of 300 x 300 pixels need more than one 4096 x 4096 image.
    std::vector<uint8_t> big(300 * 300, 1);
    // 256 cells of 300 x 300 make 23,040,000 pixels, which is more than the 16,777,216 pixels of a
    // 4096 x 4096 image, so no packing can succeed.
    for (int code = 0; code < 256; ++code) ASSERT_TRUE(writer.AddGlyph(code, 300, 300, 0, big.data(), 300));
    // The log is cleared here so that only `Pack`'s message is searched.
    log.Clear();
    EXPECT_FALSE(writer.Pack());
    EXPECT_TRUE(log.Contains("4096 x 4096")) << log.Dump();

    test::ScratchDir dir;
    FontFileWriter small;
    ASSERT_TRUE(small.Pack());
    EXPECT_FALSE(small.Write(dir.File("no/such/folder/font.fnt").c_str()));
    EXPECT_TRUE(small.Write(dir.File("font.fnt").c_str()));
    // An empty writer still packs and writes its 8-byte header, the full table, and a 128-byte
    // coverage block.
    EXPECT_EQ(test::ReadFileBytes(dir.File("font.fnt")).size(), 8u + kTableSize + 64u * 2u);
}

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Tool() { return std::string(VARNETH_BINARY_DIR) + "/varneth-fontbake"; }

// Returns the tool's exit code, or -1 when it did not exit normally, for example when a signal
// killed it. The arguments are pasted in unquoted, so callers quote the paths themselves.
int RunTool(const std::string& arguments)
{
    const std::string tool = Tool();
    std::string command = "'" + tool + "' " + arguments + " > /dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Before each test, the fixture bakes DejaVu Sans at size 32 into a scratch folder and parses the
// result strictly. It skips the test when the font is not installed.
class BakedDejaVu : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
        ASSERT_TRUE(std::filesystem::exists(Tool())) << "varneth-fontbake is not built";
        file_ = dir_.File("dejavu32.fnt");
        ASSERT_EQ(RunTool(std::string(kDejaVu) + " 32 '" + file_ + "'"), 0);
        bytes_ = test::ReadFileBytes(file_);
        ASSERT_TRUE(Parse(bytes_, &font_)) << "the file's sizes do not match its bytes";
    }

    const FontGlyphRect& G(unsigned char c) const { return font_.glyphs[c]; }
    int Width(unsigned char c) const { return G(c).right - G(c).left; }
    int Height(unsigned char c) const { return G(c).bottom - G(c).top; }
    // Height is added to the offset. For example, offset 10 and height 20 put the ink's lowest row
    // 30 pixels below the line top.
    int Bottom(unsigned char c) const { return G(c).offset + Height(c); }  // below the line top

    test::ScratchDir dir_;
    std::string file_;
    std::vector<uint8_t> bytes_;
    ParsedFont font_;
};

TEST_F(BakedDejaVu, GlyphRectanglesAreSane)
{
    EXPECT_GT(font_.width, 0u);
    EXPECT_LE(font_.width, FontFileWriter::kMaxImageSize);
    EXPECT_GT(font_.height, 0u);
    EXPECT_LE(font_.height, font_.width);

    std::vector<int> drawn;
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const FontGlyphRect& g = font_.glyphs[code];
        // Codes 0-31 and 127-159 get all-zero rectangles. Code 0xa0 is treated like the space.
        bool control = code < 32 || (code >= 127 && code < 160);
        if (control) {
            EXPECT_TRUE(g.left == 0 && g.right == 0 && g.top == 0 && g.bottom == 0);
            continue;
        }
        if (code == ' ' || code == 0xa0) {
            EXPECT_GT(g.right - g.left, 4) << "spaces advance";
            EXPECT_EQ(g.bottom, g.top) << "and draw nothing";
            continue;
        }
        // Every printable Latin-1 character has ink in DejaVu Sans.
        ASSERT_FALSE(Empty(g));
        EXPECT_GE(g.left, 0);
        EXPECT_GE(g.top, 0);
        EXPECT_LE(g.right, static_cast<int>(font_.width));
        EXPECT_LE(g.bottom, static_cast<int>(font_.height));
        // At size 32, two ems are 64 pixels.
        EXPECT_LE(g.right - g.left, 64) << "no wider than two ems";
        EXPECT_LE(g.bottom - g.top, 64);
        EXPECT_GE(g.offset, -8) << "no higher than a little above the line";
        EXPECT_LE(g.offset + (g.bottom - g.top), 48) << "no lower than the descender";
        int ink = 0;
        for (int y = g.top; y < g.bottom; ++y)
            for (int x = g.left; x < g.right; ++x) ink += font_.coverage[static_cast<size_t>(y) * font_.width + x] > 0;
        EXPECT_GT(ink, 0);
        drawn.push_back(code);
    }
    // Every pair of inked glyphs is compared. Spaces and control codes are left out because their
    // rectangles have no area.
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(Overlap(font_.glyphs[drawn[i]], font_.glyphs[drawn[j]])) << drawn[i] << " and " << drawn[j];

    // Shapes of the letters show through the rectangles and offsets.
    EXPECT_EQ(Bottom('x'), Bottom('X')) << "both stand on the baseline";
    // A larger offset means the ink starts further down from the line top.
    EXPECT_GT(G('x').offset, G('X').offset) << "lower case starts lower";
    EXPECT_GT(Bottom('g'), Bottom('x')) << "g descends below the baseline";
    EXPECT_LT(G(0xc9).offset, G('E').offset) << "the accent of E-acute sits above E";
    EXPECT_LT(Width('i'), Width('W'));
    EXPECT_EQ(Width('0'), Width('8')) << "figures share one advance";
    EXPECT_EQ(Bottom('0'), Bottom('8'));
}

TEST_F(BakedDejaVu, FontLoadsTheBakedFile)
{
    test::LogCapture log;
    Font font(nullptr, "", 640, 480);
    // The loader reads the same bytes the fixture parsed, so any failure here lies in `Font` and
    // not in the file.
    ASSERT_TRUE(font.LoadFromBytes(bytes_.data(), bytes_.size())) << log.Dump();
    EXPECT_GT(font.GlyphWidth('W'), font.GlyphWidth('i'));
    EXPECT_GT(font.Glyph('A').s1, font.Glyph('A').s0);
    EXPECT_EQ(log.ErrorCount(), 0);
}

TEST(FontBakeTool, RefusesBadArgumentsAndUnreadableFonts)
{
    test::ScratchDir dir;
    test::WriteFile(dir.File("not_a_font.ttf"), std::string("this is no font"));
    struct Case {
        std::string arguments;
    };
    // The cases are: no arguments, no output path, a non-numeric size, a zero size, a missing
    // input, and a file that is not a font.
    const Case cases[] = {
        {""},
        {std::string(kDejaVu) + " 32"},
        {std::string(kDejaVu) + " big '" + dir.File("a.fnt") + "'"},
        {std::string(kDejaVu) + " 0 '" + dir.File("a.fnt") + "'"},
        {std::string("'").append(dir.File("missing.ttf")) + "' 32 '" + dir.File("a.fnt") + "'"},
        {std::string("'").append(dir.File("not_a_font.ttf")) + "' 32 '" + dir.File("a.fnt") + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_NE(RunTool(c.arguments), 0);
        // No failing run may leave an output file behind.
        EXPECT_FALSE(std::filesystem::exists(dir.File("a.fnt")));
    }
    // An output folder that does not exist: a failure, said in words even
    // where there is no language file.
    const std::string log = dir.File("stderr.txt");
    // The tool runs from inside the scratch folder, and its error stream is kept in a file so the
    // message text can be checked.
    const std::string command = "cd '" + dir.Path() + "' && '" + Tool() + "' " + kDejaVu + " 20 '" +
                                dir.File("missing/a.fnt") + "' 2> '" + log + "' > /dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    const std::string said = test::ReadFileText(log);
    EXPECT_NE(said.find("cannot write"), std::string::npos) << said;
    // The message must describe the write failure and must not say that something was not found.
    EXPECT_EQ(said.find("not found"), std::string::npos) << said;
}

} // namespace
} // namespace varneth
