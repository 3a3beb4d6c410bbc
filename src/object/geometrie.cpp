/*
 * Releases a mesh's GPU resources through its renderer and looks up materials in the table it
 * refers to, checking the index against that table.
 */
#include "object/geometrie.h"

#include "object/material.h"
#include "object/shadow_volume.h"
#include "object/skincluster.h"
#include "render/render_state.h"

namespace varneth {

Geometrie::Geometrie() = default;

Geometrie::~Geometrie()
{
    ReleaseGpuResources();
}

void Geometrie::ReleaseGpuResources()
{
    DeleteDisplayLists();
    shadowEdges.reset();
    // The display lists and shadow edges are cleared even without a renderer; only releasing the
    // two buffers needs one.
    if (!renderer) return;
    renderer->Resources().ReleaseVertexBuffer(&vertexBuffer);
    renderer->Resources().ReleaseIndexBuffer(&indexBuffer);
}

void Geometrie::DeleteDisplayLists()
{
    if (displayListBase < 0) return;
    if (renderer) renderer->DeleteLists(static_cast<uint32_t>(displayListBase), displayListCount);
    // With the base back at -1, a second call does nothing, such as the destructor's after an
    // explicit release.
    displayListBase = -1;
    displayListCount = 0;
}

Material* Geometrie::MaterialAt(int32_t index) const
{
    // A negative index or one at or past the table's size yields null instead of reading outside
    // the table.
    if (!materials || index < 0 || index >= static_cast<int32_t>(materials->size())) return nullptr;
    return (*materials)[static_cast<size_t>(index)].get();
}

int32_t Geometrie::MaterialCount() const
{
    return materials ? static_cast<int32_t>(materials->size()) : 0;
}

} // namespace varneth
