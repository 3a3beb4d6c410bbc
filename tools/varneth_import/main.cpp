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
#include "resources/option_parser.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace varneth;

namespace {

const OptionSpec kOptions[] = {
    {"--name", "NAME", "object name (letters, digits, '_' and '-'); default:\nthe model file's lower-case stem"},
    {"--fps", "F", "animation frames per second of the model's time (default 25)"},
    {"--scale", "S", "multiplies every length after the unit conversion (default 1)"},
    {"--clip", "NAME", "animation clip to take (default: the first)"},
};

const ProgramSpec kProgram = {
    "varneth-import",
    "MODEL PRODUCTION_DIR [OPTION]...",
    "Brings a model from a modelling package (glTF 2.0, FBX, COLLADA, OBJ with\n"
    "MTL, 3DS and every other format Assimp reads) into a Varneth production:\n"
    "writes PRODUCTION_DIR/data/objects/NAME.fob and the textures it uses under\n"
    "PRODUCTION_DIR/data/textures/NAME/, then prints the scene.ini line and a\n"
    "one-line summary. The model is read in a child process, so a reader that\n"
    "crashes on a damaged file ends with one line that names the file.",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    "Example:\n"
    "  varneth-import robot.glb build/production --fps 25\n"
    "\n"
    "Exit status:\n"
    "  0  imported\n"
    "  1  the model cannot be brought in (one line on stderr says why; no\n"
    "     object file is left behind)\n"
    "  2  wrong use\n",
};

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
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    if (args.PositionalCount() != 2) return args.UsageError("needs MODEL and PRODUCTION_DIR");
    const char* model = args.Positional(0);
    const char* production = args.Positional(1);
    ImportOptions options;
    if (const char* name = args.Value("--name")) options.name = name;
    if (const char* clip = args.Value("--clip")) options.clip = clip;
    if (const char* fps = args.Value("--fps")) {
        if (!ParseFloat(fps, &options.fps)) return args.UsageError("--fps \"%s\" is not a number", fps);
    }
    if (const char* scale = args.Value("--scale")) {
        if (!ParseFloat(scale, &options.scale)) return args.UsageError("--scale \"%s\" is not a number", scale);
    }
    for (char c : options.name) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) {
            return args.UsageError("--name takes letters, digits, '_' and '-' only");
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
