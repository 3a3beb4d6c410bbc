#pragma once
// Line drawing: single lines and the axes of a node, drawn straight in
// immediate mode with whatever state is set (the debug displays' boxes and
// node axes, the outline of a text box). They bypass the caches on purpose:
// they change no state the caches keep, and the debug displays are drawn
// only while a debug switch is on.

namespace varneth {

void DrawLine(const float* p0, const float* p1);
// Three circles of the radius (in the xy, xz and yz planes) in white, then
// the x, y and z axes from the origin in red, green and blue.
void DrawAxes(float radius);

} // namespace varneth
