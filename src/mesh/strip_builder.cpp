#include "mesh/strip_builder.h"

#include "resources/services.h"

#include <algorithm>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace varneth {

namespace {

uint64_t PairKey(uint32_t a, uint32_t b)
{
    if (a > b) std::swap(a, b);
    return (static_cast<uint64_t>(a) << 32) | b;
}

void GiveEdgeSlot(StripBuilder::Triangle& triangle, int32_t edge)
{
    // A degenerate triangle can match more edges than it has slots; the
    // surplus stays unlinked rather than overrunning the three slots.
    for (int32_t& slot : triangle.edges) {
        if (slot < 0) {
            slot = edge;
            return;
        }
    }
}

} // namespace

void AppendToStrip(StripList& list, uint32_t index)
{
    list.indices.push_back(index);
    if (std::find(list.distinct.begin(), list.distinct.end(), index) == list.distinct.end()) {
        list.distinct.push_back(index);
    }
}

StripBuilder::StripBuilder(const uint32_t* triangles, int triangleCount, int minStripSize, int maxStripSize,
                           bool reorder, bool merge)
    : minStripSize_(minStripSize),
      maxStripSize_(maxStripSize),
      reorder_(reorder),
      merge_(merge),
      triangleCount_(triangleCount > 0 && triangles ? triangleCount : 0)
{
    LogLine(LogLevel::Info, "minstripsize: %d", minStripSize);
    LogLine(LogLevel::Info, "maxstripsize: %d", maxStripSize);
    triangles_.resize(static_cast<size_t>(triangleCount_));
    for (int t = 0; t < triangleCount_; ++t) {
        Triangle& triangle = triangles_[static_cast<size_t>(t)];
        for (int c = 0; c < 3; ++c) {
            triangle.vertices[c] = triangles[3 * t + c];
            triangle.edges[c] = -1;
        }
    }
    used_.assign(static_cast<size_t>(triangleCount_), 0);
    BuildAdjacency();
    BuildStrips();
    SplitStrips();
    ReorderPieces();
    MergePieces();
}

int StripBuilder::StripCount() const
{
    return merge_ ? 1 : static_cast<int>(pieces_.size());
}

const StripList& StripBuilder::Strip(int i) const
{
    if (merge_) return merged_;
    return pieces_[static_cast<size_t>(order_[static_cast<size_t>(i)])];
}

// Every triangle links to the edges found before it that join the same two
// vertices (in edge creation order; the latest triangle becomes the edge's
// triangle B), then creates edges for its sides that matched nothing.
void StripBuilder::BuildAdjacency()
{
    std::unordered_map<uint64_t, std::vector<int32_t>> edgesByPair;
    edgesByPair.reserve(static_cast<size_t>(triangleCount_) * 2);
    std::vector<std::pair<int32_t, int>> matches;
    for (int t = 0; t < triangleCount_; ++t) {
        Triangle& triangle = triangles_[static_cast<size_t>(t)];
        const uint32_t* v = triangle.vertices;
        const uint32_t sideA[3] = {v[0], v[1], v[2]};
        const uint32_t sideB[3] = {v[1], v[2], v[0]};
        uint64_t keys[3];
        for (int s = 0; s < 3; ++s) keys[s] = PairKey(sideA[s], sideB[s]);

        matches.clear();
        for (int s = 0; s < 3; ++s) {
            if ((s >= 1 && keys[s] == keys[0]) || (s == 2 && keys[2] == keys[1])) continue;
            auto found = edgesByPair.find(keys[s]);
            if (found == edgesByPair.end()) continue;
            for (int32_t e : found->second) {
                for (int s2 = 0; s2 < 3; ++s2) {
                    if (keys[s2] == keys[s]) matches.emplace_back(e, s2);
                }
            }
        }
        std::sort(matches.begin(), matches.end());
        bool matched[3] = {false, false, false};
        for (const auto& [e, s] : matches) {
            edges_[static_cast<size_t>(e)].triangleB = t;
            GiveEdgeSlot(triangle, e);
            matched[s] = true;
        }
        int32_t created[3];
        int createdCount = 0;
        for (int s = 0; s < 3; ++s) {
            if (matched[s]) continue;
            const auto e = static_cast<int32_t>(edges_.size());
            edges_.push_back(Edge{sideA[s], sideB[s], t, -1});
            GiveEdgeSlot(triangle, e);
            created[createdCount++] = e;
        }
        // New edges become visible to later triangles only.
        for (int i = 0; i < createdCount; ++i) {
            const Edge& edge = edges_[static_cast<size_t>(created[i])];
            edgesByPair[PairKey(edge.a, edge.b)].push_back(created[i]);
        }
    }
}

int StripBuilder::Walk(int t, int d, std::vector<int32_t>& taken, StripList* out, bool* branched)
{
    const Triangle* current = &triangles_[static_cast<size_t>(t)];
    uint32_t s0 = current->vertices[d % 3];
    uint32_t s1 = current->vertices[(d + 1) % 3];
    uint32_t s2 = current->vertices[(d + 2) % 3];
    used_[static_cast<size_t>(t)] = 1;
    taken.push_back(t);
    if (out) {
        out->indices.push_back(s0);
        out->indices.push_back(s1);
        out->indices.push_back(s2);
    }
    if (branched) *branched = false;
    int n = 3;
    for (;;) {
        // Odd length: the next triangle shares the last side read backwards;
        // even length: it shares (s0, s2). This keeps every triangle's winding
        // when the strip is read with odd triangles reversed.
        const uint32_t x = (n & 1) ? s2 : s0;
        const uint32_t y = (n & 1) ? s1 : s2;
        int next = -1;
        int orientation = 0;
        for (int32_t e : current->edges) {
            if (e < 0) continue;
            const Edge& edge = edges_[static_cast<size_t>(e)];
            int candidate = -1;
            if (edge.triangleA >= 0 && edge.triangleA != t) {
                candidate = edge.triangleA;
            } else if (edge.triangleB >= 0 && edge.triangleB != t) {
                candidate = edge.triangleB;
            }
            if (candidate < 0 || candidate == next || used_[static_cast<size_t>(candidate)]) continue;
            const uint32_t* w = triangles_[static_cast<size_t>(candidate)].vertices;
            int o = -1;
            if (w[0] == x && w[1] == y) {
                o = 0;
            } else if (w[1] == x && w[2] == y) {
                o = 1;
            } else if (w[2] == x && w[0] == y) {
                o = 2;
            }
            if (o < 0) continue;
            if (next >= 0) {
                // A second free triangle fits here: had the first been
                // taken, the walk would go on over this one.
                *branched = true;
                break;
            }
            next = candidate;
            orientation = o;
            if (!branched) break;
        }
        if (next < 0) return n;
        const uint32_t* w = triangles_[static_cast<size_t>(next)].vertices;
        s0 = w[orientation];
        s1 = w[(orientation + 1) % 3];
        s2 = w[(orientation + 2) % 3];
        used_[static_cast<size_t>(next)] = 1;
        taken.push_back(next);
        if (out) out->indices.push_back(s2);
        t = next;
        current = &triangles_[static_cast<size_t>(t)];
        ++n;
    }
}

// The best start is searched over all trials (triangle t, direction d; trial
// number 3t + d) kept in a heap ordered by length, longer first, then the
// lower trial number, as a full search before every strip would choose.
//
// A trial walk depends only on which triangles are used. Each step takes the
// first free candidate that fits, and triangles only ever become used. When
// no step of a walk had a second free candidate that fit (the walk did not
// branch), taking triangles away can only cut the walk short where it meets
// one, so its length is an upper bound from then on: such a trial is walked
// again only when it comes to the top of the heap after a strip was built
// since its last walk. A walk that branched could grow instead, so it is kept
// exact: it is walked again as soon as a strip takes one of its triangles
// (until then it is unchanged). An entry at the top that is exact beats every
// other trial, whose entry is exact or a bound.
void StripBuilder::BuildStrips()
{
    const size_t trialCount = static_cast<size_t>(triangleCount_) * 3;
    struct Entry {
        int32_t length;
        int32_t trial;
        uint32_t epoch;    // strips built before this walk
        uint32_t version;  // of the trial when walked (branched walks)
        bool branched;
        bool operator<(const Entry& other) const
        {
            if (length != other.length) return length < other.length;
            return trial > other.trial;
        }
    };
    std::vector<uint32_t> version(trialCount, 0);
    // Branched trials through each triangle, with the version they were walked at.
    std::vector<std::vector<std::pair<int32_t, uint32_t>>> dependents(static_cast<size_t>(triangleCount_));
    std::vector<Entry> entries;
    entries.reserve(trialCount);
    std::vector<int32_t> taken;
    uint32_t epoch = 0;

    auto walkTrial = [&](int32_t trial) {
        taken.clear();
        bool branched = false;
        const int n = Walk(trial / 3, trial % 3, taken, nullptr, &branched);
        for (int32_t u : taken) used_[static_cast<size_t>(u)] = 0;
        const uint32_t ver = version[static_cast<size_t>(trial)];
        if (branched) {
            for (int32_t u : taken) dependents[static_cast<size_t>(u)].emplace_back(trial, ver);
        }
        return Entry{n, trial, epoch, ver, branched};
    };

    for (int32_t trial = 0; trial < static_cast<int32_t>(trialCount); ++trial) entries.push_back(walkTrial(trial));
    std::priority_queue<Entry> heap(std::less<Entry>(), std::move(entries));

    std::vector<int32_t> stale;
    while (!heap.empty()) {
        const Entry top = heap.top();
        heap.pop();
        if (top.version != version[static_cast<size_t>(top.trial)]) continue;
        if (used_[static_cast<size_t>(top.trial / 3)]) continue;
        if (!top.branched && top.epoch != epoch) {
            heap.push(walkTrial(top.trial));
            continue;
        }
        if (top.length < minStripSize_) break;

        StripList strip;
        strip.indices.reserve(static_cast<size_t>(top.length));
        taken.clear();
        Walk(top.trial / 3, top.trial % 3, taken, &strip, nullptr);
        strips_.push_back(std::move(strip));
        ++epoch;

        stale.clear();
        for (int32_t u : taken) {
            for (const auto& [trial, ver] : dependents[static_cast<size_t>(u)]) {
                if (ver != version[static_cast<size_t>(trial)]) continue;
                ++version[static_cast<size_t>(trial)];
                stale.push_back(trial);
            }
            dependents[static_cast<size_t>(u)].clear();
        }
        for (size_t i = 0; i < stale.size(); ++i) {
            const int32_t trial = stale[i];
            if (!used_[static_cast<size_t>(trial / 3)]) heap.push(walkTrial(trial));
        }
    }

    for (int t = 0; t < triangleCount_; ++t) {
        if (used_[static_cast<size_t>(t)]) continue;
        const uint32_t* v = triangles_[static_cast<size_t>(t)].vertices;
        rest_.insert(rest_.end(), v, v + 3);
    }
}

void StripBuilder::SplitStrips()
{
    // Pieces overlap by two vertices so that no triangle is lost at a cut.
    const int step = maxStripSize_ - 2;
    for (const StripList& strip : strips_) {
        const int count = strip.Count();
        if (step <= 0) {
            // A limit below 3 cannot hold a triangle: keep the strip whole.
            StripList piece;
            for (uint32_t index : strip.indices) AppendToStrip(piece, index);
            pieces_.push_back(std::move(piece));
            continue;
        }
        const int pieceCount = (count - 3) / step + 1;
        for (int i = 0; i < pieceCount; ++i) {
            const int start = step * i;
            const int end = std::min(start + maxStripSize_, count);
            if (end - start < 3) continue;
            StripList piece;
            piece.indices.reserve(static_cast<size_t>(end - start));
            for (int k = start; k < end; ++k) AppendToStrip(piece, strip.indices[static_cast<size_t>(k)]);
            pieces_.push_back(std::move(piece));
        }
    }
}

void StripBuilder::ReorderPieces()
{
    const int pieceCount = static_cast<int>(pieces_.size());
    order_.clear();
    if (!reorder_) {
        for (int i = 0; i < pieceCount; ++i) order_.push_back(i);
        return;
    }
    LogLine(LogLevel::Info, "%s", "");
    LogLine(LogLevel::Info, "Reordering Strips");
    LogLine(LogLevel::Info, "=================");
    if (pieceCount == 0) return;

    // Which pieces hold each vertex, so that the shared counts with the last
    // placed piece come from its own vertices only.
    std::unordered_map<uint32_t, std::vector<int32_t>> piecesByVertex;
    for (int p = 0; p < pieceCount; ++p) {
        for (uint32_t v : pieces_[static_cast<size_t>(p)].distinct) piecesByVertex[v].push_back(p);
    }
    std::vector<uint8_t> placed(static_cast<size_t>(pieceCount), 0);
    std::vector<int32_t> shared(static_cast<size_t>(pieceCount), 0);
    std::vector<int32_t> touched;
    int firstFree = 0;
    int last = 0;
    placed[0] = 1;
    order_.push_back(0);
    for (int position = 1; position < pieceCount; ++position) {
        touched.clear();
        for (uint32_t v : pieces_[static_cast<size_t>(last)].distinct) {
            for (int32_t p : piecesByVertex[v]) {
                if (placed[static_cast<size_t>(p)]) continue;
                if (shared[static_cast<size_t>(p)]++ == 0) touched.push_back(p);
            }
        }
        while (placed[static_cast<size_t>(firstFree)]) ++firstFree;
        int best = firstFree;
        int bestShared = 0;
        for (int32_t p : touched) {
            const int s = shared[static_cast<size_t>(p)];
            if (s > bestShared || (s == bestShared && p < best)) {
                best = p;
                bestShared = s;
            }
            shared[static_cast<size_t>(p)] = 0;
        }
        LogLine(LogLevel::Info, "Strip %d: %d %d shared Vertices", position, best, bestShared);
        placed[static_cast<size_t>(best)] = 1;
        order_.push_back(best);
        last = best;
    }
}

void StripBuilder::MergePieces()
{
    if (!merge_) return;
    LogLine(LogLevel::Info, "%s", "");
    LogLine(LogLevel::Info, "Merging Strips");
    LogLine(LogLevel::Info, "==============");
    std::unordered_set<uint32_t> seen;
    auto append = [&](uint32_t index) {
        merged_.indices.push_back(index);
        if (seen.insert(index).second) merged_.distinct.push_back(index);
    };
    const size_t count = order_.size();
    for (size_t i = 0; i < count; ++i) {
        const StripList& piece = pieces_[static_cast<size_t>(order_[i])];
        // The repeated first and last indices make degenerate triangles that
        // join the pieces.
        if (i > 0) append(piece.indices.front());
        for (uint32_t index : piece.indices) append(index);
        if (i + 1 < count) append(piece.indices.back());
    }
    LogLine(LogLevel::Info, "Full Stripsize: %d", merged_.Count());
}

} // namespace varneth
