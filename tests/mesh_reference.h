#pragma once
// Slow, literal versions of the mesh algorithms: each step written the
// plain way (linear searches, a trial walk from every free triangle before
// every strip, a full scan for every cache pick). The tests compare the
// engine's fast versions with these on many random meshes, and the mesh
// benchmark times them beside the fast ones. Header-only so that both the
// test and the benchmark can include it.

#include <cstdint>
#include <vector>

namespace varneth::reference {

struct RefStripResult {
    struct Edge {
        uint32_t a, b;
        int32_t triangleA, triangleB;
    };
    std::vector<Edge> edges;
    std::vector<int32_t> triangleEdges;  // 3 per triangle
    std::vector<std::vector<uint32_t>> built;
    std::vector<std::vector<uint32_t>> strips;  // final output order
    std::vector<uint32_t> rest;
};

inline RefStripResult BuildStrips(const uint32_t* input, int triangleCount, int minStripSize, int maxStripSize,
                                  bool reorder, bool merge)
{
    RefStripResult result;
    // used, three vertices, three edge slots, three marks
    struct Tri {
        int32_t used;
        uint32_t v[3];
        int32_t e[3];
        int32_t marks[3];
    };
    std::vector<Tri> tris(static_cast<size_t>(triangleCount));
    auto& edges = result.edges;
    for (int t = 0; t < triangleCount; ++t) {
        Tri& tri = tris[static_cast<size_t>(t)];
        tri.used = 0;
        for (int c = 0; c < 3; ++c) {
            tri.v[c] = input[3 * t + c];
            tri.e[c] = -1;
            tri.marks[c] = 0;
        }
        const uint32_t sa[3] = {tri.v[0], tri.v[1], tri.v[2]};
        const uint32_t sb[3] = {tri.v[1], tri.v[2], tri.v[0]};
        bool matched[3] = {false, false, false};
        auto give = [&](int32_t e) {
            for (int32_t& slot : tri.e) {
                if (slot < 0) {
                    slot = e;
                    return;
                }
            }
        };
        const size_t known = edges.size();
        for (size_t e = 0; e < known; ++e) {
            for (int s = 0; s < 3; ++s) {
                const bool same = (edges[e].a == sa[s] && edges[e].b == sb[s]) ||
                                  (edges[e].a == sb[s] && edges[e].b == sa[s]);
                if (!same) continue;
                edges[e].triangleB = t;
                give(static_cast<int32_t>(e));
                matched[s] = true;
            }
        }
        for (int s = 0; s < 3; ++s) {
            if (matched[s]) continue;
            edges.push_back({sa[s], sb[s], t, -1});
            give(static_cast<int32_t>(edges.size() - 1));
        }
    }
    for (const Tri& tri : tris) result.triangleEdges.insert(result.triangleEdges.end(), tri.e, tri.e + 3);

    auto walk = [&](std::vector<Tri>& table, int t, int d, std::vector<uint32_t>* out) {
        uint32_t s0 = table[static_cast<size_t>(t)].v[d % 3];
        uint32_t s1 = table[static_cast<size_t>(t)].v[(d + 1) % 3];
        uint32_t s2 = table[static_cast<size_t>(t)].v[(d + 2) % 3];
        table[static_cast<size_t>(t)].used = 1;
        if (out) out->insert(out->end(), {s0, s1, s2});
        int n = 3;
        for (;;) {
            const uint32_t x = (n % 2 == 1) ? s2 : s0;
            const uint32_t y = (n % 2 == 1) ? s1 : s2;
            int next = -1, orientation = 0;
            for (int slot = 0; slot < 3 && next < 0; ++slot) {
                const int32_t e = table[static_cast<size_t>(t)].e[slot];
                if (e < 0) continue;
                int cand = -1;
                if (edges[static_cast<size_t>(e)].triangleA >= 0 && edges[static_cast<size_t>(e)].triangleA != t)
                    cand = edges[static_cast<size_t>(e)].triangleA;
                else if (edges[static_cast<size_t>(e)].triangleB >= 0 &&
                         edges[static_cast<size_t>(e)].triangleB != t)
                    cand = edges[static_cast<size_t>(e)].triangleB;
                if (cand < 0 || table[static_cast<size_t>(cand)].used) continue;
                const uint32_t* w = table[static_cast<size_t>(cand)].v;
                for (int o = 0; o < 3; ++o) {
                    if (w[o] == x && w[(o + 1) % 3] == y) {
                        next = cand;
                        orientation = o;
                        break;
                    }
                }
            }
            if (next < 0) return n;
            const uint32_t* w = table[static_cast<size_t>(next)].v;
            s0 = w[orientation];
            s1 = w[(orientation + 1) % 3];
            s2 = w[(orientation + 2) % 3];
            table[static_cast<size_t>(next)].used = 1;
            if (out) out->push_back(s2);
            t = next;
            ++n;
        }
    };

    for (;;) {
        int bestT = -1, bestD = 0, bestLen = 0;
        for (int t = 0; t < triangleCount; ++t) {
            if (tris[static_cast<size_t>(t)].used) continue;
            for (int d = 0; d < 3; ++d) {
                std::vector<Tri> scratch = tris;
                const int len = walk(scratch, t, d, nullptr);
                if (len > bestLen) {
                    bestLen = len;
                    bestT = t;
                    bestD = d;
                }
            }
        }
        if (bestT < 0 || bestLen < minStripSize) break;
        std::vector<uint32_t> strip;
        walk(tris, bestT, bestD, &strip);
        result.built.push_back(strip);
    }
    for (const Tri& tri : tris) {
        if (!tri.used) result.rest.insert(result.rest.end(), tri.v, tri.v + 3);
    }

    std::vector<std::vector<uint32_t>> pieces;
    for (const auto& strip : result.built) {
        const int count = static_cast<int>(strip.size());
        if (maxStripSize - 2 <= 0) {
            pieces.push_back(strip);
            continue;
        }
        const int n = (count - 3) / (maxStripSize - 2) + 1;
        for (int i = 0; i < n; ++i) {
            const int start = (maxStripSize - 2) * i;
            std::vector<uint32_t> piece;
            for (int k = start; k < count && k < start + maxStripSize; ++k) piece.push_back(strip[static_cast<size_t>(k)]);
            if (piece.size() >= 3) pieces.push_back(piece);
        }
    }
    auto distinct = [](const std::vector<uint32_t>& list) {
        std::vector<uint32_t> out;
        for (uint32_t v : list) {
            bool seen = false;
            for (uint32_t o : out) seen = seen || o == v;
            if (!seen) out.push_back(v);
        }
        return out;
    };
    std::vector<int> order;
    if (!reorder) {
        for (size_t i = 0; i < pieces.size(); ++i) order.push_back(static_cast<int>(i));
    } else if (!pieces.empty()) {
        std::vector<bool> placed(pieces.size(), false);
        order.push_back(0);
        placed[0] = true;
        while (order.size() < pieces.size()) {
            const auto last = distinct(pieces[static_cast<size_t>(order.back())]);
            int best = -1, bestShared = -1;
            for (size_t p = 0; p < pieces.size(); ++p) {
                if (placed[p]) continue;
                const auto cand = distinct(pieces[p]);
                int shared = 0;
                for (uint32_t v : last)
                    for (uint32_t w : cand) shared += v == w;
                if (shared > bestShared) {
                    bestShared = shared;
                    best = static_cast<int>(p);
                }
            }
            placed[static_cast<size_t>(best)] = true;
            order.push_back(best);
        }
    }
    if (merge) {
        std::vector<uint32_t> merged;
        for (size_t i = 0; i < order.size(); ++i) {
            const auto& piece = pieces[static_cast<size_t>(order[i])];
            if (i > 0) merged.push_back(piece.front());
            merged.insert(merged.end(), piece.begin(), piece.end());
            if (i + 1 < order.size()) merged.push_back(piece.back());
        }
        result.strips.push_back(merged);
    } else {
        for (int o : order) result.strips.push_back(pieces[static_cast<size_t>(o)]);
    }
    return result;
}

// The cache pick as a plain scan of every remaining triangle each step.
inline std::vector<uint32_t> ReorderForCache(const uint32_t* tris, int triangleCount)
{
    std::vector<uint32_t> out;
    std::vector<uint32_t> fifo;
    std::vector<bool> done(static_cast<size_t>(triangleCount), false);
    for (int step = 0; step < triangleCount; ++step) {
        int best = -1, bestScore = -1;
        for (int t = 0; t < triangleCount; ++t) {
            if (done[static_cast<size_t>(t)]) continue;
            int score = 0;
            for (int c = 0; c < 3; ++c) {
                bool present = false;
                for (uint32_t f : fifo) present = present || f == tris[3 * t + c];
                score += present;
            }
            if (score > bestScore) {
                bestScore = score;
                best = t;
            }
        }
        done[static_cast<size_t>(best)] = true;
        const uint32_t* v = tris + 3 * best;
        out.insert(out.end(), v, v + 3);
        std::vector<uint32_t> kept;
        for (uint32_t f : fifo)
            if (f != v[0] && f != v[1] && f != v[2]) kept.push_back(f);
        while (kept.size() > 13) kept.erase(kept.begin());
        kept.insert(kept.end(), v, v + 3);
        fifo = kept;
    }
    return out;
}

} // namespace varneth::reference
