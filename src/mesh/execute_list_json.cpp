/*
 * Turns a prepared geometry into JSON for inspection. WriteExecuteListJson walks the words once
 * and writes one object per recognised command, stopping at End or at a command whose operands run
 * past the end. WriteMeshPreparationJson first tallies the draw blocks through
 * ExecuteList::ForEachDrawBlock, then writes the counts stored on the geometry, the raw words and,
 * last, the decoded command array. The caller must already have a JSON object open, because every
 * value is written as a key inside it.
 */
#include "mesh/execute_list_json.h"

#include "mesh/execute_list.h"
#include "object/geometrie.h"
#include "resources/json_writer.h"

namespace varneth {

void WriteExecuteListJson(JsonWriter& json, const uint32_t* words, int length, bool withIndices)
{
    json.BeginArray();
    for (int i = 0; i < length;) {
        const uint32_t code = words[i];
        if (code == kExecSetMaterial || code == kExecSetTexture1 || code == kExecSetTexture2) {
            // A state command whose operand would lie past the end closes the array without
            // writing an object for it.
            if (i + 1 >= length) break;
            json.BeginObject();
            json.Key("op");
            json.String(code == kExecSetMaterial ? "SetMaterial" : code == kExecSetTexture1 ? "SetTexture1" : "SetTexture2");
            json.Key("value");
            // The operand is cast to signed so that the unbind value -1 prints as -1 and not as
            // 4294967295.
            json.Int(static_cast<int32_t>(words[i + 1]));
            json.EndObject();
            i += 2;
        } else if (code == kExecDrawList || code == kExecDrawStrip) {
            // The count must fit in the words left after the code and the count. For example, with
            // length 10 and i 4, at most 4 indices remain. The comparison is unsigned, so an
            // oversized count stops decoding instead of going negative.
            if (i + 1 >= length || words[i + 1] > static_cast<uint32_t>(length - i - 2)) break;
            const auto count = static_cast<int>(words[i + 1]);
            json.BeginObject();
            json.Key("op");
            json.String(code == kExecDrawList ? "DrawTrianglelist" : "DrawStrip");
            json.Key("count");
            json.Int(count);
            if (withIndices) {
                json.Key("indices");
                json.BeginArray();
                for (int k = 0; k < count; ++k) json.Int(words[i + 2 + k]);
                json.EndArray();
            }
            json.EndObject();
            i += 2 + count;
        } else if (code == kExecEnd) {
            json.BeginObject();
            json.Key("op");
            json.String("End");
            json.EndObject();
            // Words after End are never decoded, even if more follow.
            break;
        } else {
            // Unknown codes advance one word at a time and write nothing, matching how the replay
            // skips them.
            ++i;
        }
    }
    json.EndArray();
}

void WriteMeshPreparationJson(JsonWriter& json, const Geometrie& g, bool withIndices)
{
    int lists = 0, strips = 0, listIndices = 0, stripIndices = 0;
    // ForEachDrawBlock passes only codes 5 and 6, so the else branch counts strips.
    ExecuteList::ForEachDrawBlock(g.executeList, [&](ExecuteCommand code, const uint32_t*, int count) {
        if (code == kExecDrawList) {
            ++lists;
            listIndices += count;
        } else {
            ++strips;
            stripIndices += count;
        }
    });
    // A single int64_t value type lets counts and 0/1 flags go through the same Int call.
    const struct {
        const char* key;
        int64_t value;
    } fields[] = {
        {"layerCount", g.layerCount},
        {"normalSlotCount", g.normalSlotCount},
        {"renderVertexCount", g.renderVertexCount},
        {"executeListLength", g.executeListLength},
        {"triangleLists", lists},
        {"triangleListIndices", listIndices},
        {"strips", strips},
        {"stripIndices", stripIndices},
        {"hasOpaque", g.hasOpaque},
        {"hasBlended", g.hasBlended},
        {"hasSpecularMaterial", g.hasSpecularMaterial},
        {"hasTexture4", g.hasTexture4},
        {"vertexBuffer", g.vertexBuffer.slot},
        {"shadowEdges", g.shadowEdges ? 1 : 0},
    };
    for (const auto& field : fields) {
        json.Key(field.key);
        json.Int(field.value);
    }
    // The words as they stand, then the same list decoded command by command.
    json.Key("executeList");
    const uint32_t* words = g.executeList.data();
    const int length = static_cast<int>(g.executeList.size());
    json.BeginArray();
    // Each raw word is widened to int64_t so that values above the int32 range print as unsigned.
    for (int i = 0; i < length; ++i) json.Int(static_cast<int64_t>(words[i]));
    json.EndArray();
    json.Key("executeCommands");
    WriteExecuteListJson(json, words, length, withIndices);
}

} // namespace varneth
