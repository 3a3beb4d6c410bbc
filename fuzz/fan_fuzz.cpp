// Animated-texture container on arbitrary bytes: chunk search, offset table
// and the embedded images of the first frames.
#include "image/image_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t count = 0, rate = 0, type = 0;
    if (!varneth::DecodeFANInfo(data, size, &count, &rate, &type)) return 0;
    for (int32_t i = -1; i < count && i < 4; ++i) {
        varneth::ImagePixels image;
        varneth::DecodeFANFrame(data, size, &image, true, i, "fuzz.fan");
    }
    return 0;
}
