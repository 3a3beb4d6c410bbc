#include "object/geometrie.h"

#include "object/skincluster.h"

namespace varneth {

Geometrie::Geometrie() = default;

Geometrie::~Geometrie()
{
    if (shadowEdges && releaseShadowEdges) releaseShadowEdges(shadowEdges);
    shadowEdges = nullptr;
}

} // namespace varneth
