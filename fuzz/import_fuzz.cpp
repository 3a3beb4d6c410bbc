// Fuzz target: the model importer over a model held in memory. The first
// byte picks the format Assimp is told to expect; the rest is the model.
// Whatever it reads, the importer returns an error or an object file the
// engine's own loader takes. Only the readers that hold up against damaged
// files are reached (the importer's in-process set): the others crash
// inside Assimp itself, which varneth-import contains in a child process.
#include "import/model_importer.h"
#include "object/object.h"
#include "scene/object_setup.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Assimp's readers reserve what a file's counts ask for and turn a refused
// allocation into a failed read; under AddressSanitizer an allocation of
// tens of gigabytes must be refused the same way, not reported.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// Assimp 5.2's ASCII STL reader loses the node and mesh it was building when
// a damaged file makes it give up: a leak inside Assimp, not ours to fix.
// Leaks of what Assimp allocated are left alone so that the run goes on;
// leaks of what the importer allocates itself still stop it, and the
// import tests count what an import leaves held, Assimp's part included.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace varneth;
    static const char* const kHints[] = {"gltf", "glb", "3ds", "stl"};
    if (size < 1) return 0;
    const char* hint = kHints[data[0] % (sizeof(kHints) / sizeof(kHints[0]))];
    ModelImporter importer(ImportOptions{});
    std::vector<uint8_t> bytes;
    const ImportResult result = importer.ImportMemory(data + 1, size - 1, hint, &bytes);
    if (result.ok) {
        Object object("", nullptr);
        if (!LoadObjectBytes(object, bytes.data(), bytes.size(), "")) __builtin_trap();
    }
    return 0;
}
