#pragma once
// CommandLine: the player's arguments. Options come first, then at most one
// object file name, which selects viewer mode:
//   --headless   render off-screen (SDL's offscreen video driver), no window
//   --frames N   end after N frames
//   --capture    start in capture mode: 25 ms of demo time per frame, every
//                frame saved as the next "screenshots/shot%d.bmp"
//   --log        write the HTML message log "errorlog.html"
// The shell has removed the quotes around the name already; a name that still
// starts and ends with a double quote loses them, nothing else is cut.

namespace varneth {

class CommandLine {
public:
    static constexpr int kNameSize = 128;  // 127 characters and the terminator

    // False (with a one-line reason) on an unknown option, a bad frame count
    // or more than one name.
    bool Parse(int argc, char** argv);

    bool headless = false;
    bool capture = false;
    bool log = false;
    int frames = 0;  // 0: no limit
    char objectName[kNameSize] = {};
    char error[160] = {};
};

// One line on how to call the player (for stderr).
const char* CommandLineUsage();

} // namespace varneth
