/*
 * Appends binary data to a named file without buffering; a null name, a failed open or null data
 * makes Write return 0.
 */
#include "resources/append_file.h"

namespace varneth {

AppendFile::AppendFile(const char* name)
{
    snprintf(name_, sizeof name_, "%s", name ? name : "");
    stream_ = name ? fopen(name, "ab") : nullptr;
    // No buffer, so each fwrite goes to the system at once.
    if (stream_) setvbuf(stream_, nullptr, _IONBF, 0);
}

AppendFile::~AppendFile()
{
    if (stream_) fclose(stream_);
}

size_t AppendFile::Write(const void* data, size_t elementSize, size_t count)
{
    if (!stream_ || !data) return 0;
    return fwrite(data, elementSize, count, stream_);
}

} // namespace varneth
