// varneth-content OUTDIR [MODELDIR]: writes the sample production's data
// tree, and into MODELDIR the model files the build imports into it.
#include "production.h"

#include "resources/option_parser.h"

#include <chrono>
#include <cstdio>

namespace {

// Handed to OptionParser in order: program name, usage line, description, option table and its
// count (none here, as nullptr and 0), then the closing help text whose exit statuses main keeps.
const varneth::ProgramSpec kProgram = {
    "varneth-content",
    "OUTDIR [MODELDIR]",
    "Writes the data tree of the Varneth sample production (scripts, language\n"
    "file, textures, sprites, objects, soundtrack) under OUTDIR/data, the same\n"
    "bytes on every run, and into MODELDIR the model files the build brings in\n"
    "with varneth-import. The font is baked by varneth-fontbake and the archive\n"
    "packed by varneth-far.",
    nullptr,
    0,
    "A folder whose name starts with \"-\" follows \"--\", which ends the options.\n"
    "The data tree alone is not yet the production the player plays: the build\n"
    "also bakes data/fonts/hud.fnt and title.fnt, imports MODELDIR/gem.gltf\n"
    "and packs invitation.far (see the tools page of the documentation).\n"
    "\n"
    "Exit status:\n"
    "  0  written\n"
    "  1  a file could not be made or written\n"
    "  2  wrong use\n",
};

} // namespace

int main(int argc, char** argv)
{
    varneth::OptionParser args(kProgram);
    int exitCode = 0;
    // Parse returning false means the run ends at parsing, with the status to return already left
    // in exitCode.
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    // One folder or two; any other count is wrong use, the exit status 2 of the help text.
    if (args.PositionalCount() != 1 && args.PositionalCount() != 2) return args.UsageError("needs OUTDIR and at most a MODELDIR");
    const char* outDir = args.Positional(0);
    // A null modelDir tells GenerateProduction that no MODELDIR was given.
    const char* modelDir = args.PositionalCount() == 2 ? args.Positional(1) : nullptr;
    // The clock starts after the argument checks, so the printed time covers generation alone.
    auto start = std::chrono::steady_clock::now();
    varneth::content::GenerationReport report;
    // A failed generation exits 1 without the summary line.
    if (!varneth::content::GenerateProduction(outDir, &report, modelDir)) return 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("varneth-content: %d files, %lld bytes in %.2f s\n", report.files, report.bytes, seconds);
    return 0;
}
