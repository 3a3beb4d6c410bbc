#pragma once
// FileWriter: a byte writer for saved files (screenshots, tools' output),
// buffered in kBufferSize blocks when asked. A file that cannot be created
// makes every write a no-op.

#include <cstddef>
#include <cstdio>

namespace varneth {

class FileWriter {
public:
    static constexpr int kNameSize = 128;
    static constexpr size_t kBufferSize = 32768;

    FileWriter(const char* name, bool buffered);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    size_t Write(const void* data, size_t elementSize, size_t count);
    bool IsOpen() const { return stream_ != nullptr; }

private:
    bool buffered_ = false;
    size_t fill_ = 0;
    unsigned char* buffer_ = nullptr;
    FILE* stream_ = nullptr;
    char name_[kNameSize] = {};
};

} // namespace varneth
