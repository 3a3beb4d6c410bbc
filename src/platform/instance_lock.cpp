#include "platform/instance_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varneth {

InstanceLock::~InstanceLock()
{
    Release();
}

void InstanceLock::DefaultPath(char* out, size_t size)
{
    const char* runtimeDir = getenv("XDG_RUNTIME_DIR");
    struct stat info;
    // Only an absolute, existing directory is trusted as the runtime dir.
    if (!runtimeDir || runtimeDir[0] != '/' || stat(runtimeDir, &info) != 0 || !S_ISDIR(info.st_mode))
        runtimeDir = "/tmp";
    snprintf(out, size, "%s/varneth-%u.lock", runtimeDir, static_cast<unsigned>(getuid()));
}

bool InstanceLock::Acquire()
{
    char path[kPathSize];
    DefaultPath(path, sizeof path);
    return AcquireFile(path);
}

bool InstanceLock::AcquireFile(const char* path)
{
    Release();
    if (!path) return false;
    // O_NOFOLLOW: in a shared /tmp another user could plant a symlink here.
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::Release()
{
    if (fd_ < 0) return;
    // The file stays: unlinking it would let a third copy lock a new inode
    // while the second still waits on the old one.
    flock(fd_, LOCK_UN);
    close(fd_);
    fd_ = -1;
}

} // namespace varneth
