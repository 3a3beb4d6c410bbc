// varneth-inspect check [DIR]: checks the production in DIR (default the
// current directory) the way the player would read it and prints each
// problem as "file:line: error: message" or "file: warning: message", then
// a count. Exit code 1 when there is an error, 0 otherwise, 2 on bad usage.
#include "verbs.h"

#include "application/production_check.h"
#include "platform/install_settings.h"
#include "resources/option_parser.h"
#include "resources/services.h"
#include "resources/tool_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace varneth::inspect {

namespace {

const ProgramSpec kProgram = {
    "varneth-inspect check",
    "[DIR]",
    "Checks the production in DIR (default: the current directory) the way the\n"
    "player reads it, the archive first, then the loose files: every script\n"
    "line against the engine's commands, every file the scripts name, scene\n"
    "switches, loose files that differ from the archive's copy. Prints each\n"
    "problem as \"file:line: error|warning: message\", then a count.",
    nullptr,
    0,
    "Exit status:\n"
    "  0  no error (warnings may be printed)\n"
    "  1  an error, or DIR cannot be entered\n"
    "  2  wrong use\n",
};

} // namespace

int RunCheck(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode, 0)) return exitCode;
    if (args.PositionalCount() > 1) return args.UsageError("takes one DIR at most");
    const char* dir = args.PositionalCount() == 1 ? args.Positional(0) : ".";
    if (chdir(dir) != 0) {
        fprintf(stderr, "varneth-inspect check: cannot enter %s: %s\n", dir, strerror(errno));
        return 1;
    }
    // The archive and password the player would use; the folder is DIR.
    InstallSettings settings;
    ReadInstallSettings(&settings);
    // The production's own language file words the messages.
    ToolLog log(stdout, LogLevel::Yellow);
    int errors = 0;
    {
        ProductionCheck check(settings.archive, settings.password);
        errors = check.Run();
    }
    printf("%s: %d error%s, %d warning%s\n", dir, errors, errors == 1 ? "" : "s", log.WarningCount(),
           log.WarningCount() == 1 ? "" : "s");
    return errors > 0 ? 1 : 0;
}

} // namespace varneth::inspect
