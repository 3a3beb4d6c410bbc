/*
 * Fills and clears the global entry-point table by expanding the header's lists. Only core entries
 * decide success; extension entries are looked up and may stay null.
 */
#include "platform/gl_api.h"

#include <cstring>

namespace varneth {

GLApi qgl = {};

bool LoadGLApi(GLProcLookup lookup)
{
    if (!lookup) return false;
    bool complete = true;
#define VARNETH_GL_LOAD_CORE(ret, name, params)                                      \
    qgl.name = reinterpret_cast<ret(APIENTRY*) params>(lookup("gl" #name));        \
    if (!qgl.name) complete = false;
// Extension entries are stored without a null check, so a missing one is not counted as a failure.
#define VARNETH_GL_LOAD_EXT(ret, name, params) \
    qgl.name = reinterpret_cast<ret(APIENTRY*) params>(lookup("gl" #name));
    VARNETH_GL_CORE(VARNETH_GL_LOAD_CORE)
    VARNETH_GL_EXTENSION(VARNETH_GL_LOAD_EXT)
#undef VARNETH_GL_LOAD_EXT
#define VARNETH_GL_LOAD_EXT(ret, name, params) \
    qgl.name = reinterpret_cast<ret(APIENTRY*) params>(lookup("glX" #name));
    VARNETH_GLX_EXTENSION(VARNETH_GL_LOAD_EXT)
#undef VARNETH_GL_LOAD_CORE
#undef VARNETH_GL_LOAD_EXT
    return complete;
}

void ClearGLApi()
{
    // Zeroing makes every entry null, the same state the table has before its first load.
    memset(&qgl, 0, sizeof qgl);
}

} // namespace varneth
