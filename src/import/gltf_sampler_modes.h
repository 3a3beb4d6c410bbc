#pragma once
// GltfSamplerModes: how each animated node track of a glTF file is
// interpolated (LINEAR, STEP or CUBICSPLINE). Assimp hands over the keys
// without saying, so the importer reads it from the file's JSON (a .gltf
// text or the JSON chunk of a .glb) with cJSON. Tracks are found by clip
// name, node name (or "nodes[i]" for an unnamed node, as Assimp names it)
// and path ("translation", "rotation", "scale"). Unknown input gives no
// entries, and every track counts as linear.

#include "import/curve_keys.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varneth {

class GltfSamplerModes {
public:
    // Reads the modes from a whole .gltf or .glb file held in memory.
    void Read(const uint8_t* bytes, size_t size);
    // The shape of the track's keys; Linear when the track is not listed.
    KeyShape Find(const char* clip, const char* node, const char* path) const;
    size_t Count() const { return entries_.size(); }

private:
    struct Entry {
        std::string clip;
        std::string node;
        std::string path;
        KeyShape shape;
    };
    void ReadJson(const char* text, size_t length);
    std::vector<Entry> entries_;
};

} // namespace varneth
