#include "application/command_line.h"

#include "resources/option_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varneth {

namespace {

const OptionSpec kOptions[] = {
    {"--headless", nullptr, "render off-screen (SDL's offscreen video driver), no window"},
    {"--frames", "N", "end after N frames"},
    {"--capture", nullptr, "start in capture mode: 25 ms of demo time per frame, every\n"
                           "frame saved as the next screenshots/shotN.bmp"},
    {"--log", nullptr, "write the HTML message log errorlog.html"},
    {"--stats", "FILE", "write the start time and every frame's wall and CPU\n"
                        "milliseconds to FILE at exit"},
};

const ProgramSpec kProgram = {
    "varneth",
    "[OPTION]... [OBJECT_FILE]",
    "Plays the Varneth production of the working directory (invitation.far and\n"
    "data/), or of the folder named as \"path\" in the settings file. Given an\n"
    "object file, shows that object alone with the free camera (viewer mode).",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    "Keys while playing:\n"
    "  F1 saves a screenshot, F2 switches capture mode, Escape ends. Comma\n"
    "  rewinds, period fast-forwards, Backspace restarts; 0 takes the free camera\n"
    "  (arrow keys, A and Y, mouse), 1 the scene's; backslash opens the console.\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/varneth/settings.ini (default ~/.config/varneth/)\n"
    "           path, archive and password of the production\n"
    "  screenshots/shotN.bmp, errorlog.html\n"
    "           written into the production's folder\n"
    "\n"
    "Exit status:\n"
    "  0  ended (also when another copy runs already)\n"
    "  1  no display, window or video system\n"
    "  2  wrong use\n",
};

} // namespace

bool CommandLine::Parse(int argc, char** argv)
{
    OptionParser args(kProgram);
    auto fail = [&](const char* format, const char* value) {
        snprintf(error, sizeof error, format, value);
        exitCode = args.UsageError("%s", error);
        return false;
    };
    if (!args.Parse(argc, argv, &exitCode)) {
        snprintf(error, sizeof error, "%s", args.Error());
        return false;
    }
    headless = args.Has("--headless");
    capture = args.Has("--capture");
    log = args.Has("--log");
    if (const char* text = args.Value("--frames")) {
        char* end = nullptr;
        errno = 0;
        const long value = strtol(text, &end, 10);
        if (errno != 0 || end == text || *end != 0 || value < 1 || value > 1000000000L)
            return fail("--frames needs a positive number, not \"%.40s\"", text);
        frames = static_cast<int>(value);
    }
    if (const char* file = args.Value("--stats")) {
        if (!file[0] || strlen(file) >= sizeof statsFile) return fail("--stats needs a file name, not \"%.40s\"", file);
        snprintf(statsFile, sizeof statsFile, "%s", file);
    }
    if (args.PositionalCount() == 0) return true;
    if (args.PositionalCount() > 1) return fail("one object file at most, not \"%.40s\" too", args.Positional(1));
    const char* name = args.Positional(0);
    size_t length = strlen(name);
    if (length >= 2 && name[0] == '"' && name[length - 1] == '"') {
        ++name;
        length -= 2;
    }
    if (length >= static_cast<size_t>(kNameSize)) {
        // A cut path would name another file: refuse it.
        snprintf(error, sizeof error, "object file name longer than %d characters", kNameSize - 1);
        exitCode = args.UsageError("%s", error);
        return false;
    }
    memcpy(objectName, name, length);
    objectName[length] = 0;
    return true;
}

} // namespace varneth
