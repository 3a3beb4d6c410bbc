/*
 * Replays a geometry's command words for one pass and compiles them into GL display lists.
 * ReplayExecuteList walks the words in order. Each SetMaterial looks the material up in the
 * tables, and ChoosePass sets depth writes, blending and the pass that the following draw blocks
 * belong to. A draw block is drawn only while that pass equals the requested one. It is drawn
 * through the first available path: compiled display lists, index-buffer runs, or immediate
 * drawing from the words. A block counter advances on every draw block, so block numbers line up
 * with CompileDisplayLists and with the geometry's index runs, which both number the draw blocks
 * in the same order.
 */
#include "mesh/execute_replay.h"

#include "mesh/execute_list.h"
#include "object/geometrie.h"
#include "object/material.h"
#include "object/texture_record.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/frame_stats.h"

namespace varneth {

// The checks run in order, and the first match wins. Additive, or force, gives no depth writes,
// and force moves even an additive material into pass 0. Multiply always goes to pass 1. Only a
// fully visible, non-transparent material that is not AlphaBlend keeps depth writes in pass 0, as
// AlphaTest or else Opaque. For example, an opaque material at node visibility 0.5 falls through
// to AlphaBlend in pass 1.
PassChoice ChoosePass(const Material& material, float nodeVisibility, bool force)
{
    const bool nodeTranslucent = nodeVisibility < 1.0f;
    const bool materialTranslucent = material.transparency > 0.0f;
    if (material.blendMode == ModeCode(BlendMode::Additive) || force) {
        return {static_cast<int32_t>(SwitchMode::Off), static_cast<int32_t>(BlendMode::Additive), force ? 0 : 1};
    }
    if (material.blendMode == ModeCode(BlendMode::Multiply)) {
        return {static_cast<int32_t>(SwitchMode::Off), static_cast<int32_t>(BlendMode::Multiply), 1};
    }
    if (!nodeTranslucent && !materialTranslucent && material.blendMode != ModeCode(BlendMode::AlphaBlend)) {
        const int32_t blend = material.blendMode == ModeCode(BlendMode::AlphaTest) ? ModeCode(BlendMode::AlphaTest)
                                                                                  : ModeCode(BlendMode::Opaque);
        return {static_cast<int32_t>(SwitchMode::On), blend, 0};
    }
    return {static_cast<int32_t>(SwitchMode::Off), static_cast<int32_t>(BlendMode::AlphaBlend), 1};
}

namespace {

// Binds the table's texture on the unit. Any failed lookup unbinds the unit instead: a negative
// index such as -1, no table, an index past the table, a null record, or a record without a
// texture.
void BindTexture(RenderState* renderer, const ReplayTables& tables, int unit, int32_t index)
{
    if (index >= 0 && tables.textures && index < static_cast<int32_t>(tables.textures->size())) {
        const TextureRecord* record = (*tables.textures)[static_cast<size_t>(index)].get();
        if (record && record->texture) {
            record->texture->Bind(unit);
            return;
        }
    }
    renderer->SetTexture(unit, nullptr, nullptr);
}

} // namespace

void ReplayExecuteList(Geometrie& g, const ReplayTables& tables, FrameStats* stats, int pass, bool force)
{
    RenderState* renderer = g.renderer;
    if (!renderer) return;
    const uint32_t* words = g.executeList.data();
    const int length = static_cast<int>(g.executeList.size());
    // displayListBase stays negative until CompileDisplayLists has finished compiling every block.
    const bool useLists = g.displayListBase >= 0;
    int currentPass = -1;  // no material yet: nothing is drawn
    int block = 0;
    const int runCount = static_cast<int>(g.indexRuns.size());
    int i = 0;
    while (i < length) {
        const uint32_t code = words[i];
        if (code == kExecEnd) break;
        if (code == kExecSetMaterial || code == kExecSetTexture1 || code == kExecSetTexture2) {
            // A state command cut short by the end of the words stops the replay.
            if (i + 1 >= length) break;
            const auto operand = static_cast<int32_t>(words[i + 1]);
            if (code == kExecSetMaterial) {
                const Material* m = nullptr;
                if (tables.materials && operand >= 0 && operand < static_cast<int32_t>(tables.materials->size())) {
                    m = (*tables.materials)[static_cast<size_t>(operand)].get();
                }
                if (m) {
                    const PassChoice choice = ChoosePass(*m, g.currentVisibility, force);
                    currentPass = choice.pass;
                    renderer->SetDepthWrite(static_cast<SwitchMode>(choice.depthWrite));
                    renderer->SetBlend(static_cast<BlendMode>(choice.blend));
                    renderer->SetMaterial(&m->params, g.currentVisibility);
                    // Lighting is turned off when the geometry has vertex colours or the material
                    // uses its fourth texture slot.
                    const bool unlit = g.hasVertexColours || m->textures[3] != -1;
                    renderer->SetLighting(unlit ? SwitchMode::Off : SwitchMode::On);
                } else {
                    currentPass = -1;  // a material outside the table draws nothing
                }
                // The statistics count every SetMaterial command, including those whose material
                // is missing, not just the materials actually drawn.
                if (stats) ++stats->materials[0];
            } else {
                BindTexture(renderer, tables, code == kExecSetTexture1 ? 0 : 1, operand);
                if (stats) ++stats->textures[0];
            }
            i += 2;
            continue;
        }
        if (code == kExecDrawList || code == kExecDrawStrip) {
            if (i + 1 >= length) break;
            const uint32_t count = words[i + 1];
            // The same bound as in the JSON writer applies: the indices must fit in the remaining
            // words, otherwise the replay stops.
            if (count > static_cast<uint32_t>(length - i - 2)) break;
            // Blocks of other passes are skipped but still counted, because the block numbers
            // index display lists and runs built over all passes.
            if (currentPass == pass) {
                // A block number beyond the compiled lists falls through to the index buffer or to
                // immediate drawing.
                if (useLists && block < g.displayListCount) {
                    renderer->CallList(static_cast<uint32_t>(g.displayListBase + block));
                } else if (g.indexBuffer.Valid()) {
                    // A run of blocks is one list, drawn at its first block.
                    const Geometrie::IndexRange* run =
                        block < runCount ? &g.indexRuns[static_cast<size_t>(block)] : nullptr;
                    // Only the first block of a run has a nonzero count, so the later blocks of
                    // that run draw nothing here. A run contains no state command between its
                    // blocks, so all of them share the pass that was checked at its first block.
                    if (run && run->count > 0)
                        renderer->Resources().DrawIndexBuffer(g.indexBuffer, run->first, run->count, false);
                } else if (code == kExecDrawList) {
                    // Immediate drawing takes the indices straight from the command words.
                    renderer->DrawTriangles(words + i + 2, static_cast<int32_t>(count));
                } else {
                    renderer->DrawStrip(words + i + 2, static_cast<int32_t>(count));
                }
            }
            // The counter advances for every draw block, whatever its pass and whichever path drew
            // it.
            ++block;
            i += 2 + static_cast<int>(count);
            continue;
        }
        ++i;  // codes that never occur are skipped
    }
}

// Needs a renderer, no existing lists and a valid vertex buffer. An empty list, a failed GenLists
// or a vertex buffer that cannot be selected leaves displayListBase negative, so replay keeps
// using the other paths.
void CompileDisplayLists(Geometrie& g)
{
    RenderState* renderer = g.renderer;
    if (!renderer || g.displayListBase >= 0 || !g.vertexBuffer.Valid()) return;
    const int blocks = ExecuteList::CountDrawBlocks(g.executeList.data(), static_cast<int>(g.executeList.size()));
    if (blocks == 0) return;
    // The names base through base + blocks - 1 are reserved here; block k is compiled into base +
    // k.
    const uint32_t base = renderer->GenLists(blocks);
    if (base == 0) return;  // GL could not make the lists: keep drawing directly
    if (!renderer->Resources().SelectVertexBuffer(g.vertexBuffer)) {
        // The reserved names are freed so that a failed selection leaves no half-made lists
        // behind.
        renderer->DeleteLists(base, blocks);
        return;
    }
    uint32_t block = 0;
    // Blocks are compiled in the same order in which ReplayExecuteList counts them.
    ExecuteList::ForEachDrawBlock(g.executeList, [&](ExecuteCommand code, const uint32_t* indices, int count) {
        renderer->NewList(base + block++);
        if (code == kExecDrawList) {
            renderer->DrawTriangles(indices, count);
        } else {
            renderer->DrawStrip(indices, count);
        }
        renderer->EndList();
    });
    // The base is published only after every block has been compiled.
    g.displayListBase = static_cast<int32_t>(base);
    g.displayListCount = blocks;
}

} // namespace varneth
