/*
 * Every function here recomputes a mesh-processing result by exhaustive search. Prepare drives the
 * chain in place on a Geometrie: it fills edge-to-triangle links, per-face tangent frames, shared
 * normal slots, material groups and deduplicated render vertices. It then passes per-triangle
 * material, texture and corner arrays to BuildExecuteList. BuildExecuteList cuts that stream into
 * state-change blocks and rewrites each triangle block through ReorderForCache or BuildStrips.
 * Prepare's steps must keep their order because each reads fields an earlier one wrote, such as
 * normal slots before render vertices.
 */
#pragma once
// Slow, literal versions of the mesh algorithms: each step written the
// plain way (linear searches, a trial walk from every free triangle before
// every strip, a full scan for every cache pick). The tests compare the
// engine's fast versions with these on many random meshes, and the mesh
// benchmark times them beside the fast ones. Header-only so that both the
// test and the benchmark can include it.

#include "object/geometrie.h"
#include "object/material.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace varneth::reference {

// Result of BuildStrips that keeps each intermediate stage (edge table, raw strips, leftovers), so
// each stage can be checked on its own.
struct RefStripResult {
    // An undirected triangle side, stored in the direction of the first triangle that had it.
    // triangleA is that triangle and triangleB the last later triangle found with the same side,
    // or -1 when there is none.
    struct Edge {
        uint32_t a, b;
        int32_t triangleA, triangleB;
    };
    std::vector<Edge> edges;
    // Within a triangle, matched edges fill the slots first and new edges after them, so a slot
    // index does not name a particular side; unused slots stay -1.
    std::vector<int32_t> triangleEdges;  // 3 per triangle
    // Strips from the greedy walk before splitting, each a vertex list two longer than its
    // triangle count.
    std::vector<std::vector<uint32_t>> built;
    std::vector<std::vector<uint32_t>> strips;  // final output order
    // Corners, three per triangle, of the triangles no strip took, in input order.
    std::vector<uint32_t> rest;
};

// Builds the edge table, then each round takes the longest strip available until the best falls
// under minStripSize vertices. It splits the strips into pieces of at most maxStripSize vertices,
// optionally orders them by shared vertices and optionally joins them into one strip. input holds
// triangleCount triangles of three vertex indices each.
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
        // Puts an edge index into the first empty slot; if all three slots are full the index is
        // dropped.
        auto give = [&](int32_t e) {
            for (int32_t& slot : tri.e) {
                if (slot < 0) {
                    slot = e;
                    return;
                }
            }
        };
        // Only edges from earlier triangles are searched, so a triangle's own new edges cannot
        // match its other sides. Every matching earlier edge gets triangleB set and takes a slot.
        const size_t known = edges.size();
        for (size_t e = 0; e < known; ++e) {
            for (int s = 0; s < 3; ++s) {
                const bool same = (edges[e].a == sa[s] && edges[e].b == sb[s]) ||
                                  (edges[e].a == sb[s] && edges[e].b == sa[s]);
                if (!same) continue;
                // Overwrites any earlier triangleB, so when three or more triangles share a side
                // only the first and the last are linked.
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

    // Marks every triangle it takes as used (and lists it in marked when
    // given, so that a trial can restore the table afterwards).
    auto walk = [&](std::vector<Tri>& table, int t, int d, std::vector<uint32_t>* out,
                    std::vector<int>* marked) {
        uint32_t s0 = table[static_cast<size_t>(t)].v[d % 3];
        uint32_t s1 = table[static_cast<size_t>(t)].v[(d + 1) % 3];
        uint32_t s2 = table[static_cast<size_t>(t)].v[(d + 2) % 3];
        table[static_cast<size_t>(t)].used = 1;
        if (marked) marked->push_back(t);
        if (out) out->insert(out->end(), {s0, s1, s2});
        int n = 3;
        for (;;) {
            // Strip winding alternates, so the next triangle must contain, in its own order, (s2,
            // s1) after an odd count and (s0, s2) after an even one. For p0 p1 p2 the second
            // triangle must read (p2, p1, p3); after p0..p3 the third must read (p2, p3, p4).
            const uint32_t x = (n % 2 == 1) ? s2 : s0;
            const uint32_t y = (n % 2 == 1) ? s1 : s2;
            int next = -1, orientation = 0;
            // Only neighbours across this triangle's own edge slots are tried, and the first
            // usable one in slot order wins.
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
            // Rotating the neighbour so the shared pair comes first leaves its new vertex in s2.
            s0 = w[orientation];
            s1 = w[(orientation + 1) % 3];
            s2 = w[(orientation + 2) % 3];
            table[static_cast<size_t>(next)].used = 1;
            if (marked) marked->push_back(next);
            if (out) out->push_back(s2);
            t = next;
            ++n;
        }
    };

    // Every trial walks the whole table and is then undone: the same as a
    // walk on a fresh copy of the table, without copying it each time.
    std::vector<int> marked;
    for (;;) {
        // Ties keep the first triangle and rotation found, because only a strictly longer walk
        // replaces the best.
        int bestT = -1, bestD = 0, bestLen = 0;
        for (int t = 0; t < triangleCount; ++t) {
            if (tris[static_cast<size_t>(t)].used) continue;
            for (int d = 0; d < 3; ++d) {
                marked.clear();
                const int len = walk(tris, t, d, nullptr, &marked);
                for (int m : marked) tris[static_cast<size_t>(m)].used = 0;
                if (len > bestLen) {
                    bestLen = len;
                    bestT = t;
                    bestD = d;
                }
            }
        }
        // bestLen counts vertices, so a minStripSize of 8 needs six triangles. bestT stays -1 only
        // once every triangle is used.
        if (bestT < 0 || bestLen < minStripSize) break;
        std::vector<uint32_t> strip;
        walk(tris, bestT, bestD, &strip, nullptr);
        result.built.push_back(strip);
    }
    for (const Tri& tri : tris) {
        if (!tri.used) result.rest.insert(result.rest.end(), tri.v, tri.v + 3);
    }

    // Pieces overlap by two vertices so that each continues the previous strip. Example: 10
    // vertices with maxStripSize 6 give n = 7/4+1 = 2 pieces, indices 0-5 and 4-9; 11 vertices add
    // a third piece, 8-10.
    std::vector<std::vector<uint32_t>> pieces;
    for (const auto& strip : result.built) {
        const int count = static_cast<int>(strip.size());
        // A maxStripSize of two or less turns splitting off.
        if (maxStripSize - 2 <= 0) {
            pieces.push_back(strip);
            continue;
        }
        const int n = (count - 3) / (maxStripSize - 2) + 1;
        for (int i = 0; i < n; ++i) {
            const int start = (maxStripSize - 2) * i;
            std::vector<uint32_t> piece;
            for (int k = start; k < count && k < start + maxStripSize; ++k) piece.push_back(strip[static_cast<size_t>(k)]);
            // A tail shorter than three vertices holds no triangle and is dropped.
            if (piece.size() >= 3) pieces.push_back(piece);
        }
    }
    // Removes repeated vertices while keeping order, so the shared-vertex count below counts each
    // vertex once.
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
            // Repeating the last vertex of one piece and the first of the next inserts degenerate
            // triangles that link them. Example: pieces [a b c] and [d e f] become a b c c d d e
            // f.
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
    // Each step picks the unfinished triangle with the most corners in the fifo of recent
    // vertices, with ties going to the lowest index. A triangle is therefore picked even when it
    // scores zero.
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
                // Each corner scores on its own, so a vertex repeated within a triangle counts
                // twice.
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
        // The picked vertices move to the back, and the oldest entries are trimmed to 13 before
        // the three are appended, so the fifo never exceeds 16 entries.
        std::vector<uint32_t> kept;
        for (uint32_t f : fifo)
            if (f != v[0] && f != v[1] && f != v[2]) kept.push_back(f);
        while (kept.size() > 13) kept.erase(kept.begin());
        kept.insert(kept.end(), v, v + 3);
        fifo = kept;
    }
    return out;
}

// Execute list as built and optimised, written out the plain way.
inline std::vector<uint32_t> BuildExecuteList(const std::vector<int32_t>& material, const std::vector<int32_t>& tex1,
                                              const std::vector<int32_t>& tex2, const std::vector<uint32_t>& corners,
                                              bool useStrips)
{
    // The first pass writes codes: 2, 3 or 4 followed by a material or texture value, 5 followed
    // by a word count and that many corner words, and 7 at the end. The second pass rewrites each
    // 5 block.
    std::vector<uint32_t> list;
    // Starting from -2 makes the first triangle emit all three state codes, since an absent
    // texture is -1.
    int32_t pm = -2, p1 = -2, p2 = -2;
    // Index of the open block's count word. Zero means no block is open, since a count always
    // follows at least the 5 code.
    size_t open = 0;
    const size_t n = material.size();
    for (size_t t = 0; t < n; ++t) {
        // A block closes only when the state changes, and only the values that changed are written
        // again. Its count is the number of words after the count slot, three per triangle.
        if (material[t] != pm || tex1[t] != p1 || tex2[t] != p2) {
            if (open) list[open] = static_cast<uint32_t>(list.size() - open - 1);
            if (material[t] != pm) list.insert(list.end(), {2u, static_cast<uint32_t>(material[t])});
            if (tex1[t] != p1) list.insert(list.end(), {3u, static_cast<uint32_t>(tex1[t])});
            if (tex2[t] != p2) list.insert(list.end(), {4u, static_cast<uint32_t>(tex2[t])});
            pm = material[t];
            p1 = tex1[t];
            p2 = tex2[t];
            list.push_back(5);
            open = list.size();
            list.push_back(0);
        }
        list.insert(list.end(), corners.begin() + 3 * t, corners.begin() + 3 * t + 3);
    }
    // An empty input yields a list holding only 7.
    if (open) list[open] = static_cast<uint32_t>(list.size() - open - 1);
    list.push_back(7);

    std::vector<uint32_t> out;
    for (size_t i = 0; i < list.size();) {
        const uint32_t code = list[i];
        if (code == 2 || code == 3 || code == 4) {
            out.insert(out.end(), list.begin() + i, list.begin() + i + 2);
            i += 2;
        } else if (code == 5) {
            const uint32_t count = list[i + 1];
            const uint32_t* block = list.data() + i + 2;
            const int triangles = static_cast<int>(count / 3);
            if (!useStrips) {
                out.push_back(5);
                out.push_back(count);
                const std::vector<uint32_t> ordered = ReorderForCache(block, triangles);
                out.insert(out.end(), ordered.begin(), ordered.end());
            } else {
                // Strips of at least 8 and at most 64 vertices, reordered but not merged, each
                // written as a code 6 block.
                const RefStripResult strips = BuildStrips(block, triangles, 8, 64, true, false);
                for (const auto& strip : strips.strips) {
                    if (strip.size() <= 2) continue;
                    out.push_back(6);
                    out.push_back(static_cast<uint32_t>(strip.size()));
                    out.insert(out.end(), strip.begin(), strip.end());
                }
                // Triangles no strip took stay in a plain 5 block. rest is a multiple of three, so
                // more than 2 means non-empty.
                if (strips.rest.size() > 2) {
                    out.push_back(5);
                    out.push_back(static_cast<uint32_t>(strips.rest.size()));
                    out.insert(out.end(), strips.rest.begin(), strips.rest.end());
                }
            }
            // Skips the code, the count and the block itself.
            i += 2 + count;
        } else {
            out.push_back(code);
            ++i;
            // Words after 7 are not copied.
            if (code == 7) break;
        }
    }
    return out;
}

// Mesh preparation: edge triangles, frames, normal slots, material groups and render vertices, each as a plain scan.
inline void Prepare(Geometrie& g, bool useStrips)
{
    // Each step reads results of the steps before it: frames feed the slot sums, slots feed the
    // render-vertex keys, and render vertices feed the execute list.
    const int vertexCount = static_cast<int>(g.positions.size());
    // Edge triangles: the last triangle with each directed side.
    for (Edge& e : g.edges) {
        // Reset first, so an edge that no triangle matches keeps -1. triangleA holds a triangle
        // with side a to b, and triangleB one with side b to a.
        e.triangleA = e.triangleB = -1;
        for (size_t t = 0; t < g.triangles.size(); ++t) {
            const int32_t* c = g.triangles[t].corners;
            for (int k = 0; k < 3; ++k) {
                if (c[k] == e.a && c[(k + 1) % 3] == e.b) e.triangleA = static_cast<int32_t>(t);
                if (c[k] == e.b && c[(k + 1) % 3] == e.a) e.triangleB = static_cast<int32_t>(t);
            }
        }
    }
    // Face frames from the last UV set.
    const int set = std::min(g.uvSetCount, 2) - 1;
    for (Triangle& t : g.triangles) {
        for (int k = 0; k < 3; ++k) t.tangent[k] = t.binormal[k] = 0;
        if (set < 0) continue;
        const auto& uvs = g.uvSets[static_cast<size_t>(set)];
        const int32_t* uc = set == 0 ? t.uv0 : t.uv1;
        const float* pa = g.positions[static_cast<size_t>(t.corners[0])].data();
        const float* pb = g.positions[static_cast<size_t>(t.corners[1])].data();
        const float* pc = g.positions[static_cast<size_t>(t.corners[2])].data();
        const float uA = uvs[static_cast<size_t>(uc[0])][0], vA = uvs[static_cast<size_t>(uc[0])][1];
        const float uB = uvs[static_cast<size_t>(uc[1])][0], vB = uvs[static_cast<size_t>(uc[1])][1];
        const float uC = uvs[static_cast<size_t>(uc[2])][0], vC = uvs[static_cast<size_t>(uc[2])][1];
        auto unit = [](float* v) {
            const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (l > 0)
                for (int k = 0; k < 3; ++k) v[k] /= l;
        };
        // The tangent points where u grows while v stays fixed. P is the point on edge A-C with
        // B's v, so B-P holds v constant and is divided by the u change; if A-C already has
        // constant v, it is used directly. Example: A=(0,0,0) uv(0,0), B=(1,0,0) uv(1,0),
        // C=(0,1,0) uv(0,1) give s = 0, P = A and tangent (1,0,0).
        if (vC != vA) {
            const float s = (vB - vA) / (vC - vA);
            const float uP = uA + s * (uC - uA);
            if (uB != uP)
                for (int k = 0; k < 3; ++k) t.tangent[k] = (pb[k] - (pa[k] + s * (pc[k] - pa[k]))) / (uB - uP);
        } else if (uC != uA) {
            for (int k = 0; k < 3; ++k) t.tangent[k] = (pc[k] - pa[k]) / (uC - uA);
        }
        // The binormal uses the same construction with u and v swapped. In the example uC equals
        // uA, so it is (C-A)/(vC-vA) = (0,1,0).
        if (uC != uA) {
            const float s = (uB - uA) / (uC - uA);
            const float vP = vA + s * (vC - vA);
            if (vB != vP)
                for (int k = 0; k < 3; ++k) t.binormal[k] = (pb[k] - (pa[k] + s * (pc[k] - pa[k]))) / (vB - vP);
        } else if (vC != vA) {
            for (int k = 0; k < 3; ++k) t.binormal[k] = (pc[k] - pa[k]) / (vC - vA);
        }
        // A zero vector stays zero, because a length of 0 skips the division.
        unit(t.tangent);
        unit(t.binormal);
    }
    // Normal slots.
    auto hasTri = [&](const Edge& e, int32_t t) { return e.triangleA == t || e.triangleB == t; };
    auto hasV = [&](const Edge& e, int32_t v) { return e.a == v || e.b == v; };
    // Reports whether triangle goal can be reached from triangle s by crossing edges around vertex
    // v in one direction. The walk fails on a hard edge, an open border, or a return to s.
    auto walk = [&](int32_t v, int32_t s, int32_t goal, int direction) {
        int32_t edge = -1;
        int found = 0;
        int edgesAtV = 0;
        for (size_t e = 0; e < g.edges.size(); ++e) {
            if (!hasV(g.edges[e], v)) continue;
            ++edgesAtV;
            if (edge >= 0 || !hasTri(g.edges[e], s)) continue;
            // Direction 1 starts from the first edge at v touching s, and direction 0 from the
            // second. edgesAtV keeps counting every edge at v.
            if (found++ == (direction == 0 ? 1 : 0)) edge = static_cast<int32_t>(e);
        }
        if (edge < 0) return false;
        int32_t current = s;
        // The step limit ends the walk even if the edge links form a loop that never passes s.
        for (int step = 0; step < 2 * edgesAtV + 2; ++step) {
            const Edge& e = g.edges[static_cast<size_t>(edge)];
            if (e.hard) return false;
            // The triangle across this edge from the current one.
            const int32_t next = e.triangleA != current ? e.triangleA : e.triangleB;
            if (next < 0 || next == s) return false;
            if (next == goal) return true;
            int32_t following = -1;
            // The first other edge at v on the next triangle continues the turn around v.
            for (size_t f = 0; f < g.edges.size(); ++f) {
                if (static_cast<int32_t>(f) == edge || !hasV(g.edges[f], v) || !hasTri(g.edges[f], next)) continue;
                following = static_cast<int32_t>(f);
                break;
            }
            if (following < 0) return false;
            current = next;
            edge = following;
        }
        return false;
    };
    g.slotNormals.clear();
    g.slotTangents.clear();
    g.slotBinormals.clear();
    g.slotVertex.clear();
    // For each vertex, every triangle touching it joins the slot whose first triangle it can reach
    // around the vertex, or else opens a new slot. A smooth fan therefore shares one slot, while
    // hard edges split it.
    for (int32_t v = 0; v < vertexCount; ++v) {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (size_t ti = 0; ti < g.triangles.size(); ++ti) {
            Triangle& t = g.triangles[ti];
            if (t.corners[0] != v && t.corners[1] != v && t.corners[2] != v) continue;
            int32_t slot = -1;
            for (const auto& [other, otherSlot] : pairs) {
                // Only the first triangle of each slot is tested, in both directions.
                if (walk(v, static_cast<int32_t>(ti), other, 0) || walk(v, static_cast<int32_t>(ti), other, 1)) {
                    slot = otherSlot;
                    break;
                }
            }
            if (slot < 0) {
                slot = static_cast<int32_t>(g.slotNormals.size());
                g.slotNormals.push_back({0, 0, 0});
                g.slotTangents.push_back({0, 0, 0});
                g.slotBinormals.push_back({0, 0, 0});
                g.slotVertex.push_back(v);
                pairs.emplace_back(static_cast<int32_t>(ti), slot);
            }
            for (int k = 0; k < 3; ++k) {
                // Face normals, tangents and binormals are summed without weights and normalised
                // below.
                g.slotNormals[static_cast<size_t>(slot)][static_cast<size_t>(k)] += t.normal[k];
                g.slotTangents[static_cast<size_t>(slot)][static_cast<size_t>(k)] += t.tangent[k];
                g.slotBinormals[static_cast<size_t>(slot)][static_cast<size_t>(k)] += t.binormal[k];
            }
            // Every corner equal to v gets the slot, including both corners of a triangle that
            // names v twice.
            for (int c = 0; c < 3; ++c)
                if (t.corners[c] == v) t.slots[c] = slot;
        }
    }
    for (auto* list : {&g.slotNormals, &g.slotTangents, &g.slotBinormals}) {
        for (auto& n : *list) {
            const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (l > 0)
                for (float& x : n) x /= l;
        }
    }
    g.normalSlotCount = static_cast<int32_t>(g.slotNormals.size());
    // Grouping by material (swap rule).
    for (size_t i = 0; i < g.triangles.size();) {
        size_t next = i + 1;
        for (size_t j = i + 1; j < g.triangles.size(); ++j) {
            if (g.triangles[j].material == g.triangles[i].material) std::swap(g.triangles[next++], g.triangles[j]);
        }
        i = next;
    }
    // Render vertices: linear search, the last match wins.
    g.renderPositions.clear();
    g.renderNormals.clear();
    g.renderUV0.clear();
    g.renderUV1.clear();
    g.renderSourcePosition.clear();
    g.renderSourceSlot.clear();
    std::vector<std::array<int32_t, 4>> keys;
    // The key is (position, slot, uv0 index, uv1 index). A key is added only when no equal key
    // exists, so keys stay distinct and at most one matches.
    for (Triangle& t : g.triangles) {
        for (int c = 0; c < 3; ++c) {
            const std::array<int32_t, 4> key{t.corners[c], t.slots[c], t.uv0[c], t.uv1[c]};
            int32_t match = -1;
            for (size_t r = 0; r < keys.size(); ++r)
                if (keys[r] == key) match = static_cast<int32_t>(r);
            if (match < 0) {
                match = static_cast<int32_t>(keys.size());
                keys.push_back(key);
                g.renderPositions.push_back(g.positions[static_cast<size_t>(key[0])]);
                g.renderNormals.push_back(g.slotNormals[static_cast<size_t>(key[1])]);
                // UV values are stored only for sets the mesh has, but both UV indices always take
                // part in the key.
                if (g.uvSetCount >= 1) g.renderUV0.push_back(g.uvSets[0][static_cast<size_t>(key[2])]);
                if (g.uvSetCount >= 2) g.renderUV1.push_back(g.uvSets[1][static_cast<size_t>(key[3])]);
                g.renderSourcePosition.push_back(key[0]);
                g.renderSourceSlot.push_back(key[1]);
            }
            t.renderVertices[c] = match;
        }
    }
    g.renderVertexCount = static_cast<int32_t>(keys.size());
    // Execute list.
    std::vector<int32_t> material, tex1, tex2;
    std::vector<uint32_t> corners;
    g.hasTexture4 = 0;
    for (const Triangle& t : g.triangles) {
        const Material* m = g.MaterialAt(t.material);
        // Takes the first two textures from slots 0-2 that are not -1, then slot 3 if there is
        // room. Slot 3 sets hasTexture4 even when it is not taken. Example: textures 5,-1,7,9 give
        // tex1 5, tex2 7 and hasTexture4 1; textures -1,-1,-1,9 give 9 and -1.
        int32_t found[2] = {-1, -1};
        int n = 0;
        for (int s = 0; s < 3; ++s)
            if (m->textures[s] != -1 && n < 2) found[n++] = m->textures[s];
        if (m->textures[3] != -1) {
            g.hasTexture4 = 1;
            if (n < 2) found[n++] = m->textures[3];
        }
        material.push_back(t.material);
        tex1.push_back(found[0]);
        tex2.push_back(found[1]);
        for (int c = 0; c < 3; ++c) corners.push_back(static_cast<uint32_t>(t.renderVertices[c]));
    }
    // Textures here depend only on the material, and triangles are grouped by material, so each
    // material group becomes one 5 block of render-vertex corners.
    g.executeList = BuildExecuteList(material, tex1, tex2, corners, useStrips);
    g.executeListLength = static_cast<int32_t>(g.executeList.size());
}

} // namespace varneth::reference
