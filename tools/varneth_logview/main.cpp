// varneth-logview: the live log window. Start it before the engine (with
// window output on); it prints every message in its colour until Ctrl-C.
//   varneth-logview [--channel BASE]   (BASE like "/varneth-logwindow-test")
#include "resources/log_window_viewer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--channel") == 0 && i + 1 < argc && argv[i + 1][0] == '/') {
            varneth::SetLogWindowChannelBase(argv[++i]);
        } else {
            fprintf(stderr, "usage: varneth-logview [--channel /NAME]\n");
            return 2;
        }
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
