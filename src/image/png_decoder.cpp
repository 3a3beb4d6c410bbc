/*
 * Checks the eight-byte PNG signature, then uses libpng's simplified API to read the header,
 * refuse empty or oversized sides and decode the pixels as RGBA into the caller's ImagePixels. It
 * also records whether the source format carried alpha.
 */
#include "image/png_decoder.h"

#include "image/image_file.h"

#include <png.h>

#include <cstring>

namespace varneth {

bool IsPNG(const uint8_t* data, size_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return data && size >= sizeof(kSignature) && memcmp(data, kSignature, sizeof(kSignature)) == 0;
}

bool DecodePNG(const uint8_t* data, size_t size, ImagePixels* image)
{
    if (!image) return false;
    // The image is cleared first so that every false return leaves it empty.
    image->Clear();
    if (!IsPNG(data, size)) return false;
    // The simplified API keeps libpng's error jumps inside libpng: a damaged
    // file only makes a call return 0.
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) return false;
    if (png.width == 0 || png.height == 0 || png.width > static_cast<png_uint_32>(kMaxImageSide) ||
        png.height > static_cast<png_uint_32>(kMaxImageSide)) {
        png_image_free(&png);
        return false;
    }
    // Alpha is read before format is overwritten with RGBA, which makes libpng convert any source
    // format.
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    png.format = PNG_FORMAT_RGBA;
    // Four bytes per pixel at the minimal stride: 640 x 480 gives 1,228,800 bytes.
    image->pixels.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image->pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        image->Clear();
        return false;
    }
    image->width = static_cast<int32_t>(png.width);
    image->height = static_cast<int32_t>(png.height);
    image->hasAlpha = alpha ? 1 : 0;
    return true;
}

} // namespace varneth
