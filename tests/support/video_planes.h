#pragma once
// The pictures of a video file as decoded, in order, each its Y, U and V
// planes (4:2:0) packed row by row: for comparing exports frame by frame.
// Empty when the file cannot be read.

#include <cstdint>
#include <string>
#include <vector>

namespace varneth::test {

std::vector<std::vector<uint8_t>> DecodeVideoPlanes(const std::string& path);

} // namespace varneth::test
