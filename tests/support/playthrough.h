#pragma once
// The production in a folder played through by a child process the way the
// player plays it (its archive first, then loose files; engine.ini; the
// scene scripts), on an off-screen context of a chosen size, in fixed steps
// of demo time, for one or more passes. Between passes the demo is started
// again as Backspace does it. The child records its resident memory after
// every pass. A crash, a hang or a failed start ends it like any child
// (see child_process.h).

#include "support/child_process.h"

#include <string>
#include <vector>

namespace varneth::test {

struct PlaythroughOptions {
    int width = 96;
    int height = 96;
    float stepMs = 500.0f;     // demo time per frame
    float passMs = 70000.0f;   // demo time of one pass: past the last scene switch
    int passes = 1;
};

struct PlaythroughResult {
    ChildResult child;
    std::vector<long> residentKb;  // after each pass that finished
};

PlaythroughResult PlayThrough(const ChildOptions& child, const PlaythroughOptions& options, int hangSeconds);

} // namespace varneth::test
