#pragma once
// SceneScriptEdit: moves one scene switch of scene.ini by changing the
// characters of its time and nothing else, so that the author's comments,
// order, spacing and line ends stay as written, and a text editor open on
// the file sees only that number change. Switches are counted as the
// script reader counts them: the calls named exactly AddSceneSwitch, in
// file order, commented-out lines and lines without "(" not counted. The
// time found there must be the one the caller moved from (a file changed
// meanwhile is refused, not patched). Saved whole through a temporary file
// renamed over the old one. Capacity: files of kMaxFileSize bytes.

#include <cstddef>
#include <string>

namespace varneth {

class SceneScriptEdit {
public:
    static constexpr size_t kMaxFileSize = 1u << 20;
    static constexpr int kErrorSize = 256;
    // How far the old time may stand from the file's number (seconds).
    static constexpr float kSameTime = 0.0005f;

    // In text, the index-th (from 0) switch's time, fromSeconds now, becomes
    // toSeconds (kept to the millisecond). False with error (1-based line
    // numbers) when there is no such switch, its time is not a plain number
    // or it is not fromSeconds.
    static bool SetSwitchTime(std::string* text, int index, float fromSeconds, float toSeconds, char* error,
                              size_t errorSize);
    // The same on the file at path: read, changed and written whole. False
    // (logged, with the file and line where one is known) when it cannot be.
    static bool SetSwitchTimeInFile(const char* path, int index, float fromSeconds, float toSeconds);
    // The number as it is written back: to the millisecond, with at least
    // as many decimals as the text it replaces had.
    static std::string FormatSeconds(float seconds, int minDecimals);
};

} // namespace varneth
