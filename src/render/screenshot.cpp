/*
 * Reads the current frame back from GL, turns its rows into top-down order and writes it as a BMP.
 * It also chooses numbered file names for a series of shots. SaveNumberedScreenshot makes sure the
 * screenshots directory exists and seeds a negative counter from HighestScreenshotNumber. It
 * claims the first free name by exclusive creation, then fills that file through SaveScreenshot
 * and removes it again when writing fails. Each failing path leaves its reason in errno.
 */
#include "render/screenshot.h"

#include "image/bmp_writer.h"
#include "platform/gl_api.h"
#include "render/fbo_pbuffer.h"
#include "resources/services.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace varneth {

bool SaveScreenshot(const char* path, int width, int height)
{
    // Returns false when the GL read function is not loaded or the size is empty.
    if (!qgl.ReadPixels || width <= 0 || height <= 0) return false;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
    // Alignment 1 and row length 0 make each row exactly width * 4 bytes, matching rowBytes.
    qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    qgl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    qgl.ReadBuffer(FboWindowColourBuffer());
    // One read of the whole frame; GL delivers the bottom row first.
    qgl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Turn it into top-down order, as the BMP writer expects.
    std::vector<uint8_t> spare(rowBytes);
    // Rows are swapped in pairs from both ends inward; an odd height leaves the middle row in
    // place, and a height of 1 swaps nothing.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = pixels.data() + static_cast<size_t>(top) * rowBytes;
        uint8_t* b = pixels.data() + static_cast<size_t>(bottom) * rowBytes;
        memcpy(spare.data(), a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, spare.data(), rowBytes);
    }
    return WriteBMP(path, pixels.data(), width, height, true);
}

int HighestScreenshotNumber(const char* pattern)
{
    if (!pattern) return -1;
    // "folder/prefix%dsuffix"
    const char* slash = strrchr(pattern, '/');
    const char* mark = strstr(pattern, "%d");
    // The %d must sit in the file name, not the folder part. For "screenshots/shot%d.bmp", the
    // folder is "screenshots", the prefix "shot" and the suffix ".bmp"; a pattern without a slash
    // searches ".".
    if (!mark || (slash && mark < slash)) return -1;
    std::string folder = slash ? std::string(pattern, static_cast<size_t>(slash - pattern)) : std::string(".");
    const char* name = slash ? slash + 1 : pattern;
    const std::string prefix(name, static_cast<size_t>(mark - name));
    const std::string suffix(mark + 2);
    int highest = -1;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return -1;
    while (const dirent* entry = readdir(dir)) {
        const char* file = entry->d_name;
        if (strncmp(file, prefix.c_str(), prefix.size()) != 0) continue;
        const char* digits = file + prefix.size();
        long number = 0;
        const char* p = digits;
        // Digits stop accumulating once the number reaches kMaxScreenshotNumber, so a long run of
        // digits cannot overflow and is rejected below.
        for (; *p >= '0' && *p <= '9' && number < kMaxScreenshotNumber; ++p) number = number * 10 + (*p - '0');
        // Names with no digits or another ending are skipped, for example "shot.bmp" or
        // "shot3.png"; "shot17.bmp" counts as 17.
        if (p == digits || strcmp(p, suffix.c_str()) != 0 || number >= kMaxScreenshotNumber) continue;
        if (number > highest) highest = static_cast<int>(number);
    }
    closedir(dir);
    return highest;
}

bool SaveNumberedScreenshot(const char* pattern, int* counter, int width, int height, char* savedPath, int savedSize)
{
    if (!pattern || !counter) return false;
    // The directory name is fixed, whatever folder the pattern names. mkdir's errno is kept across
    // the logging so the caller sees it.
    if (mkdir("screenshots", 0755) != 0 && errno != EEXIST) {
        const int reason = errno;
        LogText(LogLevel::Error, "txt_WriteFailedReason", "screenshots", strerror(reason));
        errno = reason;
        return false;
    }
    // A folder with no matching files yields -1, so the series starts at 0.
    if (*counter < 0) *counter = HighestScreenshotNumber(pattern) + 1;
    char path[kScreenshotPathSize];
    path[0] = 0;
    int reason = EEXIST;  // every number taken
    for (int number = *counter; number < kMaxScreenshotNumber; ++number) {
        snprintf(path, sizeof path, pattern, number);
        // Claimed by creating it: a name another run took meanwhile is skipped.
        const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A name that already exists moves on to the next number; any other open error ends
            // the search with that reason.
            if (errno == EEXIST) continue;
            reason = errno;
            break;
        }
        close(fd);
        *counter = number + 1;
        // The counter has already moved past the claimed number, so after a failed write the next
        // save starts one higher. The path is copied before the pixels are written.
        if (savedPath && savedSize > 0) snprintf(savedPath, static_cast<size_t>(savedSize), "%s", path);
        if (SaveScreenshot(path, width, height)) return true;
        // The claimed name goes again; the writer's reason stays in errno.
        const int failure = errno;
        unlink(path);
        errno = failure;
        return false;
    }
    // When the counter starts at or above kMaxScreenshotNumber, no name is tried and path is still
    // empty.
    LogText(LogLevel::Error, "txt_WriteFailedReason", path, strerror(reason));
    errno = reason;
    return false;
}

} // namespace varneth
