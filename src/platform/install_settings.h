#pragma once
// InstallSettings: the per-user settings file read once at start-up,
// "$XDG_CONFIG_HOME/varneth/settings.ini" (else "~/.config/varneth/settings.ini").
// Lines are "key = value"; blank lines and lines starting with '#' or ';' are
// skipped, unknown keys ignored. Keys:
//   path     install directory the player changes into (default empty)
//   archive  data archive opened at start-up (default "invitation.far")
//   password the archive's password (default "bramwick!")
// A value too long for its field is ignored (the default stays).

#include <cstddef>

namespace varneth {

struct InstallSettings {
    char path[256];
    char archive[128];
    char password[256];
};

// Writes the defaults, then whatever the user's settings file sets. A missing
// or unreadable file leaves the defaults; returns true when a file was read.
bool ReadInstallSettings(InstallSettings* settings);
// Same from a given file (tests, tools).
bool ReadInstallSettingsFile(const char* fileName, InstallSettings* settings);
// Applies "key = value" text held in memory over settings (no defaults written).
void ParseInstallSettings(const char* text, size_t size, InstallSettings* settings);
void SetInstallDefaults(InstallSettings* settings);
// The user's settings file name; false when neither XDG_CONFIG_HOME nor HOME is usable.
bool InstallSettingsPath(char* out, size_t size);

} // namespace varneth
