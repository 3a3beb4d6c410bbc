#pragma once
// Screenshots: the frame just drawn, read back from the current GL context
// and written as a 24-bit BMP with its rows in screen order (top row shown
// at the top). The caller passes the context's size.

namespace varneth {

constexpr int kScreenshotPathSize = 128;
constexpr int kMaxScreenshotNumber = 1000000;
// A counter that starts here makes the first save look at the folder first.
constexpr int kScreenshotCounterUnset = -1;

// Reads width x height pixels of the back buffer (the frame drawn and not
// yet swapped) and writes them to path.
bool SaveScreenshot(const char* path, int width, int height);

// Creates the directory "screenshots" when needed, then saves the frame as
// pattern (one %d, e.g. "screenshots/shot%d.bmp") with the first number from
// *counter up that names no existing file, so earlier runs' pictures are kept.
// A counter of kScreenshotCounterUnset starts after the highest number in
// the folder, so a new series never fills the gaps of an old one. Each name
// is claimed before it is written, so two players saving into one folder
// never write the same file. *counter becomes the number after the one used;
// savedPath (when given) receives the file's name. False (logged, errno
// telling why) when the picture could not be saved whole.
bool SaveNumberedScreenshot(const char* pattern, int* counter, int width, int height, char* savedPath = nullptr,
                            int savedSize = 0);
// The highest number of a file named by pattern in its folder, or -1.
int HighestScreenshotNumber(const char* pattern);

} // namespace varneth
