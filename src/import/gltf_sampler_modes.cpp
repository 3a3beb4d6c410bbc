/*
 * Builds a table of interpolation modes per animation channel straight from a glTF file's JSON.
 * Read finds the JSON text, which is either the whole .gltf or the first chunk of a .glb, and
 * hands it to ReadJson. ReadJson records one entry per well-formed channel, and Find then looks
 * entries up by clip, node and path. Each Read empties the previous table first.
 */
#include "import/gltf_sampler_modes.h"

#include <cjson/cJSON.h>

#include <cstring>

namespace varneth {

namespace {

uint32_t U32At(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

const char* StringOf(const cJSON* item)
{
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : nullptr;
}

} // namespace

void GltfSamplerModes::Read(const uint8_t* bytes, size_t size)
{
    entries_.clear();
    if (!bytes) return;
    // A .glb: 12-byte header, then the JSON chunk (length, "JSON", text).
    if (size >= 20 && memcmp(bytes, "glTF", 4) == 0) {
        const uint32_t length = U32At(bytes + 12);
        // Bytes 12 to 15 hold the first chunk's length and bytes 16 to 19 its type; the chunk must
        // fit in what follows the 20-byte prefix, or nothing is read.
        if (memcmp(bytes + 16, "JSON", 4) != 0 || length > size - 20) return;
        ReadJson(reinterpret_cast<const char*>(bytes + 20), length);
        return;
    }
    // Anything without the glTF magic is parsed as JSON text; cJSON_ParseWithLength needs no
    // terminating zero.
    ReadJson(reinterpret_cast<const char*>(bytes), size);
}

void GltfSamplerModes::ReadJson(const char* text, size_t length)
{
    cJSON* root = cJSON_ParseWithLength(text, length);
    if (!root) return;
    const cJSON* nodes = cJSON_GetObjectItemCaseSensitive(root, "nodes");
    const cJSON* animations = cJSON_GetObjectItemCaseSensitive(root, "animations");
    const int nodeCount = cJSON_IsArray(nodes) ? cJSON_GetArraySize(nodes) : 0;
    const cJSON* animation = nullptr;
    const cJSON* clips = cJSON_IsArray(animations) ? animations : nullptr;
    cJSON_ArrayForEach(animation, clips)
    {
        const char* clip = StringOf(cJSON_GetObjectItemCaseSensitive(animation, "name"));
        const cJSON* samplers = cJSON_GetObjectItemCaseSensitive(animation, "samplers");
        const cJSON* channels = cJSON_GetObjectItemCaseSensitive(animation, "channels");
        if (!cJSON_IsArray(samplers) || !cJSON_IsArray(channels)) continue;
        const int samplerCount = cJSON_GetArraySize(samplers);
        const cJSON* channel = nullptr;
        cJSON_ArrayForEach(channel, channels)
        {
            const cJSON* samplerIndex = cJSON_GetObjectItemCaseSensitive(channel, "sampler");
            const cJSON* target = cJSON_GetObjectItemCaseSensitive(channel, "target");
            const cJSON* nodeIndex = cJSON_GetObjectItemCaseSensitive(target, "node");
            const char* path = StringOf(cJSON_GetObjectItemCaseSensitive(target, "path"));
            // Channels without a numeric sampler, a numeric target node or a string path are
            // skipped, as are indices outside the samplers or nodes arrays; both bounds are
            // checked so the GetArrayItem calls below find an item.
            if (!cJSON_IsNumber(samplerIndex) || !cJSON_IsNumber(nodeIndex) || !path) continue;
            const int s = samplerIndex->valueint, n = nodeIndex->valueint;
            if (s < 0 || s >= samplerCount || n < 0 || n >= nodeCount) continue;
            const char* mode = StringOf(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(samplers, s), "interpolation"));
            // A missing or unrecognised interpolation counts as linear, glTF's default.
            KeyShape shape = KeyShape::Linear;
            if (mode && strcmp(mode, "STEP") == 0) shape = KeyShape::Step;
            if (mode && strcmp(mode, "CUBICSPLINE") == 0) shape = KeyShape::Smooth;
            const char* name = StringOf(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(nodes, n), "name"));
            Entry e;
            e.clip = clip ? clip : "";
            // A node with no name, or an empty one, is called "nodes[i]" after its index in the
            // nodes array.
            e.node = name && name[0] ? name : "nodes[" + std::to_string(n) + "]";
            e.path = path;
            e.shape = shape;
            entries_.push_back(std::move(e));
        }
    }
    // Every string used above was copied into entries, so the tree can be freed.
    cJSON_Delete(root);
}

KeyShape GltfSamplerModes::Find(const char* clip, const char* node, const char* path) const
{
    for (const Entry& e : entries_) {
        // The first matching entry wins; a null clip matches the entries of unnamed animations.
        if (e.clip == (clip ? clip : "") && e.node == node && e.path == path) return e.shape;
    }
    return KeyShape::Linear;
}

} // namespace varneth
