#include "verbs.h"

#include <cstdio>

namespace varneth::inspect {

int RunImage(int, char**)
{
    fprintf(stderr, "varneth-inspect image: not available yet\n");
    return 2;
}

} // namespace varneth::inspect
