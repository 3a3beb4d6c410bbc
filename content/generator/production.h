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

bool GenerateProduction(const char* outDir, GenerationReport* report);

} // namespace varneth::content
