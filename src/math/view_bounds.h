#pragma once
// ViewBounds: the extent of the view as culling tests see it, at unit depth
// in eye space (x and y limits) plus the near and far planes. The renderer
// computes it from the projection; boxes, shadow volumes and terrain patches
// are tested against it.

namespace varneth {

struct ViewBounds {
    float xMin = 0.0f;
    float xMax = 0.0f;
    float yMin = 0.0f;
    float yMax = 0.0f;
    float near = 0.0f;
    float far = 0.0f;
};

} // namespace varneth
