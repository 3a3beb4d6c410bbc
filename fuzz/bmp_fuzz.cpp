// BMP reader on arbitrary bytes: must never read or write out of range.
#include "image/image_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    varneth::ImagePixels image;
    varneth::DecodeBMP(data, size, &image, (size & 1) != 0, "fuzz.bmp");
    return 0;
}
