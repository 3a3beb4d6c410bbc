// Feeds arbitrary bytes to the segment join as two segment files (the
// first bytes as the first, the rest as the second), since segments may come
// from other machines: every check on codecs, frame rates, gaps and
// timestamps runs on what FFmpeg makes of the data. Whatever is written
// goes to a scratch directory and is removed.
#include "export/segment_joiner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace varneth;

namespace {

std::string ScratchDirectory()
{
    char pattern[] = "/tmp/segment_joiner_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) abort();
    return made;
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size) fwrite(data, 1, size, file);
    fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string directory = ScratchDirectory();
    const std::string first = directory + "/a.mkv", second = directory + "/b.mkv", output = directory + "/out.mkv";
    const size_t split = size / 2;
    WriteBytes(first, data, split);
    WriteBytes(second, data + split, size - split);
    const char* names[] = {first.c_str(), second.c_str()};
    SegmentJoiner joiner;
    joiner.Join(names, 2, output.c_str());
    unlink(output.c_str());
    return 0;
}
