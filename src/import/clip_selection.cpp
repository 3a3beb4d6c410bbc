/*
 * Chooses, for each node of an Assimp scene, the one animation track that drives it, and lists the
 * file's clips. Select gathers every usable channel of the chosen clips under its node's name. For
 * each node it keeps the candidate whose clip name best belongs to that node, scored by Belonging.
 * It then drops any pick whose tick rate differs from the first pick's. The kept tracks fill
 * tracks_, which Find, LastTick and FramesPerTick read afterwards, and what was dropped is written
 * into notes_. Select must run before those getters, and each call clears the tracks and notes
 * first.
 */
#include "import/clip_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace varneth {

namespace {

// A channel is usable unless it claims keys of some kind but has no array for them; zero counts
// with null arrays pass, while a null channel does not.
bool Usable(const aiNodeAnim* a)
{
    return a && !((a->mNumPositionKeys && !a->mPositionKeys) || (a->mNumRotationKeys && !a->mRotationKeys) ||
                  (a->mNumScalingKeys && !a->mScalingKeys));
}

double TicksPerSecond(const aiAnimation& clip)
{
    // Falls back to 25 ticks per second when the clip's rate is zero, negative, NaN or infinite,
    // so callers can always divide by the result.
    return clip.mTicksPerSecond > 0.0 && std::isfinite(clip.mTicksPerSecond) ? clip.mTicksPerSecond : 25.0;
}

// How well a clip's name says it belongs to the node: Blender's FBX stacks
// are "Object|Action" (Assimp may put "AnimStack::" in front), one for every
// action that fits an object, and an object's own action is by Blender's
// default named after it ("Cube|CubeAction"). 2 for a stack of the node's
// object (the node or an ancestor), 3 when its action bears that name too.
int Belonging(const aiAnimation& clip, const aiNode* node)
{
    std::string name = clip.mName.C_Str();
    const size_t scope = name.rfind("::");
    // Everything up to and including the last "::" is dropped before the owner is split off.
    if (scope != std::string::npos) name = name.substr(scope + 2);
    const size_t bar = name.find('|');
    // A name without "|", or one that starts with it, has no owner and scores 0.
    if (bar == std::string::npos || bar == 0) return 0;
    const std::string owner = name.substr(0, bar), action = name.substr(bar + 1);
    // Walks from the node up through its ancestors and stops after 1000 steps; the first match
    // wins, and the action only has to start with the owner's name: for node "Cube",
    // "Cube|CubeAction" scores 3 and "Cube|Walk" scores 2.
    for (int depth = 0; node && depth < 1000; node = node->mParent, ++depth) {
        if (owner == node->mName.C_Str()) return action.compare(0, owner.size(), owner) == 0 ? 3 : 2;
    }
    return 0;
}

void KeyRange(const aiNodeAnim& a, double* first, double* last)
{
    // Widens [*first, *last] over every key time of all three key kinds and skips non-finite
    // times; callers seed it with 1e300 and -1e300, so a track without keys leaves the range
    // inverted.
    auto take = [&](double t) {
        if (!std::isfinite(t)) return;
        *first = std::min(*first, t);
        *last = std::max(*last, t);
    };
    for (unsigned i = 0; i < a.mNumPositionKeys; ++i) take(a.mPositionKeys[i].mTime);
    for (unsigned i = 0; i < a.mNumRotationKeys; ++i) take(a.mRotationKeys[i].mTime);
    for (unsigned i = 0; i < a.mNumScalingKeys; ++i) take(a.mScalingKeys[i].mTime);
}

std::string Quoted(const aiString& s) { return "\"" + std::string(s.C_Str()) + "\""; }

} // namespace

bool ClipSelection::Select(const aiScene& scene, const std::string& named, std::string* error)
{
    tracks_.clear();
    notes_.clear();
    lastTick_ = 0.0;
    // A scene with a clip count but no clip table counts as having none.
    fileHasClips_ = scene.mNumAnimations > 0 && scene.mAnimations;
    if (!fileHasClips_) {
        // Without clips, only a request for a named clip is an error; an unnamed import goes on
        // with no tracks.
        if (!named.empty()) {
            *error = "the model has no animation clip \"" + named + "\"";
            return false;
        }
        return true;
    }
    std::vector<const aiAnimation*> clips;
    std::string names;
    for (unsigned i = 0; i < scene.mNumAnimations; ++i) {
        const aiAnimation* a = scene.mAnimations[i];
        if (!a) continue;
        // A clip that claims channels but has no channel table stops the whole selection before
        // any track is taken.
        if (a->mNumChannels > 0 && !a->mChannels) {
            *error = "the animation clip's channel table is missing";
            return false;
        }
        // The names gathered so far go into the error message, so it lists every clip up to the
        // first match, or all of them when none matches.
        names += std::string(names.empty() ? "" : ", ") + Quoted(a->mName);
        if (named.empty() || named == a->mName.C_Str()) clips.push_back(a);
        // With a name given, only the first clip of that name is taken; later clips of the same
        // name are never looked at.
        if (!named.empty() && !clips.empty()) break;
    }
    if (!named.empty() && clips.empty()) {
        *error = "the model has no animation clip \"" + named + "\" (it has " + names + ")";
        return false;
    }

    // Every node's candidate tracks, in file order.
    std::map<std::string, std::vector<ClipTrack>> candidates;
    std::vector<std::string> order; // node names in the order first met
    std::vector<std::string> unused;
    for (const aiAnimation* clip : clips) {
        bool drives = false;
        for (unsigned c = 0; c < clip->mNumChannels; ++c) {
            const aiNodeAnim* a = clip->mChannels[c];
            // Channels whose node is not under the root are skipped, so a clip whose channels all
            // miss the model ends up in unused.
            if (!Usable(a) || !scene.mRootNode || !scene.mRootNode->FindNode(a->mNodeName)) continue;
            auto& list = candidates[a->mNodeName.C_Str()];
            if (list.empty()) order.push_back(a->mNodeName.C_Str());
            list.push_back({a, clip});
            drives = true;
        }
        if (!drives) unused.push_back(Quoted(clip->mName));
    }
    // Each node's track: the one clip there is, the clip of the node's own
    // object, or the first.
    std::map<const aiAnimation*, std::vector<std::string>> lostNodes;
    const aiAnimation* first = nullptr;
    for (const std::string& node : order) {
        const std::vector<ClipTrack>& list = candidates[node];
        const aiNode* source = scene.mRootNode->FindNode(node.c_str());
        // Starts from the first candidate in file order; only a strictly higher score replaces it,
        // so ties keep the earlier clip.
        ClipTrack pick = list.front();
        int best = Belonging(*pick.clip, source);
        for (const ClipTrack& t : list) {
            const int score = Belonging(*t.clip, source);
            if (score > best) {
                pick = t;
                best = score;
            }
        }
        // The first node's pick fixes the rate of the whole timeline; a later pick at another rate
        // leaves its node with no track and is reported for that node.
        if (!first) first = pick.clip;
        if (TicksPerSecond(*pick.clip) != TicksPerSecond(*first)) {
            lostNodes[pick.clip].push_back(node);
            continue;
        }
        tracks_[node] = pick;
        // Every candidate that lost to the pick is recorded under its clip for the note.
        for (const ClipTrack& t : list) {
            if (t.clip != pick.clip) lostNodes[t.clip].push_back(node);
        }
    }
    if (first) ticksPerSecond_ = TicksPerSecond(*first);
    double firstTick = 1e300, lastTick = -1e300;
    for (const auto& entry : tracks_) KeyRange(*entry.second.track, &firstTick, &lastTick);
    // With no tracks, or with every key at or before tick 0, LastTick is 0.
    lastTick_ = lastTick > 0.0 ? lastTick : 0.0;

    if (!lostNodes.empty()) {
        std::string line = "animation clips left out where another clip drives the same node (--clip takes one alone):";
        bool comma = false;
        // The note follows the order of the taken clips; each names up to three nodes and counts
        // the rest, so five nodes give "a, b, c and 2 more".
        for (const aiAnimation* clip : clips) {
            auto found = lostNodes.find(clip);
            if (found == lostNodes.end()) continue;
            line += std::string(comma ? ";" : "") + " " + Quoted(clip->mName) + " on ";
            comma = true;
            const std::vector<std::string>& nodes = found->second;
            for (size_t k = 0; k < nodes.size() && k < 3; ++k) line += (k ? ", " : "") + nodes[k];
            if (nodes.size() > 3) line += " and " + std::to_string(nodes.size() - 3) + " more";
            if (TicksPerSecond(*clip) != ticksPerSecond_) line += " (its keys run at another rate)";
        }
        notes_.push_back(line);
    }
    if (!unused.empty()) {
        std::string line = "animation clips that drive none of the model's nodes are left out:";
        for (size_t k = 0; k < unused.size(); ++k) line += (k ? ", " : " ") + unused[k];
        notes_.push_back(line);
    }
    return true;
}

ClipTrack ClipSelection::Find(const char* node) const
{
    // A null name, or a node without a track, gives an empty ClipTrack with both pointers null.
    if (!node) return {};
    auto found = tracks_.find(node);
    return found == tracks_.end() ? ClipTrack() : found->second;
}

// ticksPerSecond_ is always positive, so this never divides by zero; for example, 24 fps over
// clips at 48 ticks per second gives 0.5 frames per tick.
double ClipSelection::FramesPerTick(float fps) const { return fps / ticksPerSecond_; }

std::vector<std::string> ClipSelection::List(const aiScene& scene)
{
    std::vector<std::string> lines;
    for (unsigned i = 0; scene.mAnimations && i < scene.mNumAnimations; ++i) {
        const aiAnimation* a = scene.mAnimations[i];
        if (!a || (a->mNumChannels > 0 && !a->mChannels)) continue;
        double first = 1e300, last = -1e300;
        std::string nodes;
        int count = 0;
        for (unsigned c = 0; c < a->mNumChannels; ++c) {
            if (!Usable(a->mChannels[c])) continue;
            KeyRange(*a->mChannels[c], &first, &last);
            if (count < 4) nodes += std::string(count ? ", " : "") + a->mChannels[c]->mNodeName.C_Str();
            ++count;
        }
        // The first four node names are spelled out and the rest are only counted.
        if (count > 4) nodes += " and " + std::to_string(count - 4) + " more";
        char seconds[64];
        // The length is the last key time over the clip's rate: a last key of 50 at 25 ticks per
        // second prints "2.000 s". A clip with no usable channel, or no key after 0, prints 0.
        snprintf(seconds, sizeof(seconds), "%.3f s", count && last > 0.0 ? last / TicksPerSecond(*a) : 0.0);
        lines.push_back(Quoted(a->mName) + ": " + seconds + ", " + std::to_string(count) + (count == 1 ? " node" : " nodes") +
                        (count ? " (" + nodes + ")" : ""));
    }
    return lines;
}

} // namespace varneth
