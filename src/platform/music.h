#pragma once
// Music: the demo's soundtrack. One file, created by the scene script's
// AddMusic line and driven by the scene manager:
//   Music music("data/music/track.ogg", 5000.0f, true);  // file, start offset (ms), loop
//   music.Play();          // before the first frame: stream at the start offset
//   music.Seek(demoTime);  // while rewinding or fast-forwarding (ms)
//   music.Restart();       // Backspace: stream back to its offset, song to its start
// "wav", "mp3" and "ogg" files play as streams (the loop flag applies to
// them); "mod", "xm" and the other tracker types as module songs, which
// repeat and cannot follow a seek. Any other extension loads nothing.
// Owns its SoundSystem; reads the file through gArchive, so it plays from
// the archive or from disk. Every failure is logged once and leaves the
// music silent; the calls then do nothing, and none of them ever waits.

#include "platform/sound_system.h"

namespace varneth {

class Music {
public:
    static constexpr int kMixRate = 44100;  // Hz
    static constexpr int kMaxChannels = 32;
    static constexpr int kNameSize = 128;

    // startOffset: the stream position in milliseconds that demo time 0 plays.
    Music(const char* fileName, float startOffset, bool loop);
    ~Music();  // closes the stream, frees the song, closes the sound system
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    void Play();
    // Stream: back to the start offset; song: from its beginning.
    void Restart();
    // demoTime in milliseconds; the stream moves to demoTime + start offset.
    // Songs do not follow. No logging: this runs every frame of a rewind.
    void Seek(float demoTime);
    // The studio's pause: the stream (or song) holds where it is; a Seek
    // meanwhile moves it without letting it sound.
    void SetPaused(bool paused);
    bool Paused() const { return sound_.MusicPaused(); }

    // As created: for the export, which decodes the same file itself.
    const char* FileName() const { return fileName_; }
    float StartOffset() const { return startOffset_; }
    bool Loops() const { return loop_; }
    // Opens the file as the constructor would, on the silent output, and
    // closes it again: whether the player could play it. Failures are
    // logged (a name without a known music extension too, which the
    // constructor silently leaves without music).
    static bool Probe(const char* fileName);

    bool IsInitialised() const { return initialised_; }
    bool HasStream() const { return stream_ != nullptr; }
    bool HasModule() const { return module_ != nullptr; }
    int Channel() const { return channel_; }
    // The stream's position in milliseconds, or -1 without a stream.
    int StreamTime();

private:
    void LogSoundError();

    bool initialised_ = false;
    bool loop_ = false;
    float startOffset_ = 0.0f;
    char fileName_[kNameSize] = {};
    SoundStream* stream_ = nullptr;
    SoundModule* module_ = nullptr;
    int channel_ = -1;
    SoundSystem sound_;
};

} // namespace varneth
