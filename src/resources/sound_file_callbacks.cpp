#include "resources/sound_file_callbacks.h"

#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <memory>

namespace varneth {

namespace {

constexpr SoundFileHandle kCurrentHandle = 1;

// The one file the sound system is reading. Owned here between open and close.
std::unique_ptr<FileReader> gCurrentSoundFile;

} // namespace

SoundFileCallbacks ArchiveSoundFileCallbacks()
{
    SoundFileCallbacks callbacks;
    callbacks.open = SoundFileOpen;
    callbacks.close = SoundFileClose;
    callbacks.read = SoundFileRead;
    callbacks.seek = SoundFileSeek;
    callbacks.tell = SoundFileTell;
    return callbacks;
}

SoundFileHandle SoundFileOpen(const char* name)
{
    // Replacing a current reader would pull the bytes from under the stream
    // that still reads it; the newcomer is refused instead.
    if (gCurrentSoundFile || !gArchive || !name) return kNoSoundFile;
    std::unique_ptr<FileReader> reader = gArchive->OpenFile(name);
    // The reader has logged the missing file; report the failure to the
    // sound system so that it does not try to decode an empty file.
    if (!reader || reader->IsEmpty()) return kNoSoundFile;
    gCurrentSoundFile = std::move(reader);
    return kCurrentHandle;
}

void SoundFileClose(SoundFileHandle handle)
{
    gCurrentSoundFile.reset();
}

int SoundFileRead(void* buffer, int size, SoundFileHandle handle)
{
    if (!gCurrentSoundFile || !buffer || size <= 0) return 0;
    return static_cast<int>(gCurrentSoundFile->Read(buffer, 1, static_cast<size_t>(size)));
}

int SoundFileSeek(SoundFileHandle handle, int position, int8_t mode)
{
    if (!gCurrentSoundFile || mode < 0 || mode > 2) return -1;
    return gCurrentSoundFile->Seek(position, mode) == 0 ? 0 : -1;
}

int SoundFileTell(SoundFileHandle handle)
{
    if (!gCurrentSoundFile) return -1;
    return static_cast<int>(gCurrentSoundFile->Tell());
}

} // namespace varneth
