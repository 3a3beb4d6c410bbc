/*
 * Wraps TurboJPEG in staged decoder calls, in this order: create the decompressor, point it at the
 * caller's bytes, read the header's size and colour space, record the caller's output buffer and
 * layout, then decode the whole picture into that buffer. All state lives in the JpegProperties
 * record that each call receives. The source pointer is kept, not copied, so the bytes must
 * outlive JpegReadImage. JpegFreeProperties destroys the decompressor.
 */
#include "image/jpeg_decoder.h"

#include <turbojpeg.h>

namespace varneth {

namespace {

// Refuse pictures whose pixel buffer would not be addressable with int sizes.
constexpr int64_t kMaxPixels = 16384LL * 16384LL;

} // namespace

int32_t JpegInitProperties(JpegProperties* properties)
{
    if (!properties) return kJpegErrorArgument;
    *properties = JpegProperties{};
    // A failed tjInitDecompress leaves handle null, and the later calls refuse a null handle as an
    // argument error.
    properties->handle = tjInitDecompress();
    return properties->handle ? kJpegOk : kJpegErrorMemory;
}

int32_t JpegSetSource(JpegProperties* properties, const uint8_t* buffer, size_t size)
{
    if (!properties || !buffer || size == 0) return kJpegErrorArgument;
    properties->source = buffer;
    properties->sourceSize = size;
    return kJpegOk;
}

int32_t JpegReadParams(JpegProperties* properties)
{
    if (!properties || !properties->handle) return kJpegErrorArgument;
    if (!properties->source) return kJpegErrorNoSource;
    int width = 0, height = 0, subsampling = 0, colourSpace = 0;
    if (tjDecompressHeader3(properties->handle, properties->source, static_cast<unsigned long>(properties->sourceSize),
                            &width, &height, &subsampling, &colourSpace) != 0)
        return kJpegErrorHeader;
    // Width times height must stay within kMaxPixels (16384 x 16384), so a 20000 x 20000 header is
    // refused as kJpegErrorHeader even though TurboJPEG could read it.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > kMaxPixels) return kJpegErrorHeader;
    properties->jpegWidth = width;
    properties->jpegHeight = height;
    // Grey and YCbCr pictures can still be decoded as RGB in JpegReadImage, because TurboJPEG
    // converts them to the requested pixel format; any other colour space is refused.
    switch (colourSpace) {
    case TJCS_GRAY: properties->jpegColourSpace = kJpegGrey; properties->jpegChannels = 1; break;
    case TJCS_RGB: properties->jpegColourSpace = kJpegRGB; properties->jpegChannels = 3; break;
    case TJCS_YCbCr: properties->jpegColourSpace = kJpegYCbCr; properties->jpegChannels = 3; break;
    case TJCS_CMYK: properties->jpegColourSpace = kJpegCMYK; properties->jpegChannels = 4; break;
    case TJCS_YCCK: properties->jpegColourSpace = kJpegYCCK; properties->jpegChannels = 4; break;
    default: return kJpegErrorHeader;
    }
    return kJpegOk;
}

int32_t JpegSetOutput(JpegProperties* properties, int32_t colourSpace, int32_t channels, uint8_t* buffer,
                      int32_t width, int32_t height, int32_t padBytes)
{
    if (!properties || !buffer || width <= 0 || height <= 0 || padBytes < 0) return kJpegErrorArgument;
    bool rgb = colourSpace == kJpegRGB && channels == 3;
    bool raw4 = (colourSpace == kJpegCMYK || colourSpace == kJpegYCCK) && channels == 4;
    // Only 3-channel RGB or 4-channel CMYK/YCCK output is accepted; grey output, for example,
    // gives kJpegErrorOutput.
    if (!rgb && !raw4) return kJpegErrorOutput;
    properties->outColourSpace = colourSpace;
    properties->outChannels = channels;
    properties->outBuffer = buffer;
    properties->outWidth = width;
    properties->outHeight = height;
    properties->outPadBytes = padBytes;
    return kJpegOk;
}

int32_t JpegReadImage(JpegProperties* properties)
{
    if (!properties || !properties->handle || !properties->outBuffer) return kJpegErrorArgument;
    if (!properties->source) return kJpegErrorNoSource;
    // The output must be exactly the picture: no scaling here.
    if (properties->outWidth != properties->jpegWidth || properties->outHeight != properties->jpegHeight)
        return kJpegErrorOutput;
    // Four-channel output asks for raw CMYK pixels, which only a four-channel source can give, so
    // a YCbCr picture with 4 output channels is refused here.
    int format = properties->outChannels == 3 ? TJPF_RGB : TJPF_CMYK;
    if (format == TJPF_CMYK && properties->jpegChannels != 4) return kJpegErrorOutput;
    // Row pitch in bytes: a 100-pixel row at 3 channels with no padding is 300.
    int pitch = properties->outWidth * properties->outChannels + properties->outPadBytes;
    int result = tjDecompress2(properties->handle, properties->source,
                               static_cast<unsigned long>(properties->sourceSize), properties->outBuffer,
                               properties->outWidth, pitch, properties->outHeight, format, 0);
    // Warnings (a truncated scan, say) still deliver a whole picture.
    if (result != 0 && tjGetErrorCode(properties->handle) != TJERR_WARNING) return kJpegErrorDecode;
    // This line is reached with a non-zero result only after a warning, so damaged marks a picture
    // that was decoded past an error.
    properties->damaged = result != 0;
    return kJpegOk;
}

int32_t JpegFreeProperties(JpegProperties* properties)
{
    if (!properties) return kJpegErrorArgument;
    // The handle is cleared so that a second call does not destroy it again.
    if (properties->handle) tjDestroy(properties->handle);
    properties->handle = nullptr;
    return kJpegOk;
}

} // namespace varneth
