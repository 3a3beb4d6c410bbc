/*
 * Watches folders rather than single files, through one non-blocking inotify instance. Add splits
 * each name into its folder and leaf and shares one watch among all files of a folder. Poll drains
 * every queued event and matches each event's watch descriptor and name against the added files.
 * Events for other names in a watched folder are read and dropped.
 */
#include "platform/file_watch.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace varneth {

namespace {

// A finished write (close after writing) or a file renamed into the folder:
// the moments a file's new content is complete.
constexpr uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO;

} // namespace

FileWatch::FileWatch()
{
    // If this fails, fd_ stays negative. Add then still records files, with folder -1, and Poll
    // returns an empty list.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FileWatch::~FileWatch()
{
    if (fd_ >= 0) close(fd_);
}

bool FileWatch::Watching(const char* path) const
{
    if (!path) return false;
    for (const File& file : files_)
        if (file.path == path) return true;
    return false;
}

bool FileWatch::Add(const char* path)
{
    if (!path || !path[0] || strlen(path) >= static_cast<size_t>(kNameSize)) return false;
    if (Watching(path)) return true;
    if (static_cast<int>(files_.size()) >= kMaxFiles) return false;
    const char* slash = strrchr(path, '/');
    File file;
    file.path = path;
    file.leaf = slash ? slash + 1 : path;
    // "a/b.txt" gives folder "a", "/b.txt" gives "/", and "b.txt" gives ".".
    const std::string folderPath = slash ? (slash == path ? std::string("/") : std::string(path, slash)) : ".";
    file.folder = -1;
    for (size_t i = 0; i < folders_.size(); ++i) {
        if (folders_[i].path == folderPath) file.folder = static_cast<int>(i);
    }
    // If no watch can be made (no instance, the folder cap is reached, or the folder is missing),
    // the file is still kept with folder -1.
    if (file.folder < 0 && fd_ >= 0 && static_cast<int>(folders_.size()) < kMaxFolders) {
        const int descriptor = inotify_add_watch(fd_, folderPath.c_str(), kEvents | IN_ONLYDIR);
        if (descriptor >= 0) {
            folders_.push_back({descriptor, folderPath});
            file.folder = static_cast<int>(folders_.size()) - 1;
        }
    }
    files_.push_back(file);
    return true;
}

std::vector<std::string> FileWatch::Poll()
{
    std::vector<std::string> changed;
    if (fd_ < 0) return changed;
    // Room for many events at once; the names follow each header.
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        // Once the queue is empty, the non-blocking read returns -1 with EAGAIN, which ends the
        // drain.
        if (n <= 0) break;  // EAGAIN: nothing more for now
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is a header followed by len bytes of padded name, so the next record
            // starts at the header size plus len.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events without a name concern the watched folder itself and can match no file.
            if (!(event->mask & kEvents) || event->len == 0) continue;
            for (const File& file : files_) {
                if (file.folder < 0 || folders_[static_cast<size_t>(file.folder)].descriptor != event->wd) continue;
                if (file.leaf != event->name) continue;
                bool seen = false;
                // This linear check keeps each name once and in first-change order, even when
                // several events or duplicate folder matches name it.
                for (const std::string& name : changed) seen = seen || name == file.path;
                if (!seen) changed.push_back(file.path);
            }
        }
    }
    return changed;
}

} // namespace varneth
