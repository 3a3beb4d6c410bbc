#pragma once
// The effects' side of the object drawing: registers the particle and flare
// seams (advance and draw every particle system of an object, hand its
// lights to its flare system). The scene manager registers them once; the
// object drawing works without them (no particles, no flares).

namespace varneth {

void RegisterEffectSeams();

} // namespace varneth
