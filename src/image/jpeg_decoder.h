#pragma once
// JpegDecoder: turns a JPEG file held in memory into packed 8-bit pixels for
// the image reader. The calls follow the decoder interface the image reader
// was written for (init, set memory source, read parameters, choose output,
// read image, free); each returns kJpegOk or a negative error code. Built on
// libjpeg-turbo's TurboJPEG API.

#include <cstddef>
#include <cstdint>

namespace varneth {

enum JpegColourSpace : int32_t { kJpegGrey = 1, kJpegRGB = 2, kJpegYCbCr = 3, kJpegCMYK = 4, kJpegYCCK = 5 };

enum JpegResult : int32_t {
    kJpegOk = 0,
    kJpegErrorArgument = -1,
    kJpegErrorNoSource = -2,
    kJpegErrorHeader = -3,
    kJpegErrorOutput = -4,
    kJpegErrorDecode = -5,
    kJpegErrorMemory = -6,
};

// The decoder's properties record: source, parameters read from it, and the
// output chosen by the caller.
struct JpegProperties {
    void* handle = nullptr;  // decoder instance
    const uint8_t* source = nullptr;
    size_t sourceSize = 0;
    // Read from the source by JpegReadParams.
    int32_t jpegWidth = 0;
    int32_t jpegHeight = 0;
    int32_t jpegChannels = 0;
    int32_t jpegColourSpace = 0;
    // Chosen by the caller.
    int32_t outColourSpace = kJpegRGB;
    int32_t outChannels = 3;
    uint8_t* outBuffer = nullptr;
    int32_t outWidth = 0;
    int32_t outHeight = 0;
    int32_t outPadBytes = 0;  // extra bytes at each row end; the engine asks for none
    // Set by JpegReadImage when the decoder met damage it could read past (a
    // cut or corrupt scan): the picture is whole, its damaged part filled in.
    bool damaged = false;
};

int32_t JpegInitProperties(JpegProperties* properties);
int32_t JpegSetSource(JpegProperties* properties, const uint8_t* buffer, size_t size);
int32_t JpegReadParams(JpegProperties* properties);
int32_t JpegSetOutput(JpegProperties* properties, int32_t colourSpace, int32_t channels, uint8_t* buffer,
                      int32_t width, int32_t height, int32_t padBytes);
// Decodes the whole image into the output buffer. 3 channels give R, G, B;
// 4 channels give A, R, G, B (raw CMYK-style channels in that order).
int32_t JpegReadImage(JpegProperties* properties);
int32_t JpegFreeProperties(JpegProperties* properties);

} // namespace varneth
