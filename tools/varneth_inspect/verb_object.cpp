#include "verbs.h"

#include <cstdio>

namespace varneth::inspect {

int RunObject(int, char**)
{
    fprintf(stderr, "varneth-inspect object: not available yet\n");
    return 2;
}

} // namespace varneth::inspect
