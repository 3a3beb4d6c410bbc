#pragma once
// An object file of one square of white material (dark without lights),
// 2 x half units across, at depth units in front of the spectator camera
// (behind it when negative), on a node of its own, with both windings so
// that it shows from either side: the smallest scene whose picture is known.

#include <cstdint>
#include <vector>

namespace varneth::test {

std::vector<uint8_t> SquareObjectFile(float half = 1.0f, float depth = 5.0f);

} // namespace varneth::test
