// Any bytes as one packed entry: a 20-byte header, then the packed bytes.
// The header's packed size and packed checksum are made to fit the input so
// that every stage runs; the work size is capped at 1 MiB. The stages run
// twice, Huffman and run-length as one pass and apart, and must agree.
#include "resources/packed_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace varneth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < static_cast<size_t>(PackedStream::kHeaderSize) || size > (1u << 20)) return 0;
    PackedStream::Header header = PackedStream::ReadHeader(data);
    const uint8_t* packed = data + PackedStream::kHeaderSize;
    size_t available = size - PackedStream::kHeaderSize;
    header.packedSize = static_cast<uint32_t>(std::min<size_t>(header.packedSize, available));
    header.packedChecksum = PackedStream::Checksum(packed, header.packedSize);
    PackedStream stream(1u << 20);
    PackedStream staged(1u << 20);
    staged.SetFuseStages(false);
    const bool decoded = stream.Decode(header, packed);
    if (decoded != staged.Decode(header, packed)) abort();
    if (decoded) {
        // The output must lie within what the stream reported.
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; i < stream.OutputSize(); i += 4096) sink = sink + stream.Output()[i];
        if (stream.OutputSize() != staged.OutputSize() || memcmp(stream.Output(), staged.Output(), stream.OutputSize()) != 0)
            abort();
    }
    return 0;
}
