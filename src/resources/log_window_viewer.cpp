#include "resources/log_window_viewer.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varneth {

namespace {

struct ChannelNames {
    char mapping[160];
    char ready[160];
    char taken[160];
};

bool MakeNames(ChannelNames* names)
{
    return LogWindowChannelName(names->mapping, sizeof names->mapping, "-mapping") &&
           LogWindowChannelName(names->ready, sizeof names->ready, "-event") &&
           LogWindowChannelName(names->taken, sizeof names->taken, "-event2");
}

sem_t* AsSem(void* p) { return static_cast<sem_t*>(p); }

} // namespace

LogWindowViewer::~LogWindowViewer()
{
    Destroy();
}

bool LogWindowViewer::Create()
{
    Destroy();
    ChannelNames names;
    if (!MakeNames(&names)) return false;
    // Names left by a viewer that was killed are replaced. O_EXCL afterwards:
    // if someone else owns the name we fail instead of sharing it.
    shm_unlink(names.mapping);
    sem_unlink(names.ready);
    sem_unlink(names.taken);
    // The semaphores first, the mapping last and sized: an engine that finds
    // a full-size mapping finds the semaphores too.
    mode_t oldMask = umask(077);
    sem_t* ready = sem_open(names.ready, O_CREAT | O_EXCL, 0600, 0);
    // Starts at 1: the first record finds the viewer ready to take it.
    sem_t* taken = sem_open(names.taken, O_CREAT | O_EXCL, 0600, 1);
    int fd = -1;
    if (ready != SEM_FAILED && taken != SEM_FAILED)
        fd = shm_open(names.mapping, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    umask(oldMask);
    void* view = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, kLogViewSize) == 0)
        view = mmap(nullptr, kLogViewSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0) close(fd);
    created_ = true;
    ready_ = ready == SEM_FAILED ? nullptr : ready;
    taken_ = taken == SEM_FAILED ? nullptr : taken;
    view_ = view == MAP_FAILED ? nullptr : static_cast<unsigned char*>(view);
    if (!ready_ || !taken_ || !view_) {
        int error = errno;
        Destroy();
        errno = error;
        return false;
    }
    return true;
}

void LogWindowViewer::Destroy()
{
    if (view_) munmap(view_, kLogViewSize);
    if (ready_) sem_close(AsSem(ready_));
    if (taken_) sem_close(AsSem(taken_));
    view_ = nullptr;
    ready_ = nullptr;
    taken_ = nullptr;
    if (created_) {
        ChannelNames names;
        if (MakeNames(&names)) {
            shm_unlink(names.mapping);
            sem_unlink(names.ready);
            sem_unlink(names.taken);
        }
        created_ = false;
    }
}

int LogWindowViewer::Receive(LogWindowRecord* record, int timeoutMs)
{
    if (!view_) return -1;
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    long nanoseconds = deadline.tv_nsec + static_cast<long>(timeoutMs % 1000) * 1000000L;
    deadline.tv_sec += timeoutMs / 1000 + nanoseconds / 1000000000L;
    deadline.tv_nsec = nanoseconds % 1000000000L;
    if (sem_timedwait(AsSem(ready_), &deadline) != 0) return 0;
    uint8_t bytes[kLogRecordSize];
    memcpy(bytes, view_, kLogRecordSize);
    DecodeLogRecord(bytes, record);
    sem_post(AsSem(taken_));
    return 1;
}

size_t FormatLogRecord(const LogWindowRecord& record, bool colour, char* out, size_t size)
{
    if (size == 0) return 0;
    // Log texts carry file names from data files: no escape sequence of
    // theirs may reach the terminal.
    char text[kLogTextSize];
    size_t length = strnlen(record.text, kLogTextSize - 1);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(record.text[i]);
        text[i] = c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    }
    text[length] = 0;
    unsigned r = (record.colour >> 16) & 0xff, g = (record.colour >> 8) & 0xff, b = record.colour & 0xff;
    int n = colour ? snprintf(out, size, "\x1b[38;2;%u;%u;%um%s\x1b[0m\n", r, g, b, text)
                   : snprintf(out, size, "%s\n", text);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int RunLogWindowViewer(FILE* out, volatile sig_atomic_t* stop)
{
    LogWindowViewer viewer;
    if (!viewer.Create()) return 1;
    LogWindowRecord record;
    char line[kLogTextSize + 64];
    // Colour escapes are for a terminal; a pipe or a file gets the text.
    const bool colour = isatty(fileno(out)) != 0;
    while (!*stop) {
        // Short waits so that a stop request is seen promptly.
        if (viewer.Receive(&record, 100) != 1) continue;
        if (record.type != 2) continue;
        size_t length = FormatLogRecord(record, colour, line, sizeof line);
        fwrite(line, 1, length, out);
        fflush(out);
    }
    return 0;
}

} // namespace varneth
