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

void StripBuilder::CopyRest(uint32_t* out) const
{
    std::copy(rest_.begin(), rest_.end(), out);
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

int StripBuilder::Walk(int t, int d, std::vector<int32_t>& taken, StripList* out)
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
            if (candidate < 0 || used_[static_cast<size_t>(candidate)]) continue;
            const uint32_t* w = triangles_[static_cast<size_t>(candidate)].vertices;
            if (w[0] == x && w[1] == y) {
                orientation = 0;
            } else if (w[1] == x && w[2] == y) {
                orientation = 1;
            } else if (w[2] == x && w[0] == y) {
                orientation = 2;
            } else {
                continue;
            }
            next = candidate;
            break;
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

void StripBuilder::BuildStrips()
{
    // Whether any directed side occurs in two triangles (a non-manifold or
    // inconsistently wound mesh): then a walk can find another way when a
    // triangle is taken, and can grow.
    std::unordered_set<uint64_t> sides;
    sides.reserve(static_cast<size_t>(triangleCount_) * 3);
    bool sharedSide = false;
    for (const Triangle& t : triangles_) {
        for (int k = 0; k < 3 && !sharedSide; ++k) {
            const uint64_t key = (static_cast<uint64_t>(t.vertices[k]) << 32) | t.vertices[(k + 1) % 3];
            sharedSide = !sides.insert(key).second;
        }
        if (sharedSide) break;
    }
    if (sharedSide) {
        BuildStripsTracked();
    } else {
        BuildStripsLazy();
    }
    for (int t = 0; t < triangleCount_; ++t) {
        if (used_[static_cast<size_t>(t)]) continue;
        const uint32_t* v = triangles_[static_cast<size_t>(t)].vertices;
        rest_.insert(rest_.end(), v, v + 3);
    }
}

// When no directed side occurs in two triangles, every step of a walk has
// at most one possible next triangle, so taking triangles away can only
// shorten a trial walk: the length a trial had when last walked is an upper
// bound on its length now. The trials
// wait in a heap ordered by that bound (longer first, then lower trial
// number: earlier triangle, then lower direction). The top trial is walked
// again unless nothing was built since its last walk; a top trial whose
// length is current beats every other trial, whose bound is not larger,
// exactly as a full search of all trials would decide.
void StripBuilder::BuildStripsLazy()
{
    struct Entry {
        int32_t length;
        int32_t trial;
        uint32_t epoch;  // strips built before this walk
        bool operator<(const Entry& other) const
        {
            if (length != other.length) return length < other.length;
            return trial > other.trial;
        }
    };
    const int32_t trialCount = triangleCount_ * 3;
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(trialCount));
    std::vector<int32_t> taken;
    auto walkTrial = [&](int32_t trial) {
        taken.clear();
        const int n = Walk(trial / 3, trial % 3, taken, nullptr);
        for (int32_t u : taken) used_[static_cast<size_t>(u)] = 0;
        return n;
    };
    for (int32_t trial = 0; trial < trialCount; ++trial) entries.push_back(Entry{walkTrial(trial), trial, 0});
    std::priority_queue<Entry> heap(std::less<Entry>(), std::move(entries));

    uint32_t epoch = 0;
    while (!heap.empty()) {
        Entry top = heap.top();
        heap.pop();
        if (used_[static_cast<size_t>(top.trial / 3)]) continue;
        if (top.epoch != epoch) {
            heap.push(Entry{walkTrial(top.trial), top.trial, epoch});
            continue;
        }
        if (top.length < minStripSize_) break;
        StripList strip;
        strip.indices.reserve(static_cast<size_t>(top.length));
        taken.clear();
        Walk(top.trial / 3, top.trial % 3, taken, &strip);
        strips_.push_back(std::move(strip));
        ++epoch;
    }

}

// A trial's length depends only on whether the triangles it took are still
// free (a used candidate stays used, and winding never changes), so after a
// strip is built only the trials through its triangles are walked again.
void StripBuilder::BuildStripsTracked()
{
    const size_t trialCount = static_cast<size_t>(triangleCount_) * 3;
    std::vector<int32_t> length(trialCount, 0);
    std::vector<uint32_t> version(trialCount, 0);
    std::vector<std::vector<std::pair<int32_t, uint32_t>>> dependents(static_cast<size_t>(triangleCount_));
    struct Entry {
        int32_t length;
        int32_t trial;
        uint32_t version;
        bool operator<(const Entry& other) const
        {
            // Max-heap: longer first, then the lower trial number (earlier
            // triangle, then lower direction).
            if (length != other.length) return length < other.length;
            return trial > other.trial;
        }
    };
    std::priority_queue<Entry> heap;
    std::vector<int32_t> taken;

    auto runTrial = [&](int32_t trial) {
        taken.clear();
        const int n = Walk(trial / 3, trial % 3, taken, nullptr);
        for (int32_t u : taken) used_[static_cast<size_t>(u)] = 0;
        length[static_cast<size_t>(trial)] = n;
        const uint32_t ver = version[static_cast<size_t>(trial)];
        for (int32_t u : taken) dependents[static_cast<size_t>(u)].emplace_back(trial, ver);
        heap.push(Entry{n, trial, ver});
    };

    for (int32_t trial = 0; trial < static_cast<int32_t>(trialCount); ++trial) runTrial(trial);

    std::vector<int32_t> stale;
    while (!heap.empty()) {
        const Entry top = heap.top();
        heap.pop();
        if (top.version != version[static_cast<size_t>(top.trial)]) continue;
        if (used_[static_cast<size_t>(top.trial / 3)]) continue;
        if (top.length < minStripSize_) break;

        StripList strip;
        strip.indices.reserve(static_cast<size_t>(top.length));
        taken.clear();
        Walk(top.trial / 3, top.trial % 3, taken, &strip);
        strips_.push_back(std::move(strip));

        stale.clear();
        for (int32_t u : taken) {
            for (const auto& [trial, ver] : dependents[static_cast<size_t>(u)]) {
                if (ver != version[static_cast<size_t>(trial)]) continue;
                ++version[static_cast<size_t>(trial)];
                stale.push_back(trial);
            }
            dependents[static_cast<size_t>(u)].clear();
        }
        const std::vector<int32_t> toRun = stale;
        for (int32_t trial : toRun) {
            if (!used_[static_cast<size_t>(trial / 3)]) runTrial(trial);
        }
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
