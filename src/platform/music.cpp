/*
 * Plays one soundtrack file through a SoundSystem that each Music object owns. The file's
 * extension picks between opening it as a stream and loading it as a module song, through the
 * archive's file callbacks. initialised_ is true only once the sound system has started, and it
 * gates every later call. A failed stream or song leaves the system running with nothing to play.
 * Probe repeats the open on a separate silent SoundSystem and closes it again.
 */
#include "platform/music.h"

#include "resources/services.h"
#include "resources/sound_file_callbacks.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

enum class MusicKind { None, Stream, Module };

struct MusicType {
    const char* extension;
    MusicKind kind;
};

// By the text after the name's last "." (any case). Beyond "mod" and "xm",
// the tracker formats SDL_mixer's module player reads.
const MusicType kMusicTypes[] = {
    {"wav", MusicKind::Stream}, {"mp3", MusicKind::Stream}, {"ogg", MusicKind::Stream},
    {"mod", MusicKind::Module}, {"xm", MusicKind::Module},  {"s3m", MusicKind::Module},
    {"it", MusicKind::Module},  {"669", MusicKind::Module}, {"mtm", MusicKind::Module},
    {"stm", MusicKind::Module}, {"ult", MusicKind::Module}, {"far", MusicKind::Module},
    {"med", MusicKind::Module}, {"okt", MusicKind::Module}, {"ptm", MusicKind::Module},
    {"amf", MusicKind::Module}, {"dsm", MusicKind::Module}, {"mdl", MusicKind::Module},
    {"dbm", MusicKind::Module}, {"umx", MusicKind::Module},
};

MusicKind KindOf(const char* fileName)
{
    // Only the text after the last dot counts, compared without regard to case, so "Track.OGG" is
    // a stream. A name with no dot, or an unlisted extension, is None.
    const char* dot = strrchr(fileName, '.');
    if (!dot) return MusicKind::None;
    for (const MusicType& type : kMusicTypes) {
        if (strcasecmp(dot + 1, type.extension) == 0) return type.kind;
    }
    return MusicKind::None;
}

// Stream positions are whole milliseconds; truncated like the demo clock's
// other integer uses.
int ToMs(float ms) { return static_cast<int>(ms); }

} // namespace

Music::Music(const char* fileName, float startOffset, bool loop) : loop_(loop), startOffset_(startOffset)
{
    if (!fileName) fileName = "";
    // The stored name is cut to kNameSize-1 characters, but the file is opened under the full name
    // passed in.
    snprintf(fileName_, sizeof fileName_, "%s", fileName);
    LogText(LogLevel::Info, "txt_LoadSound", fileName);
    // When the library is older than required, the constructor returns with initialised_ still
    // false, so every other call does nothing.
    if (SoundSystem::GetVersion() < SoundSystem::kRequiredVersion) {
        LogText(LogLevel::Error, "txt_FModError");
        return;
    }
    sound_.SetOutput(SoundSystem::kOutputSystem);
    sound_.SetDriver(SoundSystem::kDefaultDriver);
    initialised_ = sound_.Init(kMixRate, kMaxChannels, 0);
    if (!initialised_) {
        LogSoundError();
        return;
    }
    SoundFileCallbacks files = ArchiveSoundFileCallbacks();
    // The callbacks are set before any open, so the stream or song is read through them rather
    // than straight from disk.
    sound_.SetFileCallbacks(files.open, files.close, files.read, files.seek, files.tell);

    switch (KindOf(fileName)) {
    case MusicKind::Stream: {
        uint32_t mode = (loop_ ? SoundSystem::kModeLoopNormal : SoundSystem::kModeLoopOff) | SoundSystem::kModeHints;
        stream_ = sound_.StreamOpenFile(fileName, mode, 0);
        if (!stream_) LogSoundError();
        break;
    }
    case MusicKind::Module:
        module_ = sound_.LoadSong(fileName);
        if (!module_) LogSoundError();
        break;
    // An unknown type keeps the sound system initialised but with neither a stream nor a song, and
    // nothing is logged.
    case MusicKind::None:
        break;
    }
}

Music::~Music()
{
    if (stream_) sound_.StreamClose(stream_);
    if (module_) sound_.FreeSong(module_);
    stream_ = nullptr;
    module_ = nullptr;
    // The sound system is closed after the stream and the song are released.
    sound_.Close();
}

bool Music::Probe(const char* fileName)
{
    if (!fileName) fileName = "";
    const MusicKind kind = KindOf(fileName);
    if (kind == MusicKind::None) {
        LogText(LogLevel::Error, "txt_MusicType", fileName);
        return false;
    }
    SoundSystem sound;
    sound.SetOutput(SoundSystem::kOutputNoSound);
    // The silent output's mixing thread sleeps one buffer at a time and is
    // waited for when the output closes: at the highest rate a buffer is
    // shortest. The rate changes nothing about whether the file opens.
    if (!sound.Init(SoundSystem::kMaxMixRate, kMaxChannels, 0)) {
        LogLine(LogLevel::Error, "%s", SoundSystem::ErrorText(sound.GetError()));
        return false;
    }
    SoundFileCallbacks files = ArchiveSoundFileCallbacks();
    sound.SetFileCallbacks(files.open, files.close, files.read, files.seek, files.tell);
    bool opened = false;
    if (kind == MusicKind::Stream) {
        // Looping makes no difference to whether the file opens, so the probe opens it without a
        // loop.
        SoundStream* stream = sound.StreamOpenFile(fileName, SoundSystem::kModeLoopOff, 0);
        opened = stream != nullptr;
        if (stream) sound.StreamClose(stream);
    } else {
        SoundModule* module = sound.LoadSong(fileName);
        opened = module != nullptr;
        if (module) sound.FreeSong(module);
    }
    // The error text is read before Close, while the system that failed is still open.
    if (!opened) LogText(LogLevel::Error, "txt_MusicUnreadable", fileName, SoundSystem::ErrorText(sound.GetError()));
    sound.Close();
    return opened;
}

void Music::LogSoundError() { LogLine(LogLevel::Error, "%s", SoundSystem::ErrorText(sound_.GetError())); }

void Music::Play()
{
    if (!initialised_) return;
    if (stream_) {
        channel_ = sound_.StreamPlay(SoundSystem::kFreeChannel, stream_);
        // Without a free channel everything is torn down and initialised_ is cleared, so Restart,
        // Seek and the other calls then return at once.
        if (channel_ == -1) {
            LogText(LogLevel::Error, "txt_ChannelError");
            sound_.StreamClose(stream_);
            stream_ = nullptr;
            sound_.Close();
            initialised_ = false;
            return;
        }
        sound_.SetPan(channel_, SoundSystem::kStereoPan);
    }
    // A song is started here and then stopped and started again by Restart, which also moves a
    // stream to its start offset.
    if (module_) sound_.PlaySong(module_);
    Restart();
}

void Music::Restart()
{
    if (!initialised_) return;
    if (stream_) sound_.StreamSetTime(stream_, ToMs(startOffset_));
    if (module_) {
        sound_.StopSong(module_);
        sound_.PlaySong(module_);
    }
}

void Music::Seek(float demoTime)
{
    if (!initialised_ || !stream_) return;
    // With demoTime 1234.7 and an offset of 5000, the stream goes to 6234 ms, since the sum is
    // truncated.
    sound_.StreamSetTime(stream_, ToMs(demoTime + startOffset_));
}

void Music::SetPaused(bool paused)
{
    if (!initialised_) return;
    sound_.SetMusicPaused(paused);
}

int Music::StreamTime()
{
    if (!initialised_ || !stream_) return -1;
    // Only a stream has a position; with a song, or without sound, this returns -1.
    return sound_.StreamGetTime(stream_);
}

} // namespace varneth
