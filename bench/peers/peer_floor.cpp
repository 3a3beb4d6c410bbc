// The floor: the peer scene (peer_scene.h) drawn the plainest fast way the
// fixed-function pipeline allows, as the lower bound for the player. SDL2
// off-screen context, one static vertex buffer object (positions, normals,
// texture coordinates interleaved) and one 16-bit element buffer per copy,
// one draw per copy, two GL point lights, one mipmapped texture, no shadows.
// Prints the frame times (frame start to frame start, swap included).
//
//   SDL_VIDEODRIVER=offscreen peer_floor [--grid N] [--copies N] [--frames N] [--orbit S]
#include "peer_scene.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

namespace {

// These are null until main loads them right after the context is made, so every buffer call must
// come after that point.
PFNGLGENBUFFERSPROC GenBuffers;
PFNGLBINDBUFFERPROC BindBuffer;
PFNGLBUFFERDATAPROC BufferData;

// The vertex is 32 bytes: position at byte offset 0, normal at 12 and uv at 24. All fields are
// floats, so there is no padding, and the offsets in the draw loop rely on this order.
struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// Takes central differences two units apart. The surface y = h(x, z) has normal (-dh/dx, 1,
// -dh/dz), and doubled that is (-dx, 2, -dz) here; flat ground gives (0, 1, 0). Height is
// analytic, so samples past the grid edge are still valid.
void Normal(float x, float z, float out[3])
{
    const float dx = peers::Height(x + 1.0f, z) - peers::Height(x - 1.0f, z);
    const float dz = peers::Height(x, z + 1.0f) - peers::Height(x, z - 1.0f);
    float n[3] = {-dx, 2.0f, -dz};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int k = 0; k < 3; ++k) out[k] = n[k] / length;
}

// Builds a gluLookAt-style view: rows s, u and -f, stored column-major as glLoadMatrixf expects,
// then a translation by -eye. It replaces the current matrix, so GL_MODELVIEW must be current. The
// view direction must not be vertical, or s has zero length.
void LookAt(const float eye[3], const float target[3])
{
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& c : f) c /= fl;
    const float up[3] = {0, 1, 0};
    float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (float& c : s) c /= sl;
    const float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    const float m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

} // namespace

int main(int argc, char** argv)
{
    peers::TuneHeapLikeThePlayer();
    peers::SceneParams p;
    // Options are read from argv[1] on, and ParseSceneArgs guarantees grid >= 2, copies >= 1 and
    // frames >= 1.
    if (!peers::ParseSceneArgs(argc, argv, 1, &p)) return 2;
    // The last argument 0 keeps a driver the caller has already set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("floor", 0, 0, p.width, p.height, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        fprintf(stderr, "peer_floor: no GL context: %s\n", SDL_GetError());
        return 1;
    }
    // Interval 0 keeps swaps from waiting for vertical sync, so frame times measure drawing.
    SDL_GL_SetSwapInterval(0);
    GenBuffers = reinterpret_cast<PFNGLGENBUFFERSPROC>(SDL_GL_GetProcAddress("glGenBuffers"));
    BindBuffer = reinterpret_cast<PFNGLBINDBUFFERPROC>(SDL_GL_GetProcAddress("glBindBuffer"));
    BufferData = reinterpret_cast<PFNGLBUFFERDATAPROC>(SDL_GL_GetProcAddress("glBufferData"));

    // One field's vertices and indices; every copy gets buffers of its own.
    std::vector<Vertex> vertices;
    for (int z = 0; z < p.grid; ++z) {
        for (int x = 0; x < p.grid; ++x) {
            Vertex v;
            const float fx = static_cast<float>(x), fz = static_cast<float>(z);
            v.position[0] = fx;
            v.position[1] = peers::Height(fx, fz);
            v.position[2] = fz;
            Normal(fx, fz, v.normal);
            // Texture coordinates run 0..1 across the field; grid >= 2 keeps the divisor nonzero.
            v.uv[0] = fx / static_cast<float>(p.grid - 1);
            v.uv[1] = fz / static_cast<float>(p.grid - 1);
            vertices.push_back(v);
        }
    }
    std::vector<uint16_t> indices;
    for (int z = 0; z + 1 < p.grid; ++z) {
        for (int x = 0; x + 1 < p.grid; ++x) {
            // Indices are 16-bit, so they stay exact only while grid * grid <= 65536 (grid up to
            // 256); the default 103 gives 10609 vertices. Here a is the cell's corner, b is the
            // next x, d is the next z and c is the diagonal.
            const uint16_t a = static_cast<uint16_t>(z * p.grid + x), b = static_cast<uint16_t>(a + 1);
            const uint16_t d = static_cast<uint16_t>(a + p.grid), c = static_cast<uint16_t>(d + 1);
            const uint16_t quad[6] = {a, d, c, a, c, b};  // counter-clockwise seen from above
            indices.insert(indices.end(), quad, quad + 6);
        }
    }
    // For copy c, entry 2c is its vertex buffer and 2c + 1 is its element buffer.
    std::vector<GLuint> buffers(static_cast<size_t>(p.copies) * 2);
    GenBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
    for (int c = 0; c < p.copies; ++c) {
        BindBuffer(GL_ARRAY_BUFFER, buffers[2 * c]);
        BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                   GL_STATIC_DRAW);
        BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2 * c + 1]);
        // The factor 2 is sizeof(uint16_t).
        BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(),
                   GL_STATIC_DRAW);
    }

    std::vector<uint8_t> pixels(static_cast<size_t>(p.textureSize) * p.textureSize * 3);
    for (int y = 0; y < p.textureSize; ++y)
        for (int x = 0; x < p.textureSize; ++x) peers::TexturePixel(x, y, &pixels[(static_cast<size_t>(y) * p.textureSize + x) * 3]);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The flag is set before glTexImage2D so that the upload builds the mip chain the trilinear
    // min filter samples.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, p.textureSize, p.textureSize, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glEnable(GL_TEXTURE_2D);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_NORMALIZE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    const float black[4] = {0, 0, 0, 1};
    // Black global ambient, with no ambient or specular material set, leaves only the two lights'
    // diffuse term.
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    for (int l = 0; l < 2; ++l) {
        const float colour[4] = {peers::kLightColour[l][0], peers::kLightColour[l][1], peers::kLightColour[l][2], 1};
        glLightfv(GL_LIGHT0 + l, GL_DIFFUSE, colour);
        glEnable(GL_LIGHT0 + l);
    }
    const float white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glViewport(0, 0, p.width, p.height);
    glMatrixMode(GL_PROJECTION);
    // With near 1 and a 60 degree field of view, top = tan 30 degrees ≈ 0.577; at 800 x 600, right
    // ≈ 0.770.
    const float top = peers::kNearPlane * std::tan(peers::kFieldOfView * 0.5f * peers::kPi / 180.0f);
    const float right = top * static_cast<float>(p.width) / static_cast<float>(p.height);
    glFrustum(-right, right, -top, top, peers::kNearPlane, peers::FarPlane(p));
    glMatrixMode(GL_MODELVIEW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    peers::FrameTimer timer;
    for (int frame = 0; frame < p.frames; ++frame) {
        // Seconds from the timer's creation to this frame's start drive the orbit.
        const float seconds = timer.Seconds();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        float eye[3], target[3];
        peers::CameraAt(p, seconds, eye, target);
        LookAt(eye, target);
        // GL_POSITION is transformed by the current modelview, so setting it after LookAt fixes
        // the lights in world space. at[3] = 1 makes them point lights; LightPosition fills only
        // the first three values.
        for (int l = 0; l < 2; ++l) {
            float at[4] = {0, 0, 0, 1};
            peers::LightPosition(p, l, at);
            glLightfv(GL_LIGHT0 + l, GL_POSITION, at);
        }
        for (int c = 0; c < p.copies; ++c) {
            float x = 0.0f, z = 0.0f;
            peers::CopyOrigin(p, c, &x, &z);
            // The push and pop keep the view matrix unchanged for the next copy.
            glPushMatrix();
            glTranslatef(x, 0.0f, z);
            BindBuffer(GL_ARRAY_BUFFER, buffers[2 * c]);
            BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2 * c + 1]);
            // With a buffer bound, these pointers are byte offsets into it, matching the Vertex
            // layout.
            glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(0));
            glNormalPointer(GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(12));
            glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(24));
            // A null index pointer is offset 0 into the bound element buffer.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_SHORT, nullptr);
            glPopMatrix();
        }
        // As the player does: an off-screen swap waits for nothing.
        glFinish();
        SDL_GL_SwapWindow(window);
        SDL_Event event;
        // Events are drained so the window system's queue does not grow.
        while (SDL_PollEvent(&event)) {
        }
        // The frame's time runs from its start to this point, including the swap.
        timer.FrameEnds();
    }
    // The first 10 frames are left out of the figures.
    timer.Print(10);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
