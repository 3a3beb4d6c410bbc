#pragma once
// Screenshots: the frame just drawn, read back from the current GL context
// and written as a 24-bit BMP with its rows in screen order (top row shown
// at the top). The caller passes the context's size.

namespace varneth {

constexpr int kScreenshotPathSize = 128;
constexpr int kMaxScreenshotNumber = 1000000;

// Reads width x height pixels of the back buffer (the frame drawn and not
// yet swapped) and writes them to path.
bool SaveScreenshot(const char* path, int width, int height);

// Creates the directory "screenshots" when needed, then saves the frame as
// pattern (one %d, e.g. "screenshots/shot%d.bmp") with the first number from
// *counter up that names no existing file, so earlier runs' pictures are kept.
// *counter becomes the number after the one used. False (logged, errno
// telling why) when the picture could not be saved whole.
bool SaveNumberedScreenshot(const char* pattern, int* counter, int width, int height);

} // namespace varneth
