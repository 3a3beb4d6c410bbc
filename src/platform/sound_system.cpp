/*
 * Wraps SDL_mixer behind numeric error codes and fixed tables of streams and songs. Init opens SDL
 * audio and the mixer, falling back to SDL's dummy driver, and claims the process-wide
 * gMixerHolder; Close frees every track and undoes both. Every file reaches SDL_mixer as an
 * SDL_RWops whose operations forward to the caller's file callbacks, copied per file. SDL_mixer
 * has a single music channel, and channelOwner_ records which stream or song last started on it;
 * play calls refuse to take it while another track still sounds. Most public calls first reset
 * error_ and record a failure through Fail, so GetError reflects only the latest call.
 */
#include "platform/sound_system.h"

#include "resources/services.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <climits>
#include <cmath>
#include <cstdio>

namespace varneth {

namespace {

// The SoundSystem that holds SDL_mixer's output, or null.
SoundSystem* gMixerHolder = nullptr;

// ErrorText scans the whole table, so order does not matter; code 16 has no row and reads as
// "Unknown error".
struct ErrorEntry {
    int code;
    const char* text;
};

const ErrorEntry kErrorTexts[] = {
    {SoundSystem::kErrNone, "No errors"},
    {SoundSystem::kErrBusy, "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first."},
    {SoundSystem::kErrUninitialized, "This command failed because FSOUND_Init was not called"},
    {SoundSystem::kErrInit, "Error initializing output device."},
    {SoundSystem::kErrAllocated, "The output device is already in use and cannot be reused."},
    {SoundSystem::kErrPlay, "Playing the sound failed."},
    {SoundSystem::kErrOutputFormat,
     "Soundcard does not support the features needed for this soundsystem (16bit stereo output)"},
    {SoundSystem::kErrCooperativeLevel, "Error setting cooperative level for hardware."},
    {SoundSystem::kErrCreateBuffer, "Error creating hardware sound buffer."},
    {SoundSystem::kErrFileNotFound, "File not found"},
    {SoundSystem::kErrFileFormat, "Unknown file format"},
    {SoundSystem::kErrFileBad, "Error loading file"},
    {SoundSystem::kErrMemory, "Not enough memory "},
    {SoundSystem::kErrVersion, "The version number of this file format is not supported"},
    {SoundSystem::kErrInvalidParam, "An invalid parameter was passed to this function"},
    {SoundSystem::kErrNoEax, "Tried to use an EAX command on a non EAX enabled channel or output."},
    {SoundSystem::kErrChannelAlloc, "Failed to allocate a new channel"},
    {SoundSystem::kErrRecord, "Recording not supported on this device"},
    {SoundSystem::kErrMediaPlayer, "Required Mediaplayer codec is not installed"},
};

// An SDL_RWops over one file opened through the sound file callbacks. The
// callbacks are copied so that a later SetFileCallbacks cannot change the
// functions under an open stream.
struct CallbackFile {
    SoundFileCallbacks callbacks;
    // The value the open callback returned; CallbackClose passes it to the close callback once.
    SoundFileHandle handle;
};

// data1 holds the CallbackFile that OpenMusic allocated for this RWops.
CallbackFile* FileOf(SDL_RWops* rw) { return static_cast<CallbackFile*>(rw->hidden.unknown.data1); }

// The offset must fit the callback's int, and SDL_SetError returns -1, so each failure gives -1.
// On success the result is the new position from tell: seeking 100 with RW_SEEK_CUR from 50
// returns 150.
Sint64 SDLCALL CallbackSeek(SDL_RWops* rw, Sint64 offset, int whence)
{
    CallbackFile* file = FileOf(rw);
    if (offset < INT_MIN || offset > INT_MAX || whence < RW_SEEK_SET || whence > RW_SEEK_END) {
        return SDL_SetError("sound file seek out of range");
    }
    // RW_SEEK_SET, RW_SEEK_CUR and RW_SEEK_END are 0, 1 and 2, as the callback's modes.
    if (file->callbacks.seek(file->handle, static_cast<int>(offset), static_cast<int8_t>(whence)) != 0) {
        return SDL_SetError("sound file seek failed");
    }
    int position = file->callbacks.tell(file->handle);
    return position < 0 ? SDL_SetError("sound file tell failed") : position;
}

// Finds the size by seeking to the end and calling tell, then seeks back to the saved position so
// a size query does not move the stream.
Sint64 SDLCALL CallbackSize(SDL_RWops* rw)
{
    CallbackFile* file = FileOf(rw);
    int position = file->callbacks.tell(file->handle);
    if (position < 0 || file->callbacks.seek(file->handle, 0, RW_SEEK_END) != 0) return -1;
    int size = file->callbacks.tell(file->handle);
    file->callbacks.seek(file->handle, position, RW_SEEK_SET);
    return size;
}

// Reads until wanted bytes arrive or the callback returns 0 or less, and reports whole objects.
// With size 4 and maxnum one billion, wanted is INT_MAX / 4 * 4 = 2147483644. If 10 bytes arrive
// before end of file, it returns 10 / 4 = 2 objects.
size_t SDLCALL CallbackRead(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum)
{
    CallbackFile* file = FileOf(rw);
    if (size == 0 || maxnum == 0 || !ptr) return 0;
    // The callback counts bytes in an int: ask for at most INT_MAX bytes,
    // whole objects only.
    size_t wanted = maxnum > static_cast<size_t>(INT_MAX) / size ? static_cast<size_t>(INT_MAX) / size * size
                                                                  : size * maxnum;
    size_t done = 0;
    while (done < wanted) {
        int got = file->callbacks.read(static_cast<uint8_t*>(ptr) + done, static_cast<int>(wanted - done), file->handle);
        if (got <= 0) break;
        done += static_cast<size_t>(got) < wanted - done ? static_cast<size_t>(got) : wanted - done;
    }
    return done / size;
}

// Reports zero objects written, which SDL treats as a failed write.
size_t SDLCALL CallbackWrite(SDL_RWops*, const void*, size_t, size_t)
{
    SDL_SetError("sound files are read-only");
    return 0;
}

// Called by SDL_mixer through freesrc. It closes the handle with the copied callbacks, then frees
// both the CallbackFile and the RWops, so neither may be used afterwards.
int SDLCALL CallbackClose(SDL_RWops* rw)
{
    CallbackFile* file = FileOf(rw);
    file->callbacks.close(file->handle);
    delete file;
    SDL_FreeRW(rw);
    return 0;
}

// The decoder for a stream, by the name's extension. Naming it keeps a
// damaged "ogg" from being taken for something else; other names let
// SDL_mixer go by the bytes.
Mix_MusicType StreamType(const char* name)
{
    // Uses the last dot and ignores case: "a.tar.OGG" gives MUS_OGG; a name without a dot gives
    // MUS_NONE.
    const char* dot = name ? SDL_strrchr(name, '.') : nullptr;
    if (!dot) return MUS_NONE;
    if (SDL_strcasecmp(dot + 1, "wav") == 0) return MUS_WAV;
    if (SDL_strcasecmp(dot + 1, "mp3") == 0) return MUS_MP3;
    if (SDL_strcasecmp(dot + 1, "ogg") == 0) return MUS_OGG;
    return MUS_NONE;
}

} // namespace

SoundSystem::~SoundSystem() { Close(); }

// SDL_VERSIONNUM turns 2.6.0 into 2600, the scale kRequiredVersion uses.
int SoundSystem::GetVersion()
{
    const SDL_version* linked = Mix_Linked_Version();
    return SDL_VERSIONNUM(linked->major, linked->minor, linked->patch);
}

const char* SoundSystem::ErrorText(int code)
{
    for (const ErrorEntry& entry : kErrorTexts) {
        if (entry.code == code) return entry.text;
    }
    return "Unknown error";
}

// Records the code and returns false, so bool methods can return Fail(...); pointer-returning
// methods call it and then return null.
bool SoundSystem::Fail(int code)
{
    error_ = code;
    return false;
}

bool SoundSystem::SetOutput(int output)
{
    error_ = kErrNone;
    if (initialised_) return Fail(kErrBusy);
    if (output != kOutputNoSound && output != kOutputSystem) return Fail(kErrInvalidParam);
    output_ = output;
    return true;
}

// Any non-negative number is accepted here; whether the device exists is checked only when
// OpenOutput asks SDL for its name.
bool SoundSystem::SetDriver(int driver)
{
    error_ = kErrNone;
    if (initialised_) return Fail(kErrBusy);
    if (driver < 0) return Fail(kErrInvalidParam);
    driver_ = driver;
    return true;
}

// Each failure undoes what it set up so Init can retry with the dummy driver. The driver hint is
// forced only for this one subsystem start and then reset, so later starts are not pinned to it.
// Driver 2 asks SDL for device index 1.
bool SoundSystem::OpenOutput(const char* driverName, int mixRate, int maxChannels)
{
    if (driverName) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driverName, SDL_HINT_OVERRIDE);
    bool audioUp = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (driverName) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!audioUp) return false;

    const char* device = nullptr;
    if (driver_ != kDefaultDriver) {
        device = SDL_GetAudioDeviceName(driver_ - 1, 0);
        if (!device) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
    }
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_MOD);
    // No changes allowed: SDL converts, so the mix runs at exactly mixRate.
    if (Mix_OpenAudioDevice(mixRate, AUDIO_S16SYS, 2, kOutputFrames, device, 0) != 0) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // Sets the number of SDL_mixer's sample channels; 0 is allowed by Init's range.
    Mix_AllocateChannels(maxChannels);
    return true;
}

// flags is not read. A second Init on the same object reports kErrBusy; an Init on another object
// while one holds the mixer reports kErrAllocated.
bool SoundSystem::Init(int mixRate, int maxChannels, uint32_t flags)
{
    error_ = kErrNone;
    if (initialised_) return Fail(kErrBusy);
    if (gMixerHolder) return Fail(kErrAllocated);
    if (mixRate < kMinMixRate || mixRate > kMaxMixRate || maxChannels < 0 || maxChannels > kMaxChannels) {
        return Fail(kErrInvalidParam);
    }
    bool open = false;
    if (output_ == kOutputNoSound) {
        open = OpenOutput("dummy", mixRate, maxChannels);
    } else {
        // A machine without a sound device (or an SDL_AUDIODRIVER naming no
        // driver) mixes into SDL's dummy driver, so playback and positions
        // behave the same without being heard; the one warning says why.
        open = OpenOutput(nullptr, mixRate, maxChannels);
        if (!open) {
            // The first failure's text is copied now, because the dummy attempt may overwrite
            // SDL's error string before the warning is logged.
            char reason[256];
            snprintf(reason, sizeof reason, "%s", SDL_GetError());
            open = OpenOutput("dummy", mixRate, maxChannels);
            if (open) LogText(LogLevel::Yellow, "txt_SoundSilent", reason);
        }
    }
    if (!open) return Fail(kErrInit);
    // Claims the mixer; only Close on this same object releases it.
    gMixerHolder = this;
    initialised_ = true;
    return true;
}

// initialised_ is cleared only at the end, because StreamClose and FreeSong refuse to work once it
// is false. Tracks are freed before the mixer closes. musicPaused_ is kept, so a later Init starts
// new music held if it was held.
void SoundSystem::Close()
{
    if (!initialised_) return;
    Mix_HaltMusic();
    for (SoundStream& stream : streams_) {
        if (stream.music) StreamClose(&stream);
    }
    for (SoundModule& module : modules_) {
        if (module.music) FreeSong(&module);
    }
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    channelOwner_ = nullptr;
    initialised_ = false;
    if (gMixerHolder == this) gMixerHolder = nullptr;
}

// Takes effect for files opened afterwards; any null function makes OpenMusic fail with
// kErrInvalidParam.
void SoundSystem::SetFileCallbacks(SoundFileOpenFn open, SoundFileCloseFn close, SoundFileReadFn read,
                                   SoundFileSeekFn seek, SoundFileTellFn tell)
{
    callbacks_.open = open;
    callbacks_.close = close;
    callbacks_.read = read;
    callbacks_.seek = seek;
    callbacks_.tell = tell;
}

// Does not clear error_; its callers do. If the open callback fails, no RWops is made. After
// SDL_AllocRW succeeds, the handle belongs to the RWops and closes with it.
void* SoundSystem::OpenMusic(const char* name, int type)
{
    if (!name || !callbacks_.open || !callbacks_.close || !callbacks_.read || !callbacks_.seek || !callbacks_.tell) {
        Fail(kErrInvalidParam);
        return nullptr;
    }
    SoundFileHandle handle = callbacks_.open(name);
    if (handle == kNoSoundFile) {
        Fail(kErrFileNotFound);
        return nullptr;
    }
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) {
        callbacks_.close(handle);
        Fail(kErrMemory);
        return nullptr;
    }
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->size = CallbackSize;
    rw->seek = CallbackSeek;
    rw->read = CallbackRead;
    rw->write = CallbackWrite;
    rw->close = CallbackClose;
    rw->hidden.unknown.data1 = new CallbackFile{callbacks_, handle};
    // freesrc: SDL_mixer closes the file (and so the callbacks' reader) when
    // the load fails, when a song has been read whole, or when the stream
    // is freed.
    Mix_Music* music = Mix_LoadMUSType_RW(rw, static_cast<Mix_MusicType>(type), 1);
    // On failure SDL_mixer has already closed the file, because freesrc is 1.
    if (!music) Fail(kErrFileFormat);
    return music;
}

// Exactly one loop bit must be set, and other bits are not checked. Mode 2 | 40 opens a looping
// stream; 3 (both bits) or 40 (neither) is rejected. The first free slot is used, and it is reset
// only after the file opened, so a failed open leaves it free.
SoundStream* SoundSystem::StreamOpenFile(const char* name, uint32_t mode, int length)
{
    error_ = kErrNone;
    if (!initialised_) {
        Fail(kErrUninitialized);
        return nullptr;
    }
    bool loopOff = (mode & kModeLoopOff) != 0;
    bool loopNormal = (mode & kModeLoopNormal) != 0;
    if (length != 0 || loopOff == loopNormal) {
        Fail(kErrInvalidParam);
        return nullptr;
    }
    SoundStream* slot = nullptr;
    for (SoundStream& stream : streams_) {
        if (!stream.music) {
            slot = &stream;
            break;
        }
    }
    if (!slot) {
        Fail(kErrMemory);
        return nullptr;
    }
    void* music = OpenMusic(name, StreamType(name));
    if (!music) return nullptr;
    *slot = SoundStream{};
    slot->music = music;
    slot->loop = loopNormal;
    return slot;
}

bool SoundSystem::IsPlaying(const void* track) const
{
    return initialised_ && track && channelOwner_ == track && Mix_PlayingMusic();
}

// A fade of 0 ms starts at once; loops -1 repeats forever. 1500 ms becomes a start at 1.5 s.
// Starting resumes the channel, so a held channel is paused again right away.
bool SoundSystem::StartMusic(void* music, int loops, int ms)
{
    // Starting at the position in one call leaves the mixer no moment to
    // play the stream's beginning first.
    if (Mix_FadeInMusicPos(static_cast<Mix_Music*>(music), loops, 0, ms / 1000.0) != 0) return Fail(kErrPlay);
    if (musicPaused_) Mix_PauseMusic();
    return true;
}

// Also recorded before Init; StartMusic applies it when music next starts.
void SoundSystem::SetMusicPaused(bool paused)
{
    musicPaused_ = paused;
    if (!initialised_) return;
    if (paused) Mix_PauseMusic();
    else Mix_ResumeMusic();
}

// A previous owner that has finished no longer blocks the channel. played tells StreamSetTime that
// a new position must restart the stream rather than only be stored.
int SoundSystem::StreamPlay(int channel, SoundStream* stream)
{
    error_ = kErrNone;
    if (!initialised_) {
        Fail(kErrUninitialized);
        return -1;
    }
    if (!stream || !stream->music || (channel != kFreeChannel && channel != kMusicChannel)) {
        Fail(kErrInvalidParam);
        return -1;
    }
    if (channelOwner_ && channelOwner_ != stream && Mix_PlayingMusic()) {
        Fail(kErrChannelAlloc);
        return -1;
    }
    if (!StartMusic(stream->music, stream->loop ? -1 : 0, stream->timeMs)) return -1;
    channelOwner_ = stream;
    stream->played = true;
    return kMusicChannel;
}

// With a length of 10000 ms, 23500 becomes 3500 for a looping stream, while a non-looping one is
// past its end. When the duration is unknown (0 or less), no wrap or end check applies.
bool SoundSystem::StreamSetTime(SoundStream* stream, int ms)
{
    error_ = kErrNone;
    if (!initialised_) return Fail(kErrUninitialized);
    if (!stream || !stream->music) return Fail(kErrInvalidParam);
    Mix_Music* music = static_cast<Mix_Music*>(stream->music);
    if (ms < 0) ms = 0;
    double seconds = Mix_MusicDuration(music);
    int lengthMs = seconds > 0.0 && seconds * 1000.0 < INT_MAX ? static_cast<int>(seconds * 1000.0) : 0;
    bool pastEnd = false;
    if (lengthMs > 0 && ms >= lengthMs) {
        if (stream->loop) {
            ms %= lengthMs;
        } else {
            pastEnd = true;
        }
    }
    stream->timeMs = ms;
    if (channelOwner_ != stream || !stream->played) return true;  // starts there when played
    if (pastEnd) {
        Mix_HaltMusic();
        return true;
    }
    // Restarting at the position rather than Mix_SetMusicPosition: a plain
    // position change keeps the decoder's already decoded output, which
    // would play first (up to one buffer of the old position). A restart
    // empties it, and also brings back a stream that has played to its end.
    return StartMusic(music, stream->loop ? -1 : 0, ms);
}

// When the stream is not sounding, or SDL reports no position, the stored time is returned: the
// position set before play, or the last one set. Otherwise seconds are rounded, so 1.2346 s gives
// 1235.
int SoundSystem::StreamGetTime(SoundStream* stream)
{
    error_ = kErrNone;
    if (!initialised_) {
        Fail(kErrUninitialized);
        return -1;
    }
    if (!stream || !stream->music) {
        Fail(kErrInvalidParam);
        return -1;
    }
    if (!IsPlaying(stream)) return stream->timeMs;
    double seconds = Mix_GetMusicPosition(static_cast<Mix_Music*>(stream->music));
    if (seconds < 0.0) return stream->timeMs;
    return static_cast<int>(std::lround(seconds * 1000.0));
}

// The owner is cleared before freeing, so IsPlaying cannot match a freed stream. The slot is reset
// so StreamOpenFile can reuse it.
bool SoundSystem::StreamClose(SoundStream* stream)
{
    error_ = kErrNone;
    if (!initialised_) return Fail(kErrUninitialized);
    if (!stream || !stream->music) return Fail(kErrInvalidParam);
    if (channelOwner_ == stream) channelOwner_ = nullptr;
    Mix_FreeMusic(static_cast<Mix_Music*>(stream->music));  // halts it if it plays
    *stream = SoundStream{};
    return true;
}

// The type is forced to MUS_MOD, so the name's extension does not choose the decoder.
SoundModule* SoundSystem::LoadSong(const char* name)
{
    error_ = kErrNone;
    if (!initialised_) {
        Fail(kErrUninitialized);
        return nullptr;
    }
    SoundModule* slot = nullptr;
    for (SoundModule& module : modules_) {
        if (!module.music) {
            slot = &module;
            break;
        }
    }
    if (!slot) {
        Fail(kErrMemory);
        return nullptr;
    }
    void* music = OpenMusic(name, MUS_MOD);
    if (!music) return nullptr;
    slot->music = music;
    return slot;
}

// Follows StreamPlay's rule for the channel: refused only while another track still sounds.
bool SoundSystem::PlaySong(SoundModule* module)
{
    error_ = kErrNone;
    if (!initialised_) return Fail(kErrUninitialized);
    if (!module || !module->music) return Fail(kErrInvalidParam);
    if (channelOwner_ && channelOwner_ != module && Mix_PlayingMusic()) return Fail(kErrChannelAlloc);
    if (!StartMusic(module->music, -1, 0)) return false;
    channelOwner_ = module;
    return true;
}

// Succeeds without doing anything when another track owns the channel; channelOwner_ stays set.
bool SoundSystem::StopSong(SoundModule* module)
{
    error_ = kErrNone;
    if (!initialised_) return Fail(kErrUninitialized);
    if (!module || !module->music) return Fail(kErrInvalidParam);
    if (channelOwner_ == module) Mix_HaltMusic();
    return true;
}

// Clears only music, which marks the slot free for LoadSong.
bool SoundSystem::FreeSong(SoundModule* module)
{
    error_ = kErrNone;
    if (!initialised_) return Fail(kErrUninitialized);
    if (!module || !module->music) return Fail(kErrInvalidParam);
    if (channelOwner_ == module) channelOwner_ = nullptr;
    Mix_FreeMusic(static_cast<Mix_Music*>(module->music));
    module->music = nullptr;
    return true;
}

// Pan 0 gives left 255 and right 0; 128 gives left 127 and right 128; kStereoPan gives 255 on both
// sides.
bool SoundSystem::SetPan(int channel, int pan)
{
    error_ = kErrNone;
    if (!initialised_) return Fail(kErrUninitialized);
    if (channel != kMusicChannel || pan < kStereoPan || pan > kMaxPan) return Fail(kErrInvalidParam);
    // SDL_mixer pans its music only after the mix; with one music channel
    // that is the same thing. Full volume on both sides removes the effect.
    Uint8 left = pan == kStereoPan ? 255 : static_cast<Uint8>(kMaxPan - pan);
    Uint8 right = pan == kStereoPan ? 255 : static_cast<Uint8>(pan);
    // Mix_SetPanning returns 0 on failure.
    if (Mix_SetPanning(MIX_CHANNEL_POST, left, right) == 0) return Fail(kErrInvalidParam);
    return true;
}

} // namespace varneth
