#pragma once
// ImportProcess: runs ModelImporter::ImportFile in a child process, as
// varneth-import does. Some of Assimp's readers crash inside their own code
// on damaged files, where no check of the importer can reach; in a child the
// crash ends only the child. The parent then reports the file the model
// reader failed on and removes the object file the child may have left half
// written. The child also runs under limits of memory and processor time
// (a file whose counts make a reader allocate without end fails instead of
// taking the machine) and writes no core file. It hands its result back
// through a pipe. Tests and the fuzz target call ModelImporter in process.
// Capacities: kMaxResultBytes of result from the child.

#include "import/model_importer.h"

#include <cstddef>
#include <cstdint>

namespace varneth {

class ImportProcess {
public:
    static constexpr size_t kMaxResultBytes = 1 << 20;
    // Address space of the child, bytes (not set under AddressSanitizer,
    // which reserves far more than this for its own bookkeeping).
    static constexpr uint64_t kMemoryLimit = 8ull << 30;
    // Processor time of the child, seconds.
    static constexpr uint64_t kProcessorSeconds = 600;

    explicit ImportProcess(const ImportOptions& options) : options_(options) {}

    // ModelImporter::ImportFile in the child. When the child is ended by a
    // signal or ends without a result, the result's readerFailed is set, its
    // error says "the model reader failed on MODEL" and readerSignal holds
    // the signal.
    ImportResult Run(const char* modelPath, const char* productionDir);

private:
    ImportOptions options_;
};

} // namespace varneth
