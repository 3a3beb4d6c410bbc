#include "resources/log_window_channel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varneth {

namespace {

char gChannelBase[128] = {};

void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

// The open handles; only this file sees inside.
class LogWindowChannel {
public:
    sem_t* ready = SEM_FAILED;  // set by us: a record is waiting
    sem_t* taken = SEM_FAILED;  // set by the viewer: the record was read
    uint8_t* view = nullptr;    // kLogViewSize bytes shared with the viewer
};

void SetLogWindowChannelBase(const char* base)
{
    snprintf(gChannelBase, sizeof gChannelBase, "%s", base ? base : "");
}

bool LogWindowChannelName(char* out, size_t size, const char* suffix)
{
    int n;
    if (gChannelBase[0]) n = snprintf(out, size, "%s%s", gChannelBase, suffix);
    else n = snprintf(out, size, "/varneth-logwindow-%u%s", static_cast<unsigned>(getuid()), suffix);
    return n >= 0 && static_cast<size_t>(n) < size;
}

void EncodeLogRecord(const LogWindowRecord& record, uint8_t* bytes)
{
    memset(bytes, 0, kLogRecordSize);
    PutU32(bytes, record.type);
    PutU32(bytes + 4, record.colour);
    size_t length = strnlen(record.text, kLogTextSize - 1);
    memcpy(bytes + 8, record.text, length);
}

void DecodeLogRecord(const uint8_t* bytes, LogWindowRecord* record)
{
    record->type = GetU32(bytes);
    record->colour = GetU32(bytes + 4);
    memcpy(record->text, bytes + 8, kLogTextSize);
    // The other side may have been overtaken mid-write: never trust the terminator.
    record->text[kLogTextSize - 1] = 0;
}

LogWindowChannel* OpenLogWindowChannel()
{
    char mappingName[160], readyName[160], takenName[160];
    if (!LogWindowChannelName(mappingName, sizeof mappingName, "-mapping") ||
        !LogWindowChannelName(readyName, sizeof readyName, "-event") ||
        !LogWindowChannelName(takenName, sizeof takenName, "-event2"))
        return nullptr;

    int fd = shm_open(mappingName, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat info;
    // Only a mapping this user made, closed to everyone else and big enough.
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0 ||
        info.st_size < kLogViewSize) {
        close(fd);
        return nullptr;
    }
    void* view = mmap(nullptr, kLogViewSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED) return nullptr;

    sem_t* ready = sem_open(readyName, 0);
    sem_t* taken = sem_open(takenName, 0);
    if (ready == SEM_FAILED || taken == SEM_FAILED) {
        if (ready != SEM_FAILED) sem_close(ready);
        if (taken != SEM_FAILED) sem_close(taken);
        munmap(view, kLogViewSize);
        return nullptr;
    }
    LogWindowChannel* channel = new LogWindowChannel();
    channel->ready = ready;
    channel->taken = taken;
    channel->view = static_cast<uint8_t*>(view);
    return channel;
}

void CloseLogWindowChannel(LogWindowChannel* channel)
{
    if (!channel) return;
    sem_close(channel->ready);
    sem_close(channel->taken);
    munmap(channel->view, kLogViewSize);
    delete channel;
}

void SendLogRecord(LogWindowChannel* channel, uint32_t type, uint32_t colour, const char* text)
{
    if (!channel) return;
    LogWindowChannel& s = *channel;
    LogWindowRecord record = {};
    record.type = type;
    record.colour = colour;
    snprintf(record.text, sizeof record.text, "%s", text ? text : "");

    // Wait at most 10 ms for the viewer to take the previous record; a slow
    // viewer is overtaken. Then forget any further "taken" signals, as an
    // event would be reset.
    timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += kLogWaitMilliseconds * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(s.taken, &deadline) != 0 && errno == EINTR) {
    }
    while (sem_trywait(s.taken) == 0) {
    }

    uint8_t bytes[kLogRecordSize];
    EncodeLogRecord(record, bytes);
    memcpy(s.view, bytes, kLogRecordSize);
    // "ready" behaves as an event: set, not counted.
    int value = 0;
    if (sem_getvalue(s.ready, &value) != 0 || value == 0) sem_post(s.ready);
    sched_yield();
}

} // namespace varneth
