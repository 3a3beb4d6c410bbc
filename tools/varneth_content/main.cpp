// varneth-content OUTDIR: writes the sample production's data tree.
#include "production.h"

#include "resources/option_parser.h"

#include <chrono>
#include <cstdio>

namespace {

const varneth::ProgramSpec kProgram = {
    "varneth-content",
    "OUTDIR",
    "Writes the data tree of the Varneth sample production (scripts, language\n"
    "file, textures, sprites, objects, soundtrack) under OUTDIR/data, the same\n"
    "bytes on every run. The font is baked by varneth-fontbake and the archive\n"
    "packed by varneth-far.",
    nullptr,
    0,
    "OUTDIR must be named; a name that starts with \"-\" is refused (write\n"
    "./-name for a folder that really starts with a dash).\n"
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
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    if (args.PositionalCount() != 1) return args.UsageError("needs exactly one OUTDIR");
    const char* outDir = args.Positional(0);
    if (outDir[0] == '-') return args.UsageError("OUTDIR \"%s\" starts with \"-\"", outDir);
    auto start = std::chrono::steady_clock::now();
    varneth::content::GenerationReport report;
    if (!varneth::content::GenerateProduction(outDir, &report)) return 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("varneth-content: %d files, %lld bytes in %.2f s\n", report.files, report.bytes, seconds);
    return 0;
}
