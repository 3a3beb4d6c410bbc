#pragma once
// Whether this machine has somewhere to play sound: a sound server the user
// can reach (PulseAudio or PipeWire) or a playback device of the kernel's
// sound layer. The headless player asks this before starting SDL's audio,
// so that on a machine with neither (a build server, a container) it mixes
// into SDL's dummy driver at once instead of letting every audio back end
// try and complain on stderr.

namespace varneth {

// soundDeviceDir: the kernel's sound devices ("/dev/snd"); a playback device
// is named "pcmC<card>D<device>p". runtimeDir: the user's runtime directory
// (may be null), where the sound servers keep their sockets ("pulse/native",
// "pipewire-0"). pulseServer: an explicitly named PulseAudio server (may be
// null or empty).
bool AudioOutputPresent(const char* soundDeviceDir, const char* runtimeDir, const char* pulseServer);

// The same for this machine and user, from "/dev/snd", XDG_RUNTIME_DIR and
// PULSE_SERVER.
bool SystemAudioOutputPresent();

} // namespace varneth
