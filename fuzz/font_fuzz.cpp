// Font files: any bytes either load a font whose layout stays in range, or
// fail with one logged error.
#include "render/font.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    varneth::Font font(nullptr, "fuzz.fnt", 640, 480);
    if (font.LoadFromBytes(data, size)) {
        static varneth::TextQuad quads[varneth::Font::kMaxQuads];
        const varneth::TextBox box = {0.0f, 0.5f, 1.0f, 0.0f};
        float width = 0.0f, height = 0.0f;
        font.MeasureText("The quick brown fox\njumps over the lazy dog", 1.0f, box, &width, &height);
        font.LayoutText("The quick brown fox\njumps over the lazy dog", 0.1f, 0.1f, 1.5f, box,
                        varneth::TextAlign::Centre, quads, varneth::Font::kMaxQuads);
    }
    return 0;
}
