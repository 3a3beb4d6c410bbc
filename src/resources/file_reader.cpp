#include "resources/file_reader.h"

#include "resources/services.h"

#include <cstdlib>
#include <cstring>

namespace varneth {

namespace {

void CopyName(char* dst, const char* src)
{
    snprintf(dst, FileReader::kNameSize, "%s", src ? src : "");
}

} // namespace

FileReader::FileReader(const char* name, bool load) : load_(load)
{
    CopyName(name_, name);
    FILE* f = name ? fopen(name, "rb") : nullptr;
    if (!f) {
        LogText(LogLevel::Error, "txt_FilenotFound", name_);
        return;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0 || size > INT32_MAX) {
        // Directories and unseekable files read as empty.
        fclose(f);
        LogText(LogLevel::Error, "txt_FilenotFound", name_);
        return;
    }
    size_ = static_cast<int32_t>(size);
    if (size_ > kMaxLoadSize) load_ = false;
    if (!load_) {
        stream_ = f;
        return;
    }
    data_ = static_cast<uint8_t*>(malloc(size_ > 0 ? size_ : 1));
    if (!data_ || fread(data_, 1, size_, f) != static_cast<size_t>(size_)) {
        free(data_);
        data_ = nullptr;
        size_ = 0;
        LogText(LogLevel::Error, "txt_FilenotFound", name_);
    }
    fclose(f);
}

FileReader::FileReader(const char* name, const void* bytes, int32_t size) : load_(true)
{
    CopyName(name_, name);
    if (size < 0) size = 0;
    size_ = size;
    data_ = static_cast<uint8_t*>(malloc(size > 0 ? size : 1));
    if (!data_) {
        size_ = 0;
        return;
    }
    if (size > 0 && bytes) memcpy(data_, bytes, size);
}

FileReader::FileReader(const char* name, MallocBytes bytes, int32_t size) : load_(true)
{
    CopyName(name_, name);
    data_ = bytes.release();
    size_ = data_ && size > 0 ? size : 0;
}

FileReader::~FileReader()
{
    if (stream_) fclose(stream_);
    free(data_);
}

size_t FileReader::Read(void* buffer, size_t elementSize, size_t count)
{
    if (stream_) return fread(buffer, elementSize, count, stream_);
    if (!data_ || elementSize == 0 || position_ >= size_) return 0;
    size_t left = static_cast<size_t>(size_ - position_);
    size_t want = count > left / elementSize + 1 ? left : elementSize * count;
    if (want > left) want = left;
    memcpy(buffer, data_ + position_, want);
    position_ += static_cast<int32_t>(want);
    return want / elementSize;
}

int FileReader::Seek(long offset, int origin)
{
    if (stream_) return fseek(stream_, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    if (!data_) return -1;
    long base = origin == 0 ? 0 : origin == 1 ? position_ : size_;
    // Clamp the offset first so base + offset cannot overflow.
    if (offset < -static_cast<long>(INT32_MAX)) offset = -static_cast<long>(INT32_MAX);
    if (offset > static_cast<long>(INT32_MAX)) offset = INT32_MAX;
    long target = base + offset;
    if (target < 0) target = 0;
    if (target > size_) target = size_;
    position_ = static_cast<int32_t>(target);
    return 0;
}

long FileReader::Tell()
{
    if (stream_) return ftell(stream_);
    if (!data_) return -1;
    return position_;
}

char* FileReader::ReadLine(char* buffer, int limit)
{
    // A limit below 2 leaves no room for a character besides the terminator:
    // such a read could never advance.
    if (!buffer || limit < 2) return nullptr;
    if (stream_) return fgets(buffer, limit, stream_);
    if (!data_ || position_ >= size_) return nullptr;
    int stored = 0;
    while (position_ < size_) {
        uint8_t c = data_[position_++];
        if (c == '\r') {
            // Only the line feed of a CR LF pair is swallowed; a lone carriage
            // return must not eat the first character of the next line.
            if (position_ < size_ && data_[position_] == '\n') ++position_;
            break;
        }
        if (c == '\n') break;
        buffer[stored++] = static_cast<char>(c);
        if (stored >= limit - 1) break;
    }
    // A last line without a line end is delivered as well.
    buffer[stored] = 0;
    return buffer;
}

} // namespace varneth
