#include "object/geometrie.h"

#include "object/material.h"
#include "object/skincluster.h"

namespace varneth {

Geometrie::Geometrie() = default;

Geometrie::~Geometrie()
{
    if (shadowEdges && releaseShadowEdges) releaseShadowEdges(shadowEdges);
    shadowEdges = nullptr;
}

Material* Geometrie::MaterialAt(int32_t index) const
{
    if (!materials || index < 0 || index >= static_cast<int32_t>(materials->size())) return nullptr;
    return (*materials)[static_cast<size_t>(index)].get();
}

int32_t Geometrie::MaterialCount() const
{
    return materials ? static_cast<int32_t>(materials->size()) : 0;
}

} // namespace varneth
