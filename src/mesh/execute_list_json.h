#pragma once
// JSON of a prepared mesh for the developer tools: the counts that mesh
// preparation fills, the ExecuteList's words as unsigned integers and the same
// list command by command (draw blocks with their index counts, and their
// indices when asked for).

#include <cstdint>

namespace varneth {

class JsonWriter;
struct Geometrie;

// Writes the keys into the JSON object the caller has open.
void WriteMeshPreparationJson(JsonWriter& json, const Geometrie& geometry, bool withIndices);
// Writes one JSON array with one object per command.
void WriteExecuteListJson(JsonWriter& json, const uint32_t* words, int length, bool withIndices);

} // namespace varneth
