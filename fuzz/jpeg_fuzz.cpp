// JPEG reader (through the decoder adapter) on arbitrary bytes.
#include "image/image_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    varneth::ImagePixels image;
    varneth::DecodeJPEG(data, size, &image, true, "fuzz.jpg");
    return 0;
}
