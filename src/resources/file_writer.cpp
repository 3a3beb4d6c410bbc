#include "resources/file_writer.h"

#include <cstdlib>
#include <cstring>

namespace varneth {

FileWriter::FileWriter(const char* name, bool buffered) : buffered_(buffered)
{
    snprintf(name_, sizeof name_, "%s", name ? name : "");
    stream_ = name ? fopen(name, "wb") : nullptr;
    if (stream_ && buffered_) {
        buffer_ = static_cast<unsigned char*>(malloc(kBufferSize));
        if (!buffer_) buffered_ = false;
    }
}

FileWriter::~FileWriter()
{
    if (stream_) {
        if (buffered_ && fill_ > 0) fwrite(buffer_, 1, fill_, stream_);
        fclose(stream_);
    }
    free(buffer_);
}

size_t FileWriter::Write(const void* data, size_t elementSize, size_t count)
{
    if (!stream_ || !data) return 0;
    if (!buffered_) return fwrite(data, elementSize, count, stream_);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t total = elementSize * count;
    while (total > 0) {
        size_t room = kBufferSize - fill_;
        size_t n = total < room ? total : room;
        memcpy(buffer_ + fill_, bytes, n);
        fill_ += n;
        bytes += n;
        total -= n;
        if (fill_ == kBufferSize) {
            fwrite(buffer_, 1, fill_, stream_);
            fill_ = 0;
        }
    }
    return count;
}

} // namespace varneth
