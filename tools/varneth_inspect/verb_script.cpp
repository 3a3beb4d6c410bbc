#include "verbs.h"

#include <cstdio>

namespace varneth::inspect {

int RunScript(int, char**)
{
    fprintf(stderr, "varneth-inspect script: not available yet\n");
    return 2;
}

} // namespace varneth::inspect
