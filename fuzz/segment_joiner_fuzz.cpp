// Feeds arbitrary bytes to the segment join as two segment files, since
// segments may come from other machines: every check on codecs, frame rates,
// gaps and timestamps runs on what FFmpeg makes of the data. An input is the
// first segment's length (4 bytes, little-endian), the first segment, then
// the second; a length beyond the input splits it in half. Whatever is
// written goes to a scratch directory and is removed.
#include "export/segment_joiner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <initializer_list>
#include <unistd.h>

using namespace varneth;

namespace {

// The folder the segments are written to, removed with them at exit.
struct Scratch {
    std::string directory;
    std::string first;
    std::string second;
    std::string output;

    Scratch()
    {
        char pattern[] = "/tmp/segment_joiner_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) abort();
        directory = made;
        first = directory + "/a.mkv";
        second = directory + "/b.mkv";
        output = directory + "/out.mkv";
    }
    ~Scratch()
    {
        for (const std::string* path : {&first, &second, &output}) unlink(path->c_str());
        rmdir(directory.c_str());
    }
};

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
    static const Scratch scratch;
    const std::string& first = scratch.first;
    const std::string& second = scratch.second;
    const std::string& output = scratch.output;
    size_t split = size / 2;
    if (size >= 4) {
        const size_t length = data[0] | data[1] << 8 | data[2] << 16 | static_cast<size_t>(data[3]) << 24;
        data += 4;
        size -= 4;
        split = length <= size ? length : size / 2;
    }
    WriteBytes(first, data, split);
    WriteBytes(second, data + split, size - split);
    const char* names[] = {first.c_str(), second.c_str()};
    SegmentJoiner joiner;
    joiner.Join(names, 2, output.c_str());
    unlink(output.c_str());
    return 0;
}
