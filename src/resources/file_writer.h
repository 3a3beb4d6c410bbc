#pragma once
// FileWriter: a byte writer for saved files (screenshots, tools' output),
// buffered in kBufferSize blocks when asked. A file that cannot be created
// makes every write a no-op. The first write the system refuses (a full
// disk, a file-size limit) fails the writer: that write and every later one
// return 0, and Close reports it.
//
// A whole-file writer never leaves a cut file under the real name: the
// bytes go to "<name>.part" and Close renames that file over the name only
// when every write and the close succeeded; otherwise the part file is
// removed. The destructor closes a writer that is still open.

#include <cstddef>
#include <cstdio>

namespace varneth {

class FileWriter {
public:
    // Any path the system takes; a longer name fails rather than being cut
    // into the name of some other file.
    static constexpr int kNameSize = 4096;
    static constexpr size_t kBufferSize = 32768;
    static constexpr const char* kPartSuffix = ".part";

    FileWriter(const char* name, bool buffered, bool wholeFile = false);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Returns count, or 0 once the writer has failed.
    size_t Write(const void* data, size_t elementSize, size_t count);
    bool IsOpen() const { return stream_ != nullptr; }
    bool Failed() const { return failed_; }
    // The system's error number of the first failure (0 when none).
    int Error() const { return error_; }
    // Flushes and closes the file (a whole-file writer then renames or
    // removes its part file). True when the file was opened and every byte
    // reached it.
    bool Close();

private:
    void Fail(int error);

    bool buffered_ = false;
    bool wholeFile_ = false;
    bool failed_ = false;
    bool closed_ = false;
    int error_ = 0;
    size_t fill_ = 0;
    unsigned char* buffer_ = nullptr;
    FILE* stream_ = nullptr;
    char name_[kNameSize] = {};
    char partName_[kNameSize + 8] = {};
};

} // namespace varneth
