#pragma once
// FileWatch: tells which of a set of files were written since it was last
// asked, through inotify on the folders that hold them, so that an editor
// that saves by writing a new file and renaming it over the old one is seen
// as well as one that writes in place. Asking never blocks; a file whose
// folder does not exist on disk is remembered but cannot be seen.
// Capacities: kMaxFolders folders, kMaxFiles files, names of at most
// kNameSize - 1 characters; Add refuses beyond them.

#include <string>
#include <vector>

namespace varneth {

class FileWatch {
public:
    static constexpr int kMaxFolders = 64;
    static constexpr int kMaxFiles = 1024;
    static constexpr int kNameSize = 256;

    FileWatch();
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False when the system gives no inotify instance.
    bool Ok() const { return fd_ >= 0; }
    // Watches the file named as the engine names it (relative to the
    // working directory or absolute). A name added twice counts once.
    bool Add(const char* path);
    bool Watching(const char* path) const;
    int FileCount() const { return static_cast<int>(files_.size()); }

    // The names (as added) of the files written or moved into place since
    // the last call, each once, in the order of their first change.
    std::vector<std::string> Poll();

private:
    struct Folder {
        int descriptor;
        std::string path;  // as derived from the file names ("." for the working directory)
    };
    struct File {
        std::string path;    // as added
        int folder;          // index into folders_, or -1 when its folder is not on disk
        std::string leaf;    // the name inside its folder
    };

    int fd_ = -1;
    std::vector<Folder> folders_;
    std::vector<File> files_;
};

} // namespace varneth
