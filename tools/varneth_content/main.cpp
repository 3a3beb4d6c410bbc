// varneth-content OUTDIR: writes the sample production's data tree.
#include "production.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: varneth-content OUTDIR\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    varneth::content::GenerationReport report;
    if (!varneth::content::GenerateProduction(argv[1], &report)) return 1;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("varneth-content: %d files, %lld bytes in %.2f s\n", report.files, report.bytes, seconds);
    return 0;
}
