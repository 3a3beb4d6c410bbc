/*
 * Keeps a table of named tracks whose keys stay sorted by time, evaluates a track at a time with a
 * binary search and one segment's interpolation, edits tracks in place, and reads and writes the
 * table as a script of Track and Key records. Load, LoadReader and Check each declare the two
 * commands, compile the file and pass the script to FromScript, which builds a new table. Load and
 * LoadReader swap that table in only when neither the compile nor FromScript found an error. Text
 * writes the table back in the same syntax, and Save writes that text through a FileWriter.
 */
#include "scene/sync_tracks.h"

#include "resources/file_reader.h"
#include "resources/file_writer.h"
#include "resources/script_file.h"
#include "resources/services.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

// Indexed by the Interpolation value. InterpolationName and InterpolationFromName both use this
// table, so every name Text writes is one the reader accepts.
constexpr const char* kNames[kInterpolationCount] = {"step", "linear", "smooth", "ramp"};

// The enum values are the row numbers of kTrackCommands, which is how FromScript tells the two
// kinds of record apart by r->command. The parameter strings match what FromScript reads: one
// string for Track, and two floats then a string for Key.
enum TrackCommand { kTrack, kKey };
const ScriptCommandSpec kTrackCommands[] = {
    {"Track", "s", {}, {}},
    {"Key", "ffs", {}, {}},
};

void Declare(ScriptFile& script)
{
    // The count of 2 must stay equal to the length of kTrackCommands.
    script.Declare(kTrackCommands, 2);
}

// The first key at or after a time.
size_t LowerKey(const std::vector<TrackKey>& keys, float seconds)
{
    // A binary search that relies on the keys being in rising time order. It returns keys.size()
    // when every key is earlier. InsertKey and FromScript use the result both as the insert point
    // and to find a key already at exactly that time.
    auto at = std::lower_bound(keys.begin(), keys.end(), seconds,
                               [](const TrackKey& k, float t) { return k.seconds < t; });
    return static_cast<size_t>(at - keys.begin());
}

} // namespace

const char* InterpolationName(Interpolation interpolation)
{
    const int i = static_cast<int>(interpolation);
    // Any value outside the enum's range reads as "step".
    return i >= 0 && i < kInterpolationCount ? kNames[i] : "step";
}

bool InterpolationFromName(const char* name, Interpolation* out)
{
    for (int i = 0; i < kInterpolationCount; ++i) {
        // The null check sits inside the loop, so a null name matches nothing and the function
        // returns false. out may be null when only the name needs checking.
        if (name && strcasecmp(name, kNames[i]) == 0) {
            if (out) *out = static_cast<Interpolation>(i);
            return true;
        }
    }
    return false;
}

int SyncTracks::Find(const char* name) const
{
    if (!name) return -1;
    // A linear, case-sensitive scan of the whole table; AddTrack relies on it to refuse duplicate
    // names.
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].name == name) return static_cast<int>(i);
    return -1;
}

float SyncTracks::Interpolate(const TrackKey& a, const TrackKey& b, double seconds)
{
    const double span = static_cast<double>(b.seconds) - static_cast<double>(a.seconds);
    // Step holds a's value. So does a zero, negative or NaN span, because each of those fails span
    // > 0. Worked example with a at 1 s, value 2, and b at 3 s, value 6, at t = 2 s: u = 0.5.
    // Linear gives w = 0.5 and value 4. Smooth gives w = 0.25 x 2 = 0.5 and value 4. Ramp gives w
    // = 0.25 and value 3.
    if (a.interpolation == Interpolation::Step || !(span > 0.0)) return a.value;
    // The clamp stops a time outside the segment from extrapolating past either key's value.
    const double u = std::clamp((seconds - static_cast<double>(a.seconds)) / span, 0.0, 1.0);
    double w = u;
    if (a.interpolation == Interpolation::Smooth) w = u * u * (3.0 - 2.0 * u);
    if (a.interpolation == Interpolation::Ramp) w = u * u;
    const double v0 = a.value;
    return static_cast<float>(v0 + (static_cast<double>(b.value) - v0) * w);
}

float SyncTracks::Value(int track, double seconds) const
{
    if (track < 0 || track >= TrackCount()) return 0.0f;
    const std::vector<TrackKey>& keys = tracks_[static_cast<size_t>(track)].keys;
    if (keys.empty()) return 0.0f;
    // The last key at or before the time leads.
    auto after = std::upper_bound(keys.begin(), keys.end(), seconds,
                                  [](double t, const TrackKey& k) { return t < static_cast<double>(k.seconds); });
    // after is the first key strictly later than t. With keys at 0, 1 and 2 s, t = 1 gives the
    // segment from key 1 to key 2, t = -1 gives the first value and t = 5 gives the last value.
    if (after == keys.begin()) return keys.front().value;
    if (after == keys.end()) return keys.back().value;
    return Interpolate(*(after - 1), *after, seconds);
}

int SyncTracks::AddTrack(const char* name)
{
    // The name is written back between quotes on one script line.
    if (!name || !name[0] || strlen(name) >= static_cast<size_t>(kNameSize) || strpbrk(name, "\";\r\n")) {
        LogLine(LogLevel::Error, "a track needs a name of 1 to %d characters, without quotes or semicolons",
                kNameSize - 1);
        return -1;
    }
    // A name already in the table returns its index, so the table never holds two tracks of one
    // name, which FromScript would refuse when the file is read back. This check comes before the
    // capacity check, so a full table still finds an existing track.
    const int existing = Find(name);
    if (existing >= 0) return existing;
    if (TrackCount() >= kMaxTracks) {
        LogLine(LogLevel::Error, "too many tracks (at most %d): %s", kMaxTracks, name);
        return -1;
    }
    SyncTrack track;
    track.name = name;
    tracks_.push_back(std::move(track));
    return TrackCount() - 1;
}

int SyncTracks::InsertKey(int track, const TrackKey& key)
{
    // A non-finite time or value is refused without a log message, because it could neither be
    // ordered nor written back as a number.
    if (track < 0 || track >= TrackCount() || !std::isfinite(key.seconds) || !std::isfinite(key.value)) return -1;
    std::vector<TrackKey>& keys = tracks_[static_cast<size_t>(track)].keys;
    const size_t at = LowerKey(keys, key.seconds);
    // Replacing a key at an equal time happens before the capacity check, so a full track still
    // accepts a replacement.
    if (at < keys.size() && keys[at].seconds == key.seconds) {
        keys[at] = key;
        return static_cast<int>(at);
    }
    if (static_cast<int>(keys.size()) >= kMaxKeys) {
        LogLine(LogLevel::Error, "too many keys on track %s (at most %d)", tracks_[static_cast<size_t>(track)].name.c_str(),
                kMaxKeys);
        return -1;
    }
    // Inserting at the lower bound keeps the keys in rising time order.
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), key);
    return static_cast<int>(at);
}

int SyncTracks::MoveKey(int track, int key, float seconds, float value)
{
    if (track < 0 || track >= TrackCount()) return -1;
    std::vector<TrackKey>& keys = tracks_[static_cast<size_t>(track)].keys;
    if (key < 0 || key >= static_cast<int>(keys.size())) return -1;
    if (!std::isfinite(seconds) || !std::isfinite(value)) return -1;
    // The key is copied before it is erased, so its interpolation moves with it. If another key
    // already sits at the new time, InsertKey's replace path overwrites that key. The returned
    // index is counted after the erase, so the indices of the other keys may shift.
    TrackKey moved = keys[static_cast<size_t>(key)];
    moved.seconds = seconds;
    moved.value = value;
    keys.erase(keys.begin() + key);
    // Room was made by taking the key out, so the insert cannot fail.
    return InsertKey(track, moved);
}

bool SyncTracks::SetInterpolation(int track, int key, Interpolation interpolation)
{
    if (track < 0 || track >= TrackCount()) return false;
    std::vector<TrackKey>& keys = tracks_[static_cast<size_t>(track)].keys;
    if (key < 0 || key >= static_cast<int>(keys.size())) return false;
    // Only the segment that starts at this key changes shape; on the last key the setting has no
    // effect on Value.
    keys[static_cast<size_t>(key)].interpolation = interpolation;
    return true;
}

bool SyncTracks::DeleteKey(int track, int key)
{
    if (track < 0 || track >= TrackCount()) return false;
    std::vector<TrackKey>& keys = tracks_[static_cast<size_t>(track)].keys;
    if (key < 0 || key >= static_cast<int>(keys.size())) return false;
    keys.erase(keys.begin() + key);
    return true;
}

bool SyncTracks::DeleteTrack(int track)
{
    if (track < 0 || track >= TrackCount()) return false;
    // The indices of the later tracks drop by one.
    tracks_.erase(tracks_.begin() + track);
    return true;
}

// ------------------------------------------------------------------ the file

bool SyncTracks::FromScript(ScriptFile& script, const char* fileName, std::vector<SyncTrack>* out, int* errors)
{
    // Each LogLine below names the file, and SetLine adds the line of the current record.
    LogScope where(fileName);
    int failures = 0;
    SyncTrack* current = nullptr;
    std::vector<SyncTrack>& tracks = *out;
    // Reserving the capacity means push_back never reallocates while the tracks.size() check
    // holds. That keeps current, which points into this vector, valid.
    tracks.reserve(kMaxTracks);
    while (const ScriptRecord* r = script.NextRecord()) {
        where.SetLine(r->line);
        if (r->paramCount < (r->command == kTrack ? 1 : 3)) continue;  // already reported by the reader
        if (r->command == kTrack) {
            const char* name = r->params[0].stringValue;
            // current is cleared first, so the Key lines that follow a refused Track line are
            // refused too.
            current = nullptr;
            if (!name[0] || strlen(name) >= static_cast<size_t>(kNameSize)) {
                LogLine(LogLevel::Error, "a track needs a name of 1 to %d characters", kNameSize - 1);
            } else if (std::any_of(tracks.begin(), tracks.end(), [&](const SyncTrack& t) { return t.name == name; })) {
                LogLine(LogLevel::Error, "a second track named %s", name);
            } else if (static_cast<int>(tracks.size()) >= kMaxTracks) {
                LogLine(LogLevel::Error, "too many tracks (at most %d): %s", kMaxTracks, name);
            } else {
                // The Track line's number is stored so that TrackTargets::Check can point at it.
                tracks.push_back({name, {}, r->line});
                current = &tracks.back();
                continue;
            }
            ++failures;
            continue;
        }
        TrackKey key;
        key.seconds = r->params[0].floatValue;
        key.value = r->params[1].floatValue;
        const char* how = r->params[2].stringValue;
        if (!current) {
            // Also after a refused Track line, whose keys have no track.
            if (tracks.empty()) LogLine(LogLevel::Error, "a key before any track");
            else LogLine(LogLevel::Error, "a key of a refused track");
        } else if (!std::isfinite(key.seconds) || !std::isfinite(key.value)) {
            LogLine(LogLevel::Error, "a key's time and value must be numbers");
        } else if (!InterpolationFromName(how, &key.interpolation)) {
            LogLine(LogLevel::Error, "unknown interpolation \"%s\" (step, linear, smooth or ramp)", how);
        } else if (static_cast<int>(current->keys.size()) >= kMaxKeys) {
            LogLine(LogLevel::Error, "too many keys on track %s (at most %d)", current->name.c_str(), kMaxKeys);
        } else {
            // Unlike InsertKey, a second key at the same time is an error here rather than a
            // replacement, because Key lines may come in any order and neither of the two should
            // silently win.
            const size_t at = LowerKey(current->keys, key.seconds);
            if (at < current->keys.size() && current->keys[at].seconds == key.seconds) {
                LogLine(LogLevel::Error, "a second key at %g s on track %s", static_cast<double>(key.seconds),
                        current->name.c_str());
            } else {
                current->keys.insert(current->keys.begin() + static_cast<std::ptrdiff_t>(at), key);
                continue;
            }
        }
        // Each refused Track or Key record counts as one failure. The loop keeps going, so every
        // bad record the script yields is reported.
        ++failures;
    }
    // Check passes the compile's error count here, so its result is the total of both.
    if (errors) *errors += failures;
    return failures == 0;
}

bool SyncTracks::Load(const char* fileName, bool* found)
{
    ScriptFile script;
    Declare(script);
    const bool compiled = script.Compile(fileName, kMaxLines, true);
    if (found) *found = script.Found();
    // A missing file is no error: it leaves an empty table and returns true.
    if (!script.Found()) {
        tracks_.clear();
        return true;
    }
    std::vector<SyncTrack> read;
    // A parameter of the wrong type is reported and read as 0: no use for a key.
    const bool ok = FromScript(script, fileName, &read, nullptr) && compiled && script.ErrorCount() == 0;
    if (!ok) {
        LogScope where(fileName);
        LogLine(LogLevel::Error, "none of the file's tracks is used (tracks read before it stay) until it reads without an error");
        return false;
    }
    // The current table is replaced only on success; every failure path above leaves tracks_ as it
    // was.
    tracks_ = std::move(read);
    return true;
}

bool SyncTracks::LoadReader(FileReader* file)
{
    // Unlike Load, the table is cleared first, so a failed read leaves no tracks.
    tracks_.clear();
    if (!file) return false;
    ScriptFile script;
    Declare(script);
    const bool compiled = script.CompileReader(file, kMaxLines);
    std::vector<SyncTrack> read;
    if (!FromScript(script, "tracks.ini", &read, nullptr) || !compiled || script.ErrorCount() > 0) return false;
    tracks_ = std::move(read);
    return true;
}

int SyncTracks::Check(const char* fileName)
{
    ScriptFile script;
    Declare(script);
    // The compile goes past errors, and the tracks read are discarded: Check only counts problems
    // and applies none of them.
    script.SetReadPastErrors(true);
    script.Compile(fileName, kMaxLines, true);
    int errors = script.ErrorCount();
    std::vector<SyncTrack> read;
    FromScript(script, fileName, &read, &errors);
    return errors;
}

std::string SyncTracks::Text() const
{
    std::string text = "; Sync tracks: Track(target), then its Key(seconds, value, interpolation) lines\n";
    char line[ScriptFile::kLineLimit];
    for (const SyncTrack& track : tracks_) {
        // AddTrack and FromScript keep names to kNameSize - 1 characters, and AddTrack also
        // refuses quotes and semicolons, so the written line reads back as the same name. For
        // example, the float 0.1f is written as 0.100000001.
        snprintf(line, sizeof line, "Track(\"%s\")\n", track.name.c_str());
        text += line;
        for (const TrackKey& key : track.keys) {
            // Nine significant digits bring every float back exactly.
            snprintf(line, sizeof line, "Key(%.9g, %.9g, \"%s\")\n", static_cast<double>(key.seconds),
                     static_cast<double>(key.value), InterpolationName(key.interpolation));
            text += line;
        }
    }
    return text;
}

bool SyncTracks::Save(const char* fileName) const
{
    const std::string text = Text();
    FileWriter writer(fileName, false, true);
    writer.Write(text.data(), 1, text.size());
    if (!writer.Close()) {
        LogScope where(fileName);
        // EIO stands in for a missing error code from the writer, so the message always states a
        // reason.
        LogLine(LogLevel::Error, "the sync tracks could not be saved: %s", strerror(writer.Error() ? writer.Error() : EIO));
        return false;
    }
    return true;
}

} // namespace varneth
