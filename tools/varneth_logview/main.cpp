// varneth-logview: the live log window. Start it before the player (run with
// --logwindow); it prints every message, in colour on a terminal, until Ctrl-C.
//   varneth-logview [--channel BASE]   (BASE like "/varneth-logwindow-test")
#include "resources/log_window_viewer.h"
#include "resources/option_parser.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

const varneth::OptionSpec kOptions[] = {
    {"--channel", "/NAME", "shared-memory channel base name (default\n"
                           "/varneth-logwindow-UID)"},
};

const varneth::ProgramSpec kProgram = {
    "varneth-logview",
    "[--channel /NAME]",
    "The live log window of the Varneth player: start it in a terminal, then\n"
    "varneth --logwindow in another; every message the player logs appears, in\n"
    "its colour on a terminal (plain lines into a pipe or a file). Ctrl-C ends\n"
    "it and removes its shared-memory channel. A viewer started with --channel\n"
    "pairs with a player run with VARNETH_LOGWINDOW_CHANNEL set to the same name.",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    "Exit status:\n"
    "  0  ended by Ctrl-C or SIGTERM\n"
    "  1  the log channel cannot be created\n"
    "  2  wrong use\n",
};

} // namespace

int main(int argc, char** argv)
{
    varneth::OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    if (args.PositionalCount() > 0) return args.UsageError("takes no file names");
    if (const char* channel = args.Value("--channel")) {
        if (channel[0] != '/') return args.UsageError("--channel needs a name that starts with \"/\"");
        varneth::SetLogWindowChannelBase(channel);
    }
    // No SA_RESTART: the wait for the next record must return on Ctrl-C.
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    int result = varneth::RunLogWindowViewer(stdout, &gStop);
    if (result != 0) fprintf(stderr, "varneth-logview: cannot create the log channel: %s\n", strerror(errno));
    return result;
}
