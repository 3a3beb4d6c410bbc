#pragma once
// ClipSelection: which animation clips of a model drive which nodes. Blender
// writes one clip per object action (glTF: one animation per action, its
// default grouping; FBX: every object/action pair as "Object|Action", its
// default "All Actions"), so taking one clip would leave every other object
// still. By default every clip that drives the model's nodes is taken: clips
// on disjoint nodes become one timeline; where several clips drive one node,
// the clip named after that node's object wins ("Node|NodeAction" before
// "Node|OtherAction" before any other), else the first in the file, and the
// others are reported as left out for it. A named clip
// (--clip) is taken alone. Clips whose ticks run at another rate than the
// first one taken cannot share its timeline and are left out, said so.
// Given the Assimp scene (not owned); keeps pointers into it.

#include <assimp/anim.h>
#include <assimp/scene.h>

#include <map>
#include <string>
#include <vector>

namespace varneth {

struct ClipTrack {
    const aiNodeAnim* track = nullptr;
    const aiAnimation* clip = nullptr;
};

class ClipSelection {
public:
    // Picks the tracks; false with error set when the named clip is not
    // there or a table is missing.
    bool Select(const aiScene& scene, const std::string& named, std::string* error);

    // The track driving the node of that name, or an empty one.
    ClipTrack Find(const char* node) const;
    // Animation frames per tick of the clips taken (fps: frames per second).
    double FramesPerTick(float fps) const;
    // The last key time of the tracks taken, in ticks (0 without any).
    double LastTick() const { return lastTick_; }
    bool Any() const { return !tracks_.empty(); }
    bool FileHasClips() const { return fileHasClips_; }
    // One line each: what was left out, to be said at import time.
    const std::vector<std::string>& Notes() const { return notes_; }
    // One line per clip of the file: its name, length in seconds and the
    // nodes it drives (for --list-clips).
    static std::vector<std::string> List(const aiScene& scene);

private:
    std::map<std::string, ClipTrack> tracks_;
    std::vector<std::string> notes_;
    double ticksPerSecond_ = 25.0;
    double lastTick_ = 0.0;
    bool fileHasClips_ = false;
};

} // namespace varneth
