#pragma once
// Writes the whole sample production (scripts, language file, textures,
// sprites, objects, soundtrack) under outDir/data, deterministically.
// The font is baked and the archive packed by the build around it.
// Refuses an empty outDir and one that starts with "-" (an option taken for
// a folder name).

namespace varneth::content {

struct GenerationReport {
    int files = 0;
    long long bytes = 0;
};

// modelDir, when given, receives the model files the build brings in with
// varneth-import (their objects are named in scene.ini either way).
bool GenerateProduction(const char* outDir, GenerationReport* report, const char* modelDir = nullptr);

} // namespace varneth::content
