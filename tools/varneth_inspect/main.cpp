// varneth-inspect: developer tool that prints what the engine makes of a
// configuration, a script, an image or an object file, as JSON.
#include "verbs.h"

#include <cstdio>
#include <cstring>

namespace {

struct Verb {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

const Verb kVerbs[] = {
    {"config", varneth::inspect::RunConfig, "config [ENGINE_INI]"},
    {"script", varneth::inspect::RunScript, "script FILE --command 'Name:bool,int,float,string' [--command ...] [--max-lines N]"},
    {"image", varneth::inspect::RunImage, "image FILE"},
    {"object", varneth::inspect::RunObject, "object FILE [--time T] [--strips] [--indices]"},
};

int Usage()
{
    fprintf(stderr, "usage:\n");
    for (const Verb& v : kVerbs) fprintf(stderr, "  varneth-inspect %s\n", v.usage);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    for (const Verb& v : kVerbs) {
        if (strcmp(argv[1], v.name) == 0) return v.run(argc - 2, argv + 2);
    }
    return Usage();
}
