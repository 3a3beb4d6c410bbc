#pragma once
// SoundFileCallbacks: the five functions through which the sound system
// reads music files (open, close, read, seek, tell). The engine's own set,
// ArchiveSoundFileCallbacks(), serves one file at a time from gArchive, so
// music plays from the data archive or from disk alike. There is a single
// current reader: a second open while one is current is refused, and the
// sound system's mixer lock keeps the mixer thread's reads apart from the
// engine thread's calls.

#include <cstdint>

namespace varneth {

// Handle of an open sound file; kNoSoundFile (0) is a failed open.
using SoundFileHandle = uint32_t;
constexpr SoundFileHandle kNoSoundFile = 0;

using SoundFileOpenFn = SoundFileHandle (*)(const char* name);
using SoundFileCloseFn = void (*)(SoundFileHandle handle);
// Returns the number of bytes read (0 at the end or without a file).
using SoundFileReadFn = int (*)(void* buffer, int size, SoundFileHandle handle);
// mode 0 = from the start, 1 = from the position, 2 = from the end.
// Returns 0, or -1 without a file.
using SoundFileSeekFn = int (*)(SoundFileHandle handle, int position, int8_t mode);
// Returns the position in bytes, or -1 without a file.
using SoundFileTellFn = int (*)(SoundFileHandle handle);

struct SoundFileCallbacks {
    SoundFileOpenFn open = nullptr;
    SoundFileCloseFn close = nullptr;
    SoundFileReadFn read = nullptr;
    SoundFileSeekFn seek = nullptr;
    SoundFileTellFn tell = nullptr;
};

// The archive-backed set (the functions below).
SoundFileCallbacks ArchiveSoundFileCallbacks();

// Makes the current reader from gArchive->OpenFile(name). Returns the
// handle 1, or kNoSoundFile when the archive cannot supply the file (the
// archive has logged why) or another file is still current.
SoundFileHandle SoundFileOpen(const char* name);
// Deletes the current reader.
void SoundFileClose(SoundFileHandle handle);
int SoundFileRead(void* buffer, int size, SoundFileHandle handle);
int SoundFileSeek(SoundFileHandle handle, int position, int8_t mode);
int SoundFileTell(SoundFileHandle handle);

} // namespace varneth
