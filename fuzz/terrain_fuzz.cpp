// Terrain height maps on arbitrary bytes: the BMP reader, then the terrain
// build (heights, normals, quadtree errors) and a walk over what it built,
// must never read or write out of range. The same bytes are also taken as
// raw pixels of a small map whose size the first byte chooses, so that the
// build and the walk see every height pattern, not only valid BMP files.
#include "math/matrix43.h"
#include "image/image_file.h"
#include "render/render_state.h"
#include "terrain/terrain.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void CountPatch(void* user, int32_t, int32_t, int32_t w, int32_t h)
{
    *static_cast<int64_t*>(user) += static_cast<int64_t>(w) * h;
}

void BuildAndWalk(const varneth::ImagePixels& image, float threshold)
{
    const float box[6] = {-50.0f, 50.0f, 10.0f, -10.0f, -50.0f, 50.0f};
    varneth::Terrain terrain(nullptr);
    if (!terrain.Build(image, "fuzz.bmp", box)) return;
    varneth::ViewBounds view;
    view.xMin = view.yMin = -1.0f;
    view.xMax = view.yMax = 1.0f;
    view.near = 0.1f;
    view.far = 10000.0f;
    varneth::Matrix43 ahead;
    ahead.m[3][2] = 120.0f;
    int64_t area = 0;
    terrain.Walk(ahead, view, threshold, false, CountPatch, &area);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    varneth::ImagePixels image;
    if (varneth::DecodeBMP(data, size, &image, true, "fuzz.bmp")) BuildAndWalk(image, 0.5f);

    if (size < 1) return 0;
    // Sides 1 to 128 (one more, never a power of two above 2, when the top
    // bit is set), pixels from the bytes that follow.
    varneth::ImagePixels raw;
    raw.width = (1 << (data[0] & 7)) + (data[0] >> 7);
    raw.height = 1 << ((data[0] >> 3) & 7);
    raw.pixels.assign(static_cast<size_t>(raw.width) * static_cast<size_t>(raw.height) * 4u, 0);
    const size_t copy = size - 1 < raw.pixels.size() ? size - 1 : raw.pixels.size();
    if (copy > 0) memcpy(raw.pixels.data(), data + 1, copy);
    BuildAndWalk(raw, (data[0] & 0x40) ? 0.0f : 2.0f);
    return 0;
}
