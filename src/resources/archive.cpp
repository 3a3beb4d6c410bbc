#include "resources/archive.h"

#include "resources/file_reader.h"

namespace varneth {

// Disk-only stand-in until the archive reader lands: every open reads from disk.
Archive::Archive() = default;
Archive::~Archive() = default;

bool Archive::OpenArchive(const char*, const char*) { return false; }

FileReader* Archive::OpenFile(const char* name) { return new FileReader(name, true); }

} // namespace varneth
