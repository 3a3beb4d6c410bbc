// TGA reader on arbitrary bytes: every kind, depth, orientation and packet stream.
#include "image/image_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    varneth::ImagePixels image;
    varneth::DecodeTGA(data, size, &image, (size & 1) != 0, "fuzz.tga");
    return 0;
}
