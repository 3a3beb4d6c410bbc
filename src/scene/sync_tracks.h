#pragma once
// SyncTracks: named value tracks keyed over demo time, the way sync trackers
// shape a production's parameters to its music. Each track names the
// parameter it drives (a target name, see TrackTargets) and holds keys in
// rising time order; each key is a time in seconds of demo time, a value and
// the interpolation that leads from it to the next key:
//   step    the key's value until the next key;
//   linear  a straight line to the next key's value;
//   smooth  smoothstep between the two values: v0 + (v1 - v0) (3u^2 - 2u^3),
//           u the fraction of the way from this key's time to the next's,
//           so the value leaves and arrives with zero slope;
//   ramp    an ease-in: v0 + (v1 - v0) u^2, starting flat and reaching the
//           next value at full speed (the beat-pulse shape when the next key
//           drops back at once).
// Before the first key a track holds the first key's value, after the last
// the last key's value; the last key's interpolation leads nowhere.
//
// Stored in "data/scripts/tracks.ini" in the engine's script syntax:
//     ; comments after a semicolon
//     Track("glow.size")
//     Key(0.0, 1.0, "step")
//     Key(0.5, 1.6, "ramp")
// A Key line belongs to the Track line above it. Keys may come in any order
// in the file; two keys of one track at the same time, a second Track line
// of the same name, a Key before any Track and an unknown interpolation are
// errors (file and line). Written back with nine significant digits, so
// every float time and value reads back exactly.
// Capacities: kMaxTracks tracks of kMaxKeys keys each, names of at most
// kNameSize - 1 characters; the file holds at most kMaxLines lines of
// commands (the script reader's record limit). Over-full tables log and refuse.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace varneth {

class FileReader;
class ScriptFile;

enum class Interpolation : int32_t { Step = 0, Linear, Smooth, Ramp };
constexpr int kInterpolationCount = 4;

// "step", "linear", "smooth", "ramp".
const char* InterpolationName(Interpolation interpolation);
// The interpolation of a name (case-insensitive); false when unknown.
bool InterpolationFromName(const char* name, Interpolation* out);

struct TrackKey {
    float seconds = 0.0f;
    float value = 0.0f;
    Interpolation interpolation = Interpolation::Step;
    bool operator==(const TrackKey&) const = default;
};

struct SyncTrack {
    std::string name;
    std::vector<TrackKey> keys;  // rising time, at most SyncTracks::kMaxKeys
    int32_t line = 0;            // its Track line in the file read (0: made in the editor)
    // Equal tracks drive alike: the line they were read from does not count.
    bool operator==(const SyncTrack& other) const { return name == other.name && keys == other.keys; }
};

class SyncTracks {
public:
    static constexpr int kMaxTracks = 64;
    static constexpr int kMaxKeys = 1024;
    static constexpr int kNameSize = 128;
    static constexpr int kMaxLines = 4096;
    static constexpr const char* kFileName = "data/scripts/tracks.ini";

    int TrackCount() const { return static_cast<int>(tracks_.size()); }
    const SyncTrack& Track(int index) const { return tracks_[static_cast<size_t>(index)]; }
    // The index of the track of that name, or -1.
    int Find(const char* name) const;
    bool Empty() const { return tracks_.empty(); }
    bool operator==(const SyncTracks& other) const { return tracks_ == other.tracks_; }

    // The track's value at a time (seconds of demo time); 0 for a track
    // without keys or an index out of range.
    float Value(int track, double seconds) const;
    // The value of one segment: from key a to key b at time t.
    static float Interpolate(const TrackKey& a, const TrackKey& b, double seconds);

    // Editing. AddTrack returns the new (or existing) track's index, or -1
    // (logged) when the table is full or the name empty or too long.
    int AddTrack(const char* name);
    // A key at a time; one already at exactly that time is replaced. Returns
    // the key's index, or -1 (logged) when the track is full or the index bad.
    int InsertKey(int track, const TrackKey& key);
    // Moves a key to a new time and value, keeping the keys in order; a key
    // already at the new time gives way. Returns the key's new index, or -1.
    int MoveKey(int track, int key, float seconds, float value);
    bool SetInterpolation(int track, int key, Interpolation interpolation);
    bool DeleteKey(int track, int key);
    bool DeleteTrack(int track);
    void Clear() { tracks_.clear(); }

    // Reading: the tracks of the file replace these only when it reads
    // without an error; otherwise (logged with file and line) they stay as
    // they were, none at start-up, so the production plays without them. A
    // file that is nowhere is no error: no tracks, true, *found false.
    // LoadReader starts from no tracks.
    bool Load(const char* fileName, bool* found = nullptr);
    bool LoadReader(FileReader* file);
    // A checker's reading: every error of the file reported, none applied.
    // Returns the number of errors.
    static int Check(const char* fileName);

    // The file's text; Save writes it whole or not at all (a part file
    // renamed over the name). False (logged) when it could not be written.
    std::string Text() const;
    bool Save(const char* fileName) const;

private:
    // The tracks of a compiled script, checked line by line; false at the
    // first error (every error when readPast).
    static bool FromScript(ScriptFile& script, const char* fileName, std::vector<SyncTrack>* out, int* errors);
    std::vector<SyncTrack> tracks_;
};

} // namespace varneth
