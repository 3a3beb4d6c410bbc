/*
 * Decides whether sound can play by trying three checks in order. First comes an explicitly named
 * PulseAudio server, then a sound-server socket in an absolute runtime directory, then any
 * playback device entry in the kernel's sound folder. The first check that succeeds returns true,
 * and a check whose input is null or unusable is skipped.
 */
#include "platform/audio_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace varneth {

namespace {

constexpr int kPathSize = 512;

bool Exists(const char* dir, const char* name)
{
    char path[kPathSize];
    const int length = snprintf(path, sizeof path, "%s/%s", dir, name);
    // A path that would be truncated counts as absent instead of being looked up in its shortened
    // form.
    if (length < 0 || length >= static_cast<int>(sizeof path)) return false;
    struct stat info;
    return stat(path, &info) == 0;
}

// "pcmC0D0p": card and device numbers, then 'p' for playback ('c' is capture).
bool IsPlaybackDevice(const char* name)
{
    if (strncmp(name, "pcmC", 4) != 0) return false;
    const size_t length = strlen(name);
    // "pcmC0D0p" passes. "pcmC0D0c" (capture) and a bare "pcmC" fail.
    return length > 4 && name[length - 1] == 'p' && strchr(name + 4, 'D') != nullptr;
}

} // namespace

bool AudioOutputPresent(const char* soundDeviceDir, const char* runtimeDir, const char* pulseServer)
{
    if (pulseServer && pulseServer[0]) return true;
    // Only an absolute runtime directory is searched for the two sockets.
    if (runtimeDir && runtimeDir[0] == '/' && (Exists(runtimeDir, "pulse/native") || Exists(runtimeDir, "pipewire-0"))) {
        return true;
    }
    if (!soundDeviceDir) return false;
    DIR* dir = opendir(soundDeviceDir);
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir)) {
        if (IsPlaybackDevice(entry->d_name)) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool SystemAudioOutputPresent()
{
    return AudioOutputPresent("/dev/snd", getenv("XDG_RUNTIME_DIR"), getenv("PULSE_SERVER"));
}

} // namespace varneth
