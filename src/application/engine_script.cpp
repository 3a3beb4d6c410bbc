/*
 * Answers every call with false and leaves the configuration as it was.
 */
#include "application/engine_script.h"

#include "application/engine_config.h"

namespace varneth {

bool ApplyEngineScript(EngineConfig* config, const char* fileName)
{
    (void)config;
    (void)fileName;
    return false;
}

} // namespace varneth
