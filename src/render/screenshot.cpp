#include "render/screenshot.h"

#include "image/bmp_writer.h"
#include "platform/gl_api.h"
#include "resources/services.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace varneth {

bool SaveScreenshot(const char* path, int width, int height)
{
    if (!qgl.ReadPixels || width <= 0 || height <= 0) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    qgl.ReadBuffer(GL_BACK);
    // One read of the whole frame; GL delivers the bottom row first.
    qgl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Turn it into top-down order, as the BMP writer expects.
    std::vector<uint8_t> spare(rowBytes);
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels.data() + static_cast<size_t>(top) * rowBytes;
        uint8_t* b = pixels.data() + static_cast<size_t>(bottom) * rowBytes;
        memcpy(spare.data(), a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, spare.data(), rowBytes);
    }
    return WriteBMP(path, pixels.data(), width, height, true);
}

bool SaveNumberedScreenshot(const char* pattern, int* counter, int width, int height)
{
    if (!pattern || !counter) return false;
    if (mkdir("screenshots", 0755) != 0 && errno != EEXIST) {
        const int reason = errno;
        LogText(LogLevel::Error, "txt_WriteFailedReason", "screenshots", strerror(reason));
        errno = reason;
        return false;
    }
    char path[kScreenshotPathSize];
    for (int number = *counter < 0 ? 0 : *counter; number < kMaxScreenshotNumber; ++number) {
        snprintf(path, sizeof path, pattern, number);
        struct stat info;
        if (stat(path, &info) == 0) continue;
        *counter = number + 1;
        return SaveScreenshot(path, width, height);
    }
    LogText(LogLevel::Error, "txt_WriteFailed", path);
    errno = EEXIST;
    return false;
}

} // namespace varneth
