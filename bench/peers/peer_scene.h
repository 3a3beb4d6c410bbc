#pragma once
// The peer scene shared by the three programs that draw it (Varneth's
// player from a written production, the plain SDL2 + OpenGL floor program
// and the Irrlicht program): copies of one lit, textured height field in a
// square-ish layout, two point lights (the first may cast stencil shadows)
// and a camera orbiting the layout. Y is up; one grid cell is one unit.
// Header-only and free of engine types so every program includes it as is.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <vector>

namespace peers {

struct SceneParams {
    int grid = 103;            // vertices along each side of a height field
    int copies = 20;
    bool shadows = true;       // the first light casts stencil shadows
    int width = 800;
    int height = 600;
    int frames = 300;          // frames to draw (the first few are left out of the figures)
    float orbitSeconds = 20.0f;
    int textureSize = 256;
    // With a picture file: the camera stands still at stillSeconds and the
    // last frame is written there (binary PPM), so that two runs can be
    // compared picture for picture.
    const char* picture = nullptr;
    float stillSeconds = 1.0f;
};

constexpr float kPi = 3.14159265358979f;
constexpr float kSpacing = 1.1f;  // distance between copies, in field sizes

inline int Columns(const SceneParams& p)
{
    int columns = 1;
    while (columns * columns < p.copies) ++columns;
    return columns;
}

inline float FieldSize(const SceneParams& p) { return static_cast<float>(p.grid - 1); }

// Height of the field at (x, z) in field coordinates (0 .. grid - 1).
inline float Height(float x, float z)
{
    return 3.0f * std::sin(x * 0.21f) * std::cos(z * 0.17f) + 1.5f * std::sin((x + z) * 0.05f);
}

// Where copy i's corner (field coordinate 0, 0) lies; the layout is centred
// on the origin.
inline void CopyOrigin(const SceneParams& p, int copy, float* x, float* z)
{
    const int columns = Columns(p);
    const int rows = (p.copies + columns - 1) / columns;
    const float step = FieldSize(p) * kSpacing;
    *x = (static_cast<float>(copy % columns) - 0.5f * static_cast<float>(columns - 1)) * step - 0.5f * FieldSize(p);
    *z = (static_cast<float>(copy / columns) - 0.5f * static_cast<float>(rows - 1)) * step - 0.5f * FieldSize(p);
}

inline float LayoutSize(const SceneParams& p) { return static_cast<float>(Columns(p)) * FieldSize(p) * kSpacing; }

// The camera at a time: on a circle around the layout, looking at its centre.
inline void CameraAt(const SceneParams& p, float seconds, float eye[3], float target[3])
{
    const float angle = 2.0f * kPi * seconds / p.orbitSeconds;
    const float radius = 0.7f * LayoutSize(p);
    eye[0] = radius * std::cos(angle);
    eye[1] = 0.45f * LayoutSize(p);
    eye[2] = radius * std::sin(angle);
    target[0] = target[1] = target[2] = 0.0f;
}

inline float FarPlane(const SceneParams& p) { return 4.0f * LayoutSize(p); }
constexpr float kNearPlane = 1.0f;
constexpr float kFieldOfView = 60.0f;  // vertical, degrees

// The lights: the first (shadow caster) high above the layout, the second
// off to one side. Colours are applied at full intensity, no fall-off.
inline void LightPosition(const SceneParams& p, int light, float out[3])
{
    const float s = LayoutSize(p);
    if (light == 0) {
        out[0] = 0.1f * s;
        out[1] = 0.35f * s;
        out[2] = -0.05f * s;
    } else {
        out[0] = -0.6f * s;
        out[1] = 0.25f * s;
        out[2] = 0.5f * s;
    }
}
constexpr float kLightColour[2][3] = {{0.8f, 0.75f, 0.7f}, {0.35f, 0.4f, 0.5f}};

// The texture: tiles with a darker grout, RGB bytes.
inline void TexturePixel(int x, int y, uint8_t rgb[3])
{
    const bool grout = (x % 32) < 2 || (y % 32) < 2;
    const bool dark = ((x / 32) + (y / 32)) % 2 == 0;
    rgb[0] = grout ? 40 : (dark ? 170 : 220);
    rgb[1] = grout ? 40 : (dark ? 120 : 190);
    rgb[2] = grout ? 50 : (dark ? 90 : 150);
}

// The heap settings the player starts with: Mesa's software renderer frees
// and allocates large blocks every frame, and with glibc's defaults the heap
// is trimmed and grown back each time, which costs a peer program several
// times its frame time. The peers start the same way, so that the figures
// compare drawing, not heap trimming. VARNETH_DEFAULT_MALLOC=1 keeps glibc's
// defaults, as it does for the player.
inline void TuneHeapLikeThePlayer()
{
    const char* keep = getenv("VARNETH_DEFAULT_MALLOC");
    if (keep && keep[0] == '1') return;
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

// Reads --grid N, --copies N, --shadows on|off, --frames N, --orbit S,
// --picture FILE, --still S.
// Returns false (with a message) on anything else.
inline bool ParseSceneArgs(int argc, char** argv, int first, SceneParams* p)
{
    for (int i = first; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) {
            fprintf(stderr, "%s needs a value\n", a);
            return false;
        }
        if (strcmp(a, "--grid") == 0) p->grid = atoi(v);
        else if (strcmp(a, "--copies") == 0) p->copies = atoi(v);
        else if (strcmp(a, "--frames") == 0) p->frames = atoi(v);
        else if (strcmp(a, "--orbit") == 0) p->orbitSeconds = static_cast<float>(atof(v));
        else if (strcmp(a, "--shadows") == 0) p->shadows = strcmp(v, "on") == 0;
        else if (strcmp(a, "--picture") == 0) p->picture = v;
        else if (strcmp(a, "--still") == 0) p->stillSeconds = static_cast<float>(atof(v));
        else {
            fprintf(stderr, "unknown option %s\n", a);
            return false;
        }
        ++i;
    }
    return p->grid >= 2 && p->copies >= 1 && p->frames >= 1 && p->orbitSeconds > 0.0f;
}

// Writes width x height RGB bytes, rows bottom-up as GL reads them, as a
// binary PPM (rows top-down). Returns false when the file cannot be written.
inline bool WritePicture(const char* path, const uint8_t* rgb, int width, int height)
{
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", width, height);
    bool ok = true;
    for (int y = height - 1; y >= 0 && ok; --y)
        ok = fwrite(rgb + static_cast<size_t>(y) * width * 3, 1, static_cast<size_t>(width) * 3, f) ==
             static_cast<size_t>(width) * 3;
    return fclose(f) == 0 && ok;
}

// The process's CPU time in milliseconds, every thread (the GL driver's
// rasterizer threads too): per frame, the figure that holds on a busy machine.
inline double ProcessCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

// Frame times, milliseconds, of frames from `skip` on: wall average,
// minimum, maximum and CPU average, printed as one line
// "average A minimum B maximum C cpu_average D frames N".
inline void PrintFrameTimes(const double* ms, const double* cpuMs, int count, int skip)
{
    double total = 0.0, cpu = 0.0, lo = 1e30, hi = 0.0;
    int n = 0;
    for (int i = skip; i < count; ++i, ++n) {
        total += ms[i];
        cpu += cpuMs[i];
        if (ms[i] < lo) lo = ms[i];
        if (ms[i] > hi) hi = ms[i];
    }
    if (n == 0) return;
    printf("average %.3f minimum %.3f maximum %.3f cpu_average %.3f frames %d\n", total / n, lo, hi, cpu / n, n);
}

// The frame times of a peer program: wall and CPU milliseconds from one
// frame's start to the next, and the seconds since the first frame for the
// camera.
class FrameTimer {
public:
    using Clock = std::chrono::steady_clock;
    float Seconds() const { return std::chrono::duration<float>(frameStart_ - begin_).count(); }
    void FrameEnds()
    {
        const Clock::time_point now = Clock::now();
        const double cpu = ProcessCpuMs();
        times_.push_back(std::chrono::duration<double, std::milli>(now - frameStart_).count());
        cpuTimes_.push_back(cpu - frameStartCpu_);
        frameStart_ = now;
        frameStartCpu_ = cpu;
    }
    // PrintFrameTimes of the frames from skip on.
    void Print(int skip) const { PrintFrameTimes(times_.data(), cpuTimes_.data(), static_cast<int>(times_.size()), skip); }

private:
    Clock::time_point begin_ = Clock::now();
    Clock::time_point frameStart_ = begin_;
    double frameStartCpu_ = ProcessCpuMs();
    std::vector<double> times_, cpuTimes_;
};

} // namespace peers
