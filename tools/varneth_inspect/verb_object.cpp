// varneth-inspect object FILE [--time T] [--strips] [--indices]: loads an
// object file the way the player does (textures from "data/textures/" under
// the working directory, on a hidden offscreen GL context when one can be
// made), runs one update at animation time T (frames, default 0) and prints
// its tables as JSON, with every geometry's execute list (its words, then
// command by command) and its counts. --strips builds triangle strips (useStrips); --indices adds
// the render-vertex indices of every draw block. Messages go to stderr.
// "loaded": 0 and exit code 1 when the file is missing or cannot be read to
// its end.
#include "anim/object_evaluation.h"
#include "scene/object_setup.h"
#include "verbs.h"

#include "config/engine_config.h"
#include "mesh/execute_list_json.h"
#include "object/object.h"
#include "platform/app_window.h"
#include "platform/gl_device.h"
#include "render/render_state.h"
#include "resources/json_writer.h"
#include "resources/option_parser.h"
#include "resources/tool_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace varneth::inspect {

namespace {

constexpr int kContextSize = 64;

const OptionSpec kOptions[] = {
    {"--time", "T", "animation time in frames of the one update (default 0)"},
    {"--strips", nullptr, "build triangle strips (useStrips)"},
    {"--indices", nullptr, "add the render-vertex indices of every draw block"},
};

const ProgramSpec kProgram = {
    "varneth-inspect object",
    "FILE [--time T] [--strips] [--indices]",
    "Loads an object file the way the player does (textures from\n"
    "data/textures/ under the working directory) and prints its tables, with\n"
    "every geometry's execute list, after one update at time T.",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    nullptr,
};

void Floats(JsonWriter& json, const float* values, int count)
{
    json.BeginArray();
    for (int i = 0; i < count; ++i) json.Float(values[i]);
    json.EndArray();
}

void Print(const Object& object, bool withIndices)
{
    JsonWriter json;
    json.BeginObject();
    // A file that is missing or cannot be read to its end is not loaded.
    json.Key("loaded");
    json.Int(object.Found() && object.LoadResult() ? 1 : 0);

    static const char* const kTables[Object::kTableCount] = {"geometries", "lodGroups", "instances", "nodes", "materials",
                                                             "lights", "particleSystems", "textures", "cameras", "curves"};
    json.Key("counts");
    json.BeginObject();
    for (int t = 0; t < Object::kTableCount; ++t) {
        json.Key(kTables[t]);
        json.Int(object.Count(static_cast<Object::Table>(t)));
    }
    json.EndObject();

    json.Key("nodeOrder");
    json.BeginArray();
    for (int32_t i : object.nodeOrder) json.Int(i);
    json.EndArray();

    json.Key("geometries");
    json.BeginArray();
    for (const auto& g : object.geometries) {
        json.BeginObject();
        json.Key("name");
        json.String(g->name);
        const std::pair<const char*, int64_t> fields[] = {
            {"node", g->node},
            {"cullMode", g->cullMode},
            {"vertexCount", g->vertexCount},
            {"triangleCount", g->triangleCount},
            {"edgeCount", g->edgeCount},
            {"lodGroup", g->lodGroup},
        };
        for (const auto& [key, value] : fields) {
            json.Key(key);
            json.Int(value);
        }
        // Slot and render-vertex counts, pass flags, block counts and the
        // execute list command by command.
        WriteMeshPreparationJson(json, *g, withIndices);
        json.EndObject();
    }
    json.EndArray();

    json.Key("lodGroups");
    json.BeginArray();
    for (const auto& group : object.lodGroups) {
        json.BeginObject();
        json.Key("node");
        json.Int(group->node);
        json.Key("entries");
        json.BeginArray();
        for (const LODEntry& e : group->entries) {
            json.BeginObject();
            json.Key("near");
            json.Float(e.nearDistance);
            json.Key("far");
            json.Float(e.farDistance);
            json.Key("geometry");
            json.Int(e.geometry);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();

    json.Key("nodes");
    json.BeginArray();
    for (const auto& n : object.nodes) {
        json.BeginObject();
        json.Key("name");
        json.String(n->name);
        json.Key("parent");
        json.Int(n->parent);
        json.Key("world"); // rows 0 to 2, then the translation row
        Floats(json, &n->worldMatrix.m[0][0], 12);
        json.EndObject();
    }
    json.EndArray();

    json.Key("bounds");
    json.BeginObject();
    const float min[3] = {object.bounds->minX, object.bounds->minY, object.bounds->minZ};
    const float max[3] = {object.bounds->maxX, object.bounds->maxY, object.bounds->maxZ};
    json.Key("min");
    Floats(json, min, 3);
    json.Key("max");
    Floats(json, max, 3);
    json.EndObject();
    json.EndObject();
    printf("%s\n", json.Text().c_str());
}

} // namespace

int RunObject(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode, 0)) return exitCode;
    if (args.PositionalCount() != 1) return args.UsageError("needs one FILE");
    const char* file = args.Positional(0);
    const bool strips = args.Has("--strips");
    const bool indices = args.Has("--indices");
    float time = 0.0f;
    if (const char* text = args.Value("--time")) {
        char* end = nullptr;
        time = strtof(text, &end);
        if (end == text || *end) return args.UsageError("--time needs a number of frames, not \"%s\"", text);
    }

    ToolLog log(stderr);
    SetConfigDefaults(&gConfig);
    gConfig.useStrips = strips ? 1 : 0;

    // A hidden window on SDL's offscreen driver gives textures, material
    // passes and vertex buffers a GL context; without one the object still
    // loads, only no pixels reach GL.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    GLDevice::RequestPixelFormat(32, 24, 8);
    AppWindow window("varneth-inspect", 0, 0, kContextSize, kContextSize, false);
    std::unique_ptr<GLDevice> device;
    std::unique_ptr<RenderState> renderer;
    if (window.Handle()) {
        device = std::make_unique<GLDevice>(window.Handle(), kContextSize, kContextSize, 32, 24, 8, false, false);
        if (device->HasContext())
            renderer = std::make_unique<RenderState>(kContextSize, kContextSize, 8, RenderSettingsOf(gConfig));
    }

    bool loaded = false;
    {
        // The load evaluates every record once at time 0; then one update at T.
        auto object = LoadObject("", "data/textures/", file, renderer.get());
        UpdateObject(*object, object->GetCamera(0), time);
        Print(*object, indices);
        loaded = object->Found() && object->LoadResult();
    }
    renderer.reset();
    device.reset();
    return loaded ? 0 : 1;
}

} // namespace varneth::inspect
