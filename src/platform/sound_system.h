#pragma once
// SoundSystem: the engine's sound library, a thin layer over SDL_mixer with
// the calls the music object needs: initialise the output, open music
// streams (wave, MP3, Ogg) and load module songs (MOD, XM, S3M, IT, ...),
// play them, set a stream's position in milliseconds, and report the last
// failure as an error code with a fixed text. Every file is read through
// the five file callbacks given to SetFileCallbacks, never opened directly.
//
// SDL_mixer has one music channel, so one stream or song sounds at a time;
// it is reported as channel kMusicChannel. Streams and songs are handed out
// as pointers into fixed tables of kMaxStreams and kMaxModules entries,
// owned by the system. Only one SoundSystem can hold the mixer at a time.
// No audio device (a headless machine) is not a failure: kOutputSystem then
// mixes on SDL's dummy driver, so the music still "plays" and nobody waits.

#include "resources/sound_file_callbacks.h"

#include <array>
#include <cstdint>

namespace varneth {

// One opened stream. Position and loop flag are kept here so that the
// stream can be positioned before it plays and restarted after it ended.
struct SoundStream {
    void* music = nullptr;  // Mix_Music
    bool loop = false;
    bool played = false;
    int timeMs = 0;
};

// One loaded module song.
struct SoundModule {
    void* music = nullptr;  // Mix_Music
};

class SoundSystem {
public:
    // Error codes returned by GetError; ErrorText gives their texts.
    static constexpr int kErrNone = 0;
    static constexpr int kErrBusy = 1;            // already initialised
    static constexpr int kErrUninitialized = 2;
    static constexpr int kErrInit = 3;            // the output would not open
    static constexpr int kErrAllocated = 4;       // another SoundSystem holds the mixer
    static constexpr int kErrPlay = 5;
    static constexpr int kErrOutputFormat = 6;
    static constexpr int kErrCooperativeLevel = 7;
    static constexpr int kErrCreateBuffer = 8;
    static constexpr int kErrFileNotFound = 9;    // the open callback failed
    static constexpr int kErrFileFormat = 10;     // no decoder accepted the bytes
    static constexpr int kErrFileBad = 11;
    static constexpr int kErrMemory = 12;         // a table is full
    static constexpr int kErrVersion = 13;
    static constexpr int kErrInvalidParam = 14;
    static constexpr int kErrNoEax = 15;
    static constexpr int kErrChannelAlloc = 17;   // the music channel is taken
    static constexpr int kErrRecord = 18;
    static constexpr int kErrMediaPlayer = 19;

    // Versions are major * 1000 + minor * 100 + patch (SDL's numbering);
    // positions, looping and durations of streams need SDL_mixer 2.6.
    static constexpr int kRequiredVersion = 2600;

    // Outputs for SetOutput.
    static constexpr int kOutputNoSound = 0;  // SDL's dummy driver: mixed, never heard
    static constexpr int kOutputSystem = 1;   // SDL's choice (SDL_AUDIODRIVER may name one)
    // Driver 0 is the system's default device; n > 0 names SDL's output device n - 1.
    static constexpr int kDefaultDriver = 0;

    // Stream modes for StreamOpenFile: one loop mode, plus the format hint
    // bits of kModeHints, which are accepted and ignored (every stream is
    // converted to the output format).
    static constexpr uint32_t kModeLoopOff = 1;
    static constexpr uint32_t kModeLoopNormal = 2;
    static constexpr uint32_t kModeHints = 40;

    static constexpr int kFreeChannel = -1;   // StreamPlay: any channel
    static constexpr int kMusicChannel = 0;
    static constexpr int kStereoPan = -1;     // SetPan: the recording's own stereo
    static constexpr int kMaxPan = 255;       // SetPan 0 = left ... 255 = right
    static constexpr int kMaxStreams = 4;
    static constexpr int kMaxModules = 4;
    static constexpr int kMinMixRate = 4000;
    static constexpr int kMaxMixRate = 192000;
    static constexpr int kMaxChannels = 256;
    static constexpr int kOutputFrames = 2048;  // mixer buffer, frames (46 ms at 44100 Hz)

    SoundSystem() = default;
    ~SoundSystem();  // closes
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // The linked SDL_mixer version.
    static int GetVersion();
    // "No errors" ... by code; "Unknown error" for any other code.
    static const char* ErrorText(int code);
    // The code of the last failed call (kErrNone after a call that worked).
    int GetError() const { return error_; }

    // Both before Init.
    bool SetOutput(int output);
    bool SetDriver(int driver);
    // Opens the output at mixRate Hz, 16-bit stereo. flags are reserved.
    bool Init(int mixRate, int maxChannels, uint32_t flags);
    // Frees every stream and song and closes the output.
    void Close();
    bool IsInitialised() const { return initialised_; }

    void SetFileCallbacks(SoundFileOpenFn open, SoundFileCloseFn close, SoundFileReadFn read, SoundFileSeekFn seek,
                          SoundFileTellFn tell);

    // mode: kModeLoopOff or kModeLoopNormal, OR kModeHints. length must be
    // 0 (the whole file). Null on failure (see GetError).
    SoundStream* StreamOpenFile(const char* name, uint32_t mode, int length);
    // Starts the stream at its position; returns the channel or -1.
    int StreamPlay(int channel, SoundStream* stream);
    // Position in milliseconds from the start of the stream. Negative times
    // count as 0; a looping stream wraps at its length; a non-looping one
    // set at or past its end stops. A stream that has played and ended
    // starts again from the new position.
    bool StreamSetTime(SoundStream* stream, int ms);
    // The stream's position in milliseconds, or -1.
    int StreamGetTime(SoundStream* stream);
    bool StreamClose(SoundStream* stream);

    // Null on failure (see GetError).
    SoundModule* LoadSong(const char* name);
    // Plays the song from its start; it repeats when it ends.
    bool PlaySong(SoundModule* module);
    bool StopSong(SoundModule* module);
    bool FreeSong(SoundModule* module);
    // True while the stream or song is sounding on the music channel.
    bool IsPlaying(const void* track) const;

    bool SetPan(int channel, int pan);
    // Holds the music channel where it is, or lets it go on from there.
    // A stream started or positioned while held stays held.
    void SetMusicPaused(bool paused);
    bool MusicPaused() const { return musicPaused_; }

private:
    bool Fail(int code);
    bool OpenOutput(const char* driverName, int mixRate, int maxChannels);
    void* OpenMusic(const char* name, int type);
    bool StartMusic(void* music, int loops, int ms);

    bool initialised_ = false;
    int error_ = kErrNone;
    int output_ = kOutputSystem;
    int driver_ = kDefaultDriver;
    SoundFileCallbacks callbacks_;
    std::array<SoundStream, kMaxStreams> streams_;
    std::array<SoundModule, kMaxModules> modules_;
    const void* channelOwner_ = nullptr;  // the stream or song last started
    bool musicPaused_ = false;
};

} // namespace varneth
