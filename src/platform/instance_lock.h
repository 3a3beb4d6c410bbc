#pragma once
// InstanceLock: keeps a second copy of the player from running. Holds an
// advisory lock (flock) on a per-user lock file for as long as it lives; the
// file sits in the user's runtime directory ($XDG_RUNTIME_DIR) or, without
// one, in /tmp with the user id in its name.

#include <cstddef>

namespace varneth {

class InstanceLock {
public:
    static constexpr int kPathSize = 512;

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock on the default lock file. False when another copy holds
    // it or the file cannot be opened; the caller then ends at once.
    bool Acquire();
    // Same on a given lock file (tests).
    bool AcquireFile(const char* path);
    void Release();
    bool Held() const { return fd_ >= 0; }

    // The default lock file of this user: "<dir>/varneth-<uid>.lock".
    static void DefaultPath(char* out, size_t size);

private:
    int fd_ = -1;
};

} // namespace varneth
