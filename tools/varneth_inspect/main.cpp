// varneth-inspect: developer tool that prints what the engine makes of a
// configuration, a script, an image or an object file, as JSON, and checks
// a whole production.
#include "verbs.h"

#include "resources/option_parser.h"

#include <cstdio>
#include <cstring>

namespace {

// A verb word and its handler; run receives the command line without the program name and without
// the verb word.
struct Verb {
    const char* name;
    int (*run)(int argc, char** argv);
};

// Searched in order for each argument; a name must match an argument exactly, so an abbreviation
// or a different case is not a verb.
const Verb kVerbs[] = {
    {"config", varneth::inspect::RunConfig},
    {"script", varneth::inspect::RunScript},
    {"image", varneth::inspect::RunImage},
    {"object", varneth::inspect::RunObject},
    {"check", varneth::inspect::RunCheck},
};

// Used only when no argument is a verb, so its usage and --help describe the tool as a whole.
const varneth::ProgramSpec kProgram = {
    "varneth-inspect",
    "config [ENGINE_INI]\n"
    "script FILE --command DECL... [--max-lines N]\n"
    "image FILE\n"
    "object FILE [--time T] [--strips] [--indices]\n"
    "check [DIR]",
    "Prints what the Varneth engine makes of its inputs, as JSON on stdout;\n"
    "messages go to stderr. Run it in the production's folder (the one that\n"
    "holds data/ or invitation.far) to read the files its scripts name.",
    nullptr,
    0,
    "Verbs:\n"
    "  config   every configuration field: the defaults, then ENGINE_INI applied\n"
    "  script   the records a command script compiles to, for the commands\n"
    "           declared with --command (\"ok\": 0 and exit status 1 on an error);\n"
    "           DECL is 'Name:TYPE,...', each TYPE bool, int, float or string\n"
    "  image    an image as the texture loader sees it, with a digest\n"
    "  object   an object file as the player loads it, evaluated at time T\n"
    "  check    a whole production as the player reads it: each problem as\n"
    "           \"file:line: error|warning: message\" (exit status 1 on an error)\n"
    "Run varneth-inspect VERB --help for the options of one verb.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the input could not be read, does not compile or has an error\n"
    "  2  wrong use\n",
};

} // namespace

int main(int argc, char** argv)
{
    // The verb may stand anywhere; everything else on the line is its own.
    for (int i = 1; i < argc; ++i) {
        for (const Verb& v : kVerbs) {
            // The leftmost argument equal to a verb name is the verb; a later word equal to one is
            // handed on as an ordinary argument, e.g. in "image config" the verb is image and
            // config is its FILE.
            if (strcmp(argv[i], v.name) != 0) continue;
            char* rest[varneth::OptionParser::kMaxArguments];
            int count = 0;
            // Starting at 1 drops argv[0]: "varneth-inspect --time 2 object a.fob" gives rest
            // {"--time", "2", "a.fob"} and count 3. Copying stops at kMaxArguments, and rest has
            // no null entry after the last argument.
            for (int k = 1; k < argc && count < varneth::OptionParser::kMaxArguments; ++k)
                if (k != i) rest[count++] = argv[k];
            return v.run(count, rest);
        }
    }
    varneth::OptionParser args(kProgram);
    int exitCode = 0;
    // Handles --help and option errors; when Parse returns false, exitCode holds the status to
    // return.
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    if (args.PositionalCount() == 0) return args.UsageError("no verb: config, script, image, object or check");
    return args.UsageError("unknown verb \"%s\": config, script, image, object or check", args.Positional(0));
}
