#include "verbs.h"

#include <cstdio>

namespace varneth::inspect {

int RunConfig(int, char**)
{
    fprintf(stderr, "varneth-inspect config: not available yet\n");
    return 2;
}

} // namespace varneth::inspect
