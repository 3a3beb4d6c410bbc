/*
 * Writes bytes to a file, either directly or through a block of kBufferSize bytes that is written
 * out each time it fills, and records the first failure so that Write and Close can report it. In
 * whole-file mode the stream is opened on the name plus kPartSuffix, and only Close, after the
 * last flush and close succeed, renames that file to the real name. The destructor calls Close and
 * then frees the block.
 */
#include "resources/file_writer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace varneth {

FileWriter::FileWriter(const char* name, bool buffered, bool wholeFile) : buffered_(buffered), wholeFile_(wholeFile)
{
    snprintf(name_, sizeof name_, "%s", name ? name : "");
    // A name cut to fit the buffer would write somewhere else.
    if (!name || strlen(name) >= sizeof name_) {
        // The name is checked before anything is opened, so no file is created under a shortened
        // name.
        Fail(ENAMETOOLONG);
        return;
    }
    const char* target = name_;
    if (wholeFile_) {
        snprintf(partName_, sizeof partName_, "%s%s", name_, kPartSuffix);
        target = partName_;
    }
    stream_ = fopen(target, "wb");
    if (!stream_) {
        Fail(errno);
        return;
    }
    if (buffered_) {
        buffer_ = static_cast<unsigned char*>(malloc(kBufferSize));
        // When the block cannot be allocated, writes go straight to the stream instead.
        if (!buffer_) buffered_ = false;
    }
}

FileWriter::~FileWriter()
{
    Close();
    free(buffer_);
}

void FileWriter::Fail(int error)
{
    if (failed_) return;
    failed_ = true;
    // Only the first error is kept. A zero error number is recorded as EIO, so that Error() is
    // nonzero whenever Failed() is true.
    error_ = error ? error : EIO;
}

size_t FileWriter::Write(const void* data, size_t elementSize, size_t count)
{
    if (!stream_ || !data || failed_) return 0;
    if (!buffered_) {
        const size_t written = fwrite(data, elementSize, count, stream_);
        if (written != count) Fail(errno);
        return written;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_t total = elementSize * count;
    while (total > 0) {
        size_t room = kBufferSize - fill_;
        size_t n = total < room ? total : room;
        memcpy(buffer_ + fill_, bytes, n);
        fill_ += n;
        bytes += n;
        total -= n;
        // The block is written out only when full; a part-filled block waits for Close.
        if (fill_ == kBufferSize) {
            if (fwrite(buffer_, 1, fill_, stream_) != fill_) {
                Fail(errno);
                return 0;
            }
            fill_ = 0;
        }
    }
    return count;
}

bool FileWriter::Close()
{
    // A second Close changes nothing and reports the same result as the first.
    if (closed_) return !failed_;
    closed_ = true;
    if (!stream_) return false;
    if (buffered_ && fill_ > 0 && !failed_ && fwrite(buffer_, 1, fill_, stream_) != fill_) Fail(errno);
    fill_ = 0;
    // Data the C library still holds is written here; a full disk may first
    // show at this point.
    if (fflush(stream_) != 0) Fail(errno);
    if (fclose(stream_) != 0) Fail(errno);
    stream_ = nullptr;
    if (wholeFile_) {
        // The part file replaces the real name only when nothing has failed; on any failure it is
        // removed, so the real name keeps whatever it held before.
        if (!failed_ && rename(partName_, name_) != 0) Fail(errno);
        if (failed_) remove(partName_);
    }
    return !failed_;
}

} // namespace varneth
