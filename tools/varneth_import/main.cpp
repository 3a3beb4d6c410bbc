// varneth-import: brings a model from a modelling package into a production.
//   varneth-import MODEL PRODUCTION_DIR [--name NAME] [--fps F] [--scale S] [--clip NAME]
// Writes PRODUCTION_DIR/data/objects/NAME.fob and the textures it uses under
// PRODUCTION_DIR/data/textures/NAME/, then prints the scene.ini line and a
// one-line summary. A model that cannot be brought in gives one line on
// stderr and exit code 1; warnings (missing textures) go to stderr too.
// Every reader Assimp has is used, in a child process: a reader that
// crashes on a damaged file ends the child, not the tool.
#include "import/import_process.h"
#include "import/model_importer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace varneth;

namespace {

int Usage()
{
    fprintf(stderr, "usage: varneth-import MODEL PRODUCTION_DIR [--name NAME] [--fps F] [--scale S] [--clip NAME]\n");
    return 2;
}

bool ParseFloat(const char* text, float* out)
{
    char* end = nullptr;
    const float value = strtof(text, &end);
    if (!end || end == text || *end || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const char* model = nullptr;
    const char* production = nullptr;
    ImportOptions options;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--name") == 0 && hasValue) {
            options.name = argv[++i];
        } else if (strcmp(argv[i], "--clip") == 0 && hasValue) {
            options.clip = argv[++i];
        } else if (strcmp(argv[i], "--fps") == 0 && hasValue) {
            if (!ParseFloat(argv[++i], &options.fps)) return Usage();
        } else if (strcmp(argv[i], "--scale") == 0 && hasValue) {
            if (!ParseFloat(argv[++i], &options.scale)) return Usage();
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            return Usage();
        } else if (!model) {
            model = argv[i];
        } else if (!production) {
            production = argv[i];
        } else {
            return Usage();
        }
    }
    if (!model || !production) return Usage();
    for (char c : options.name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) {
            fprintf(stderr, "varneth-import: --name takes letters, digits, '_' and '-' only\n");
            return 2;
        }
    }

    options.everyReader = true;
    ImportProcess process(options);
    const ImportResult result = process.Run(model, production);
    for (const std::string& w : result.warnings) fprintf(stderr, "varneth-import: %s: warning: %s\n", model, w.c_str());
    if (!result.ok) {
        // The reader's failure names the file itself.
        if (result.readerFailed) {
            fprintf(stderr, "varneth-import: %s\n", result.error.c_str());
        } else {
            fprintf(stderr, "varneth-import: %s: %s\n", model, result.error.c_str());
        }
        return 1;
    }
    const ImportSummary& s = result.summary;
    printf("%s\n", result.sceneLine.c_str());
    printf("%s: %d nodes, %d geometries, %d triangles, %d materials, %d textures, %d cameras, %d lights, %d curves, %d skins\n",
           result.objectFile.c_str(), s.nodes, s.geometries, s.triangles, s.materials, s.textures, s.cameras, s.lights,
           s.curves, s.skins);
    return 0;
}
