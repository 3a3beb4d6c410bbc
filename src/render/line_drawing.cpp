/*
 * Immediate-mode helpers: each draws with the current state inside its own Begin/End, and only
 * DrawAxes sets colours.
 */
#include "render/line_drawing.h"

#include "platform/gl_api.h"

#include <cmath>

namespace varneth {

void DrawLine(const float* p0, const float* p1)
{
    qgl.Begin(GL_LINES);
    qgl.Vertex3fv(p0);
    qgl.Vertex3fv(p1);
    qgl.End();
}

void DrawAxes(float radius)
{
    qgl.Color3f(1.0f, 1.0f, 1.0f);
    // One angle runs on through the three circles (xy, xz, yz planes).
    float angle = -3.14159265f;
    for (int plane = 0; plane < 3; ++plane) {
        qgl.Begin(GL_LINE_STRIP);
        for (int i = 0; i < 32; ++i) {
            float c = std::cos(angle) * radius, s = std::sin(angle) * radius;
            if (plane == 0) qgl.Vertex3f(c, s, 0.0f);
            else if (plane == 1) qgl.Vertex3f(c, 0.0f, s);
            else qgl.Vertex3f(0.0f, c, s);
            // 31 steps of 0.2026834 span about 6.2832 (2 pi), so the 32nd vertex closes each
            // circle near its start; the extra step starts the next circle one step further round.
            angle += 0.2026834f;
        }
        qgl.End();
    }
    qgl.Begin(GL_LINES);
    qgl.Color3f(1.0f, 0.0f, 0.0f);
    qgl.Vertex3f(0.0f, 0.0f, 0.0f);
    qgl.Vertex3f(radius, 0.0f, 0.0f);
    qgl.Color3f(0.0f, 1.0f, 0.0f);
    qgl.Vertex3f(0.0f, 0.0f, 0.0f);
    qgl.Vertex3f(0.0f, radius, 0.0f);
    qgl.Color3f(0.0f, 0.0f, 1.0f);
    qgl.Vertex3f(0.0f, 0.0f, 0.0f);
    qgl.Vertex3f(0.0f, 0.0f, radius);
    qgl.End();
}

} // namespace varneth
