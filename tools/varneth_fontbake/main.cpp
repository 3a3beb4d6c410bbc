// varneth-fontbake: rasterises a TrueType/OpenType font into the engine's
// font file.
//   varneth-fontbake FONT PIXELS OUT
// Character codes 32 to 255 are read as Latin-1 (the same Unicode code
// points); codes without a glyph in the font, and the control codes, stay
// empty. PIXELS is the em size in pixels. Each glyph cell is as wide as the
// character's advance (the engine advances by the cell width) and as tall
// as its bitmap; its offset places it below the line's top, which lies one
// ascender above the baseline.
#include "render/font_file_writer.h"
#include "resources/error_log.h"
#include "resources/language_file.h"
#include "resources/option_parser.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace varneth;

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 255;
constexpr int kMinPixels = 4;
constexpr int kMaxPixels = 512;

const ProgramSpec kProgram = {
    "varneth-fontbake",
    "FONT PIXELS OUT",
    "Rasterises a TrueType or OpenType font into the font file of the Varneth\n"
    "engine. Character codes 32 to 255 are read as Latin-1; codes without a\n"
    "glyph in the font, and the control codes, stay empty. PIXELS is the em\n"
    "size in pixels (4 to 512).",
    nullptr,
    0,
    "Example:\n"
    "  varneth-fontbake /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 20 \\\n"
    "      data/fonts/hud.fnt\n"
    "\n"
    "Exit status:\n"
    "  0  written\n"
    "  1  the font cannot be read or the file cannot be written\n"
    "  2  wrong use\n",
};

void PrintErrors(void*, uint32_t colour, const char* text)
{
    if (colour == kColourError && text[0]) fprintf(stderr, "varneth-fontbake: %s\n", text);
}

bool IsControlCode(int code) { return code == 127 || (code >= 128 && code < 160); }

int RoundPixels(FT_Pos value26_6) { return static_cast<int>((value26_6 + 32) >> 6); }

// Adds every glyph of the face to the writer; false on a FreeType failure.
bool BakeGlyphs(FT_Face face, FontFileWriter* writer)
{
    int ascender = RoundPixels(face->size->metrics.ascender);
    std::vector<uint8_t> cell;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        if (IsControlCode(code)) continue;
        FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(code));
        if (index == 0) continue;
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) {
            fprintf(stderr, "varneth-fontbake: glyph %d cannot be rendered\n", code);
            return false;
        }
        FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0 && bitmap.width > 0) {
            fprintf(stderr, "varneth-fontbake: glyph %d is not a grey-level bitmap\n", code);
            return false;
        }
        int advance = std::max(0, RoundPixels(slot->advance.x));
        int bitmapWidth = static_cast<int>(bitmap.width);
        int rows = static_cast<int>(bitmap.rows);
        // A negative left bearing is pulled into the cell; ink beyond the
        // advance widens it, so no glyph loses pixels.
        int x0 = std::max(0, slot->bitmap_left);
        int width = std::max(advance, bitmapWidth > 0 ? x0 + bitmapWidth : 0);
        int height = bitmapWidth > 0 ? rows : 0;
        cell.assign(static_cast<size_t>(width) * static_cast<size_t>(std::max(height, 1)), 0);
        for (int y = 0; y < height; ++y) {
            const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
            std::copy(source, source + bitmapWidth, &cell[static_cast<size_t>(y) * width + static_cast<size_t>(x0)]);
        }
        if (!writer->AddGlyph(code, width, height, ascender - slot->bitmap_top, cell.data(), width)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    if (args.PositionalCount() != 3) return args.UsageError("needs FONT, PIXELS and OUT");
    const char* fontFile = args.Positional(0);
    const char* outFile = args.Positional(2);
    char* end = nullptr;
    long pixels = strtol(args.Positional(1), &end, 10);
    if (!end || *end || pixels < kMinPixels || pixels > kMaxPixels)
        return args.UsageError("PIXELS must be a whole number from %d to %d", kMinPixels, kMaxPixels);

    // Engine errors go to stderr, with their texts when the tool runs where
    // the language file is.
    ErrorLog log("varneth-fontbake", false, false);
    TextTable table;
    // Without the language file keyed messages stay empty and unshown (an
    // empty table would report every key as missing instead); the tool's own
    // lines below still say what failed.
    const std::string language = FindLanguageFile();
    if (!language.empty()) {
        table.Load(language.c_str());
        gTextTable = &table;
    }
    log.SetSink(PrintErrors, nullptr);
    gErrorLog = &log;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int result = 1;
    if (FT_Init_FreeType(&library) != 0) {
        fprintf(stderr, "varneth-fontbake: FreeType cannot start\n");
    } else if (FT_New_Face(library, fontFile, 0, &face) != 0) {
        fprintf(stderr, "varneth-fontbake: %s is not a font FreeType can read\n", fontFile);
    } else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 ||
               FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) {
        fprintf(stderr, "varneth-fontbake: %s has no Unicode character map or no size %ld\n", fontFile, pixels);
    } else {
        FontFileWriter writer;
        if (!BakeGlyphs(face, &writer)) {
            // said by BakeGlyphs
        } else if (!writer.Pack()) {
            fprintf(stderr, "varneth-fontbake: the glyphs of %s do not fit one font image\n", fontFile);
        } else if (!writer.Write(outFile)) {
            fprintf(stderr, "varneth-fontbake: cannot write %s\n", outFile);
        } else {
            printf("%s: %u x %u pixels\n", outFile, writer.Width(), writer.Height());
            result = 0;
        }
    }
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    gErrorLog = nullptr;
    gTextTable = nullptr;
    return result;
}
