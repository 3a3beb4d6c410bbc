#pragma once
// AppendFile: an unbuffered appender, used by the error log so that every
// message is on disk before the logging call returns.

#include <cstddef>
#include <cstdio>

namespace varneth {

class AppendFile {
public:
    static constexpr int kNameSize = 128;

    explicit AppendFile(const char* name);
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    size_t Write(const void* data, size_t elementSize, size_t count);

private:
    FILE* stream_ = nullptr;
    char name_[kNameSize] = {};
};

} // namespace varneth
