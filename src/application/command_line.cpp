/*
 * Turns the player's arguments into CommandLine fields, using OptionParser with the option table
 * and help text of kProgram. Parse stores the playback flags, --start, --frames and --stats first,
 * then calls ParseExport, which copies --export and --print-span. ParseExport refuses export
 * options when Exporting() is false and playback options when it is true, reads the export values
 * and ends with ParseAntialias; the optional object file comes last. Each refusal formats its
 * message into error, stores the parser's UsageError result in exitCode and returns false.
 */
#include "application/command_line.h"

#include "resources/option_parser.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varneth {

namespace {

// Each entry gives an option's name, the placeholder for its value (nullptr for a flag that takes
// none) and its description; kProgram counts the entries with sizeof, so adding a row changes no
// count.
const OptionSpec kOptions[] = {
    {"--headless", nullptr, "render off-screen (SDL's offscreen video driver), no\nwindow"},
    {"--frames", "N", "end after N frames"},
    {"--capture", nullptr, "start in capture mode: 25 ms of demo time per frame,\n"
                           "every frame saved as the next screenshots/shotN.bmp"},
    {"--log", nullptr, "write the HTML message log errorlog.html"},
    {"--export", "OUT", "make the video file OUT (.mp4, .mkv or .webm) of the\n"
                        "production instead of playing it: off-screen, no\n"
                        "display needed"},
    {"--size", "WxH", "export: the picture size (default: the screen size of\nengine.ini)"},
    {"--fps", "N", "export: frames per second (default 60)"},
    {"--from", "S", "export: the first second of demo time (default 0)"},
    {"--to", "S", "export: the end in seconds (default: the production's\n"
                  "end, else the end of its music)"},
    {"--crf", "Q", "export: the quality, lower is better (default 18; 0 is\nlossless)"},
    {"--motion-blur", "S[:SHUTTER]", "export: each frame the average of S pictures (2 to\n"
                                     "64) over the shutter, SHUTTER degrees of the frame\n"
                                     "time from the frame's moment (default 180)"},
    {"--aa", "N", "export: anti-aliasing, N samples per pixel: 1, 2, 4 or 8\n"
                  "(default 1, none)"},
    {"--aa-mode", "MODE", "export: how --aa samples: ms multisamples (the\n"
                          "default; supersamples where the driver cannot), ss\n"
                          "draws 2x2 (N = 2, 4) or 3x3 (N = 8) times larger and\n"
                          "filters down"},
    {"--print-span", nullptr, "print the frames an export with these options covers\n"
                              "(FIRST END FPS) and end"},
    {"--logwindow", nullptr, "send every message to a running varneth-logview"},
    {"--verbose", nullptr, "warnings on stderr too (errors always go there)"},
    {"--start", "SECONDS", "begin the playback at that demo time, as if played up\nto it"},
    {"--watch", nullptr, "read loose files before the archive and read again those\n"
                         "that change while the demo plays"},
    {"--studio", nullptr, "open the studio over the playing production: transport,\n"
                          "timeline, sync tracks and inspector (F3 hides it)"},
    {"--stats", "FILE", "write the start time and every frame's wall and CPU\n"
                        "milliseconds to FILE at exit"},
};

// The exit statuses 130 and 143 listed here are 128 plus SIGINT's 2 and SIGTERM's 15, the same 128
// plus signal form the capture exit code uses.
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
    "  With --studio: space plays and pauses, [ and ] step one frame, Page Up and\n"
    "  Page Down jump between scene switches, F3 hides the overlay.\n"
    "\n"
    "Files:\n"
    "  $XDG_CONFIG_HOME/varneth/settings.ini (default ~/.config/varneth/)\n"
    "           path, archive and password of the production\n"
    "  PREFIX/share/varneth/invitation.far\n"
    "           the production an install carries, played where there is none\n"
    "           and the settings name no path; the player then works in\n"
    "           PICTURES/varneth (PICTURES as xdg-user-dir names it, else\n"
    "           ~/Pictures)\n"
    "  screenshots/shotN.bmp, errorlog.html\n"
    "           written into the production's folder (or PICTURES/varneth);\n"
    "           pictures number on after the highest one there\n"
    "  OUT.partial.EXT\n"
    "           an export while it is written, and what is left of one stopped\n"
    "           with Ctrl-C\n"
    "\n"
    "Errors go to stderr as \"file:line: error: message\", or as\n"
    "\"varneth: error: message\" where no file is to blame.\n"
    "\n"
    "Exit status:\n"
    "  0    ended (also when another copy runs in a window already, and\n"
    "       playback ended by Ctrl-C or kill)\n"
    "  1    no display, window or video system; the object file (viewer mode),\n"
    "       scene.ini or (with the setup menu) setup.ini cannot be read; a\n"
    "       capture or an export that failed\n"
    "  2    wrong use\n"
    "  130  a capture or an export stopped by Ctrl-C (SIGINT)\n"
    "  143  a capture or an export stopped by kill (SIGTERM)\n",
};

// A whole number from lo to hi, all of text.
bool ParseInt(const char* text, long lo, long hi, int* out)
{
    char* end = nullptr;
    // strtol sets errno only on overflow and never clears it, so errno is zeroed first; ERANGE
    // then rejects values beyond long.
    errno = 0;
    const long value = strtol(text, &end, 10);
    // end == text rejects an empty or digitless text and *end != 0 rejects trailing characters, as
    // in "12abc"; base 10 reads "08" as 8. The range check keeps the int cast exact for int-sized
    // bounds.
    if (errno != 0 || end == text || *end != 0 || value < lo || value > hi) return false;
    *out = static_cast<int>(value);
    return true;
}

// Seconds from 0 to kMaxSeconds, all of text.
bool ParseSeconds(const char* text, double* out)
{
    char* end = nullptr;
    errno = 0;
    const double value = strtod(text, &end);
    // strtod also accepts "inf" and "nan", which isfinite turns away; kMaxSeconds bounds
    // everything else.
    if (errno != 0 || end == text || *end != 0 || !std::isfinite(value) || value < 0.0 ||
        value > CommandLine::kMaxSeconds)
        return false;
    *out = value;
    return true;
}

// ParseExport refuses each of these options when Exporting() is false.
const char* const kExportOnly[] = {"--size", "--fps", "--from", "--to", "--crf", "--motion-blur", "--aa", "--aa-mode",
                                    "--print-span"};

} // namespace

bool CommandLine::ParseExport(const OptionParser& args)
{
    // Formats the message, with one string argument, into error, then has the parser report it and
    // keeps its result as exitCode; returning false lets callers write return fail(...).
    auto fail = [&](const char* format, const char* value) {
        snprintf(error, sizeof error, format, value);
        exitCode = args.UsageError("%s", error);
        return false;
    };
    // Fixed text is passed as the argument of "%s", so a % inside it is printed rather than read
    // as a conversion.
    auto refuse = [&](const char* text) { return fail("%s", text); };
    if (const char* path = args.Value("--export")) {
        // An empty name, or one too long to fit exportPath with its terminator, is refused rather
        // than cut.
        if (path[0] == 0 || strlen(path) >= sizeof exportPath) return refuse("--export needs a file name");
        snprintf(exportPath, sizeof exportPath, "%s", path);
    }
    printSpan = args.Has("--print-span");
    if (!Exporting()) {
        for (const char* option : kExportOnly)
            if (args.Has(option)) return fail("%s is an export option: give --export OUT as well", option);
        return true;
    }
    // Only the first conflict found is reported: if --start and --watch are both given, the
    // --start message wins.
    if (args.Has("--start")) return refuse("an export starts at --from, not at --start");
    if (watch) return refuse("--watch reloads files while the demo plays, not in an export");
    if (studio) return refuse("--studio edits the production while it plays, not in an export");
    if (statsFile[0]) return refuse("--stats times the frames of playback, not of an export");
    if (exportPath[0] && printSpan) return refuse("--print-span prints what --export would do: give one of them");
    if (capture || frames > 0)
        return fail("an export steps and saves every frame itself: leave out %s", capture ? "--capture" : "--frames");
    if (const char* text = args.Value("--size")) {
        int used = 0;
        // %n records the characters read without counting toward the 2 conversions, so text[used]
        // != 0 catches trailing text: "1920x1080" gives used 9 and passes, while "1920x1080p"
        // fails. %d accepts a sign, so "-5x10" is stopped by the lower bound.
        if (sscanf(text, "%dx%d%n", &exportWidth, &exportHeight, &used) != 2 || text[used] != 0 || exportWidth < 1 ||
            exportHeight < 1 || exportWidth > kMaxSize || exportHeight > kMaxSize)
            return fail("--size needs WIDTHxHEIGHT, each from 1 to 16384, not \"%.40s\"", text);
    }
    // When the option is absent, the initializer yields null and fps keeps its prior value; from,
    // to and crf below work the same way.
    if (const char* text = args.Value("--fps"); text && !ParseInt(text, 1, kMaxFps, &fps))
        return fail("--fps needs frames per second from 1 to 1000, not \"%.40s\"", text);
    if (const char* text = args.Value("--from"); text && !ParseSeconds(text, &from))
        return fail("--from needs seconds from 0 on, not \"%.40s\"", text);
    if (const char* text = args.Value("--to"); text && !ParseSeconds(text, &to))
        return fail("--to needs seconds from 0 on, not \"%.40s\"", text);
    if (const char* text = args.Value("--crf"); text && !ParseInt(text, 0, kMaxCrf, &crf))
        return fail("--crf needs a quality from 0 to 63, not \"%.40s\"", text);
    // A failed parse may already have written blurSubFrames, but the false return ends the whole
    // parse.
    if (const char* text = args.Value("--motion-blur"); text && !ParseMotionBlur(text))
        return fail("--motion-blur needs S[:SHUTTER], S pictures from 2 to 64 and a shutter above 0 and up to "
                    "360 degrees, not \"%.40s\"", text);
    // ParseSeconds never yields a negative value, so a negative to can only be the value held
    // before --to. Once to is set, --from 10 --to 10 is refused, as is any to not above from.
    if (to >= 0.0 && to <= from) return refuse("--to must come after --from");
    // Anti-aliasing is read only after every other export value has passed.
    return ParseAntialias(args);
}

bool CommandLine::ParseAntialias(const OptionParser& args)
{
    auto fail = [&](const char* format, const char* value) {
        snprintf(error, sizeof error, format, value);
        exitCode = args.UsageError("%s", error);
        return false;
    };
    if (const char* text = args.Value("--aa")) {
        // A power of two has one bit set, so n & (n - 1) is 0: 4 & 3 = 0 passes and 6 & 5 = 4
        // fails. Within 1 to 8 this leaves 1, 2, 4 and 8.
        if (!ParseInt(text, 1, 8, &antialias) || (antialias & (antialias - 1)) != 0)
            return fail("--aa needs 1, 2, 4 or 8 samples per pixel, not \"%.40s\"", text);
    }
    if (const char* text = args.Value("--aa-mode")) {
        if (strcmp(text, "ms") != 0 && strcmp(text, "ss") != 0)
            return fail("--aa-mode needs ms (multisampled) or ss (supersampled), not \"%.40s\"", text);
        // supersample changes only when --aa-mode is given: true for ss, false for ms.
        supersample = strcmp(text, "ss") == 0;
    }
    return true;
}

bool CommandLine::ParseMotionBlur(const char* text)
{
    char count[16] = {};
    const char* colon = strchr(text, ':');
    const size_t length = colon ? static_cast<size_t>(colon - text) : strlen(text);
    // A length of 0 rejects ":90" and an empty value; 16 or more characters would leave no room
    // for the terminator.
    if (length == 0 || length >= sizeof count) return false;
    // The count is copied into a NUL-terminated buffer of its own because ParseInt needs the whole
    // text to be the number.
    memcpy(count, text, length);
    if (!ParseInt(count, 2, 64, &blurSubFrames)) return false;
    // "8:90" gives 8 pictures and a 90-degree shutter; "8" alone returns here, leaving blurShutter
    // as it was.
    if (!colon) return true;
    char* end = nullptr;
    errno = 0;
    const double shutter = strtod(colon + 1, &end);
    // "8:" fails on end == colon + 1. The negated comparison also turns away NaN, for which both
    // comparisons are false.
    if (errno != 0 || end == colon + 1 || *end != 0 || !(shutter > 0.0 && shutter <= 360.0)) return false;
    blurShutter = shutter;
    return true;
}

bool CommandLine::Parse(int argc, char** argv)
{
    OptionParser args(kProgram);
    auto fail = [&](const char* format, const char* value) {
        snprintf(error, sizeof error, format, value);
        exitCode = args.UsageError("%s", error);
        return false;
    };
    // On failure the parser has already set exitCode; only its message is copied into error.
    if (!args.Parse(argc, argv, &exitCode)) {
        snprintf(error, sizeof error, "%s", args.Error());
        return false;
    }
    // ParseExport tests watch, studio and capture, so these must be stored before it runs.
    headless = args.Has("--headless");
    capture = args.Has("--capture");
    log = args.Has("--log");
    logWindow = args.Has("--logwindow");
    verbose = args.Has("--verbose");
    watch = args.Has("--watch");
    studio = args.Has("--studio");
    if (const char* text = args.Value("--start")) {
        char* end = nullptr;
        const float value = strtof(text, &end);
        // Decimal seconds only; a day of demo time is more than any production holds.
        if (end == text || *end != 0 || !(value >= 0.0f && value <= 86400.0f) || strpbrk(text, "xXnN"))
            return fail("--start needs a time in seconds, not \"%.40s\"", text);
        startSeconds = value;
    }
    if (const char* text = args.Value("--frames")) {
        char* end = nullptr;
        errno = 0;
        const long value = strtol(text, &end, 10);
        // The bound of 10^9 fits int, so the cast below is exact; overflow, empty text and
        // trailing characters fail as in ParseInt.
        if (errno != 0 || end == text || *end != 0 || value < 1 || value > 1000000000L)
            return fail("--frames needs a positive number, not \"%.40s\"", text);
        frames = static_cast<int>(value);
    }
    if (const char* file = args.Value("--stats")) {
        // An empty name, or one too long to fit statsFile with its terminator, is refused rather
        // than cut.
        if (!file[0] || strlen(file) >= sizeof statsFile) return fail("--stats needs a file name, not \"%.40s\"", file);
        snprintf(statsFile, sizeof statsFile, "%s", file);
    }
    // Runs only after every playback option is stored, because its conflict checks read statsFile,
    // frames and the flags.
    if (!ParseExport(args)) return false;
    if (args.PositionalCount() == 0) return true;
    if (Exporting()) return fail("an export plays the scripted production, not the object \"%.40s\"", args.Positional(0));
    if (args.PositionalCount() > 1) return fail("one object file at most, not \"%.40s\" too", args.Positional(1));
    const char* name = args.Positional(0);
    size_t length = strlen(name);
    // Surrounding double quotes are dropped: the quoted argument "a b.obj", 9 characters with its
    // quotes, becomes a b.obj with length 7. A lone quote, only 1 character long, is kept.
    if (length >= 2 && name[0] == '"' && name[length - 1] == '"') {
        ++name;
        length -= 2;
    }
    // The length must leave room for the terminator, so the longest name accepted has kNameSize -
    // 1 characters.
    if (length >= static_cast<size_t>(kNameSize)) {
        // A cut path would name another file: refuse it.
        snprintf(error, sizeof error, "object file name longer than %d characters", kNameSize - 1);
        exitCode = args.UsageError("%s", error);
        return false;
    }
    // Copying the trimmed length leaves out the closing quote, so the terminator is written
    // separately.
    memcpy(objectName, name, length);
    objectName[length] = 0;
    return true;
}

} // namespace varneth
