// varneth-inspect config [ENGINE_INI]: the configuration block as JSON, every
// field by name in declaration order: the defaults, then the script applied.
#include "verbs.h"

#include "config/engine_config.h"
#include "config/engine_script.h"
#include "resources/json_writer.h"
#include "resources/tool_log.h"

#include <cstdio>

namespace varneth::inspect {

int RunConfig(int argc, char** argv)
{
    if (argc > 1) {
        fprintf(stderr, "usage: varneth-inspect config [ENGINE_INI]\n");
        return 2;
    }
    ToolLog log(stderr);
    EngineConfig config;
    SetConfigDefaults(&config);
    if (argc == 1) ApplyEngineScript(&config, argv[0]);

    JsonWriter json;
    json.BeginObject();
    const ConfigField* fields = ConfigFields();
    for (int i = 0; i < kConfigFieldCount; ++i) {
        json.Key(fields[i].name);
        if (fields[i].type == ConfigFieldType::Float) json.Float(*ConfigFloat(&config, fields[i]));
        else json.Int(*ConfigInt(&config, fields[i]));
    }
    json.EndObject();
    printf("%s\n", json.Text().c_str());
    return 0;
}

} // namespace varneth::inspect
