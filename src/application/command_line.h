#pragma once
// CommandLine: the player's arguments, read with OptionParser from one table
// of options in command_line.cpp (name, value name, a line of help): an
// option is one row there and one field here. Options may stand before or
// after the one object file name, which selects viewer mode; "--" ends them.
// --help and --version print and end the player; -h is never a file name.
// The shell has removed the quotes around the name already; a name that still
// starts and ends with a double quote loses them, nothing else is cut.
// --export OUT (with --size, --fps, --from, --to, --crf, --motion-blur, --aa,
// --aa-mode) makes a video file of the production instead of playing it;
// --print-span says which frames it would cover.

namespace varneth {

class OptionParser;

class CommandLine {
public:
    static constexpr int kNameSize = 128;  // 127 characters and the terminator
    static constexpr int kErrorSize = 256;
    static constexpr int kPathSize = 1024;
    static constexpr int kDefaultFps = 60;
    static constexpr int kDefaultCrf = 18;
    static constexpr int kMaxFps = 1000;
    static constexpr int kMaxSize = 16384;
    static constexpr int kMaxCrf = 63;  // VP9's scale; H.264 stops at 51, which the encoder checks
    static constexpr double kMaxSeconds = 24.0 * 3600.0;

    // False when the player should end at once with exitCode: 0 after --help
    // or --version (printed on stdout), 2 on wrong use (one line on stderr,
    // also kept in error): an unknown option, a bad frame count, more than
    // one name, export options that do not go together.
    bool Parse(int argc, char** argv);
    // --export or --print-span: the production is not played but exported.
    bool Exporting() const { return exportPath[0] != 0 || printSpan; }

    bool headless = false;
    bool capture = false;
    bool log = false;
    bool logWindow = false;
    bool verbose = false;
    bool watch = false;
    bool studio = false;  // the editing overlay over the playing production
    int frames = 0;  // 0: no limit
    float startSeconds = 0.0f;
    char statsFile[kNameSize] = {};  // --stats: empty, no frame times written
    char objectName[kNameSize] = {};
    char exportPath[kPathSize] = {};
    bool printSpan = false;
    int exportWidth = 0;  // 0: the configured screen size
    int exportHeight = 0;
    int fps = kDefaultFps;
    double from = 0.0;    // seconds of demo time
    double to = -1.0;     // below 0: the production's end
    int crf = kDefaultCrf;
    int blurSubFrames = 0;       // --motion-blur S; 0: off
    double blurShutter = 180.0;  // its shutter in degrees of the frame time
    int antialias = 1;         // --aa: samples per pixel, 1 none
    bool supersample = false;  // --aa-mode ss: drawn larger and filtered down, not multisampled
    int exitCode = 0;
    char error[kErrorSize] = {};

private:
    bool ParseExport(const OptionParser& args);
    bool ParseMotionBlur(const char* text);
    bool ParseAntialias(const OptionParser& args);
};

} // namespace varneth
