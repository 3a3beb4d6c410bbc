// Feeds arbitrary bytes to the sound system as every music type it opens,
// through the archive-backed sound file callbacks and the sound system's
// SDL_RWops over them: open, play, position, close. SDL_mixer's decoders do
// the parsing; this checks that the layer between them and the archive
// stays in bounds whatever the decoders ask of it.
#include "platform/sound_system.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "resources/sound_file_callbacks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace varneth;

namespace {

struct FuzzSetup {
    Archive archive;
    SoundSystem sound;
    std::string directory;

    FuzzSetup()
    {
        // No audio device is needed: the dummy driver mixes and discards.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        char pattern[] = "/tmp/music_fuzz_XXXXXX";
        const char* made = mkdtemp(pattern);
        directory = made ? made : "/tmp";
        gArchive = &archive;
        sound.SetOutput(SoundSystem::kOutputNoSound);
        if (!sound.Init(44100, 32, 0)) abort();
        SoundFileCallbacks files = ArchiveSoundFileCallbacks();
        sound.SetFileCallbacks(files.open, files.close, files.read, files.seek, files.tell);
    }
};

const char* const kStreamTypes[] = {"wav", "mp3", "ogg"};
const char* const kModuleTypes[] = {"mod", "xm", "s3m", "it"};

std::string WriteInput(const FuzzSetup& setup, const char* extension, const uint8_t* data, size_t size)
{
    std::string path = setup.directory + "/input." + extension;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (size) fwrite(data, 1, size, file);
    fclose(file);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzSetup setup;
    SoundSystem& sound = setup.sound;
    for (const char* type : kStreamTypes) {
        std::string path = WriteInput(setup, type, data, size);
        SoundStream* stream = sound.StreamOpenFile(path.c_str(), SoundSystem::kModeLoopOff | SoundSystem::kModeHints, 0);
        if (!stream) continue;
        sound.StreamPlay(SoundSystem::kFreeChannel, stream);
        sound.StreamSetTime(stream, 1500);
        sound.StreamGetTime(stream);
        sound.StreamSetTime(stream, 0);
        sound.StreamClose(stream);
    }
    for (const char* type : kModuleTypes) {
        std::string path = WriteInput(setup, type, data, size);
        SoundModule* module = sound.LoadSong(path.c_str());
        if (!module) continue;
        sound.PlaySong(module);
        sound.StopSong(module);
        sound.FreeSong(module);
    }
    return 0;
}
