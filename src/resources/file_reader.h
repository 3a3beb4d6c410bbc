#pragma once
// FileReader: the one way engine code reads a file. Usually holds the whole
// file in memory (files up to kMaxLoadSize); the archive file itself and
// larger files stay streamed. An empty reader (the open failed) answers every
// read with nothing. Readers are normally made by the Archive, which looks in
// the open archives before the disk.

#include "resources/malloc_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace varneth {

class FileReader {
public:
    static constexpr int kNameSize = 128;
    static constexpr int32_t kMaxLoadSize = 16777216;

    // Opens a disk file; logs "txt_FilenotFound" and stays empty on failure.
    FileReader(const char* name, bool load);
    // Memory reader holding its own copy of the bytes.
    FileReader(const char* name, const void* bytes, int32_t size);
    // Memory reader that takes over bytes (size of them) without a copy;
    // empty when bytes is.
    FileReader(const char* name, MallocBytes bytes, int32_t size);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Returns the number of whole elements read.
    size_t Read(void* buffer, size_t elementSize, size_t count);
    // origin 0 = start, 1 = current, 2 = end. Memory readers clamp to [0, size].
    int Seek(long offset, int origin);
    long Tell();
    // Reads one line of at most limit - 1 characters; nullptr at the end.
    char* ReadLine(char* buffer, int limit);

    const char* Name() const { return name_; }
    int32_t Size() const { return size_; }
    bool IsEmpty() const { return !data_ && !stream_; }
    bool InMemory() const { return data_ != nullptr; }
    // The memory copy (nullptr unless in memory) for parsers that want a span.
    const uint8_t* Data() const { return data_; }

private:
    bool load_ = false;
    int32_t size_ = 0;
    int32_t position_ = 0;
    uint8_t* data_ = nullptr;
    FILE* stream_ = nullptr;
    char name_[kNameSize] = {};
};

} // namespace varneth
