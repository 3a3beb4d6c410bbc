// Mesh preparation and object drawing costs.
//
// Prepare: a wavy sheet of w × h quads (21,000 triangles at 150 × 70) with
// one UV set, a crease of hard edges across the middle and three material
// bands, prepared with strips off and on; the literal versions kept in the
// tests run beside them, once each (at 1,300, 5,200 and 21,000 triangles).
// Frame: update and draw of 20 such objects with two shadow-casting lights
// on the headless GL context (SDL offscreen, Mesa), in the scene manager's
// pass order.
#include "anim/object_evaluation.h"
#include "scene/object_setup.h"
#include "../tests/mesh_reference.h"

#include "config/engine_config.h"
#include "mesh/execute_list.h"
#include "mesh/mesh_preparation.h"
#include "mesh/strip_builder.h"
#include "mesh/object_drawing.h"
#include "object/object.h"
#include "platform/gl_api.h"
#include "render/render_state.h"
#include "scene/scene_manager.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace varneth {
namespace {

// The geometry refers to the mesh's own material table, so a BenchMesh
// stays where it is made.
struct BenchMesh {
    BenchMesh() = default;
    BenchMesh(const BenchMesh&) = delete;
    BenchMesh& operator=(const BenchMesh&) = delete;
    std::vector<std::unique_ptr<Material>> materials;
    // BuildSheet stores the address of the materials vector above in this geometry, which is why
    // the struct may be neither copied nor moved.
    std::unique_ptr<Geometrie> geometry;
};

// Builds the sheet into a fresh geometry whose triangles use the entries of
// materials (the caller's table: the object's, or a BenchMesh's).
std::unique_ptr<Geometrie> BuildSheet(int w, int h, const std::vector<std::unique_ptr<Material>>& materials)
{
    // Builds (w + 1) × (h + 1) vertices and 2 × w × h triangles; 150 × 70 gives 10,721 vertices
    // and 21,000 triangles.
    auto g = std::make_unique<Geometrie>();
    // Only the table's address is stored, so materials must outlive the geometry.
    g->materials = &materials;
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // The height z is a sine-cosine wave of amplitude 2 across the grid.
            g->positions.push_back({fx, fy, std::sin(fx * 0.3f) * std::cos(fy * 0.2f) * 2.0f});
        }
    }
    g->vertexCount = static_cast<int32_t>(g->positions.size());
    g->uvSetCount = 1;
    // There is one UV per vertex, in the same order, running from 0 to 1 across the sheet, so a
    // corner's UV index equals its vertex index.
    g->uvCount[0] = g->vertexCount;
    for (int y = 0; y <= h; ++y) {
        for (int x = 0; x <= w; ++x) {
            g->uvSets[0].push_back({static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h)});
        }
    }
    auto addTriangle = [&](int32_t a, int32_t b, int32_t c, int32_t material) {
        Triangle t;
        t.corners[0] = a;
        t.corners[1] = b;
        t.corners[2] = c;
        for (int k = 0; k < 3; ++k) t.uv0[k] = t.corners[k];
        t.material = material;
        const auto& p0 = g->positions[static_cast<size_t>(a)];
        const auto& p1 = g->positions[static_cast<size_t>(b)];
        const auto& p2 = g->positions[static_cast<size_t>(c)];
        const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // The face normal is the cross product of the two sides leaving p0, so it follows the
        // corner order a, b, c.
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A degenerate triangle gets a zero normal instead of a division by zero.
        for (int k = 0; k < 3; ++k) t.normal[k] = l > 0 ? n[k] / l : 0.0f;
        g->triangles.push_back(t);
    };
    const int materialCount = static_cast<int>(materials.size());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // a and b are neighbours on row y, and c and d are the same columns on row y + 1. The
            // quad's two triangles share the diagonal b-c.
            const int32_t a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            // Material bands split along x. With w = 150 and three materials, x 0–49 gives 0,
            // 50–99 gives 1 and 100–149 gives 2; an empty table gives 0 everywhere.
            const int32_t m = (x * materialCount) / w;
            addTriangle(a, b, c, m);
            addTriangle(c, b, d, m);
        }
    }
    g->triangleCount = static_cast<int32_t>(g->triangles.size());
    // Each undirected side is recorded once, keyed by its smaller and larger vertex, and the first
    // triangle to reach it sets the direction a → b.
    std::map<std::pair<int32_t, int32_t>, bool> seen;
    for (const Triangle& t : g->triangles) {
        for (int k = 0; k < 3; ++k) {
            int32_t a = t.corners[k], b = t.corners[(k + 1) % 3];
            if (!seen.emplace(std::minmax(a, b), true).second) continue;
            // An edge is hard only if both ends lie on row h / 2. For h = 70 that is row 35,
            // vertices 5,285 to 5,435, which gives 150 hard edges.
            Edge e;
            e.a = a;
            e.b = b;
            // A crease along the middle row.
            e.hard = (a / (w + 1) == h / 2 && b / (w + 1) == h / 2) ? 1 : 0;
            g->edges.push_back(e);
        }
    }
    // For 150 × 70 there are 150 × 71 horizontal, 151 × 70 vertical and 10,500 diagonal sides,
    // 31,720 edges in all.
    g->edgeCount = static_cast<int32_t>(g->edges.size());
    return g;
}

void MakeSheet(BenchMesh& mesh, int w, int h)
{
    // The materials are filled before BuildSheet because their count sets the number of bands;
    // textures[0] gives each one a distinct value.
    for (int m = 0; m < 3; ++m) {
        mesh.materials.push_back(std::make_unique<Material>());
        mesh.materials.back()->textures[0] = m;
    }
    mesh.geometry = BuildSheet(w, h, mesh.materials);
}

// Sheet sizes by triangle count: 150 × 70 = 21,000.
void SheetSize(int64_t triangles, int* w, int* h)
{
    *h = triangles >= 21000 ? 70 : static_cast<int>(std::sqrt(static_cast<double>(triangles) / 4.0));
    *w = static_cast<int>(triangles / (2 * *h));
}

// The mesh is rebuilt outside the timed region on every iteration, because preparation fills the
// geometry's execute list. Shadow edges are left out.
void BM_Prepare(benchmark::State& state)
{
    int w, h;
    SheetSize(state.range(0), &w, &h);
    PrepareOptions options;
    options.useStrips = state.range(1) != 0;
    options.shadowEdges = false;
    for (auto _ : state) {
        state.PauseTiming();
        BenchMesh mesh;
        MakeSheet(mesh, w, h);
        state.ResumeTiming();
        PrepareGeometrie(*mesh.geometry, options);
        benchmark::DoNotOptimize(mesh.geometry->executeList.data());
    }
    // SheetSize rounds down, so this counter shows the real count. 1,300 becomes 36 × 18 quads
    // (1,296 triangles), and 5,200 becomes 72 × 36 (5,184).
    state.counters["triangles"] = 2.0 * w * h;
}

void BM_PrepareLiteral(benchmark::State& state)
{
    int w, h;
    SheetSize(state.range(0), &w, &h);
    for (auto _ : state) {
        state.PauseTiming();
        BenchMesh mesh;
        MakeSheet(mesh, w, h);
        state.ResumeTiming();
        // The reference takes the strips flag directly instead of a PrepareOptions.
        reference::Prepare(*mesh.geometry, state.range(1) != 0);
        benchmark::DoNotOptimize(mesh.geometry->executeList.data());
    }
    state.counters["triangles"] = 2.0 * w * h;
}

// Arguments: triangles, strips.
BENCHMARK(BM_Prepare)->Args({21000, 0})->Args({21000, 1})->Args({1300, 0})->Args({1300, 1})->Args({5200, 0})->Args({5200, 1})
    ->Unit(benchmark::kMillisecond);
// The literal versions run one iteration each, since they serve only as a comparison point.
BENCHMARK(BM_PrepareLiteral)->Args({1300, 0})->Args({1300, 1})->Args({5200, 0})->Args({5200, 1})
    ->Unit(benchmark::kMillisecond)->Iterations(1);
// The 21,000-triangle literal runs are registered separately, also with one iteration each.
BENCHMARK(BM_PrepareLiteral)->Args({21000, 0})->Args({21000, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

// The strip builder alone on one material band of the sheet (50 × 70 quads,
// 7,000 triangles), consistently wound, and with one triangle turned over so
// that a directed side occurs twice: then the search cannot take a trial's
// old length as a bound and walks again every trial through a new strip.
// The literal search runs beside it once.
std::vector<uint32_t> BandTriangles(bool turnOne)
{
    // A band 50 quads wide matches one of the three material bands of the 150-wide sheet: 3,500
    // quads and 7,000 triangles.
    constexpr int kW = 50, kH = 70;
    std::vector<uint32_t> tris;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto a = static_cast<uint32_t>(y * (kW + 1) + x), b = a + 1, c = a + kW + 1, d = c + 1;
            // Uses the same corner order as BuildSheet's triangles, so every triangle is wound the
            // same way.
            tris.insert(tris.end(), {a, b, c, c, b, d});
        }
    }
    // Triangle 3,500 is the first of quad 1,750, at row 35, column 0. The swap turns (1,785,
    // 1,786, 1,836) into (1,785, 1,836, 1,786), reversing its winding.
    if (turnOne) std::swap(tris[3 * 3500 + 1], tris[3 * 3500 + 2]);
    return tris;
}

void BM_StripBuilder(benchmark::State& state)
{
    const std::vector<uint32_t> tris = BandTriangles(state.range(0) != 0);
    const int count = static_cast<int>(tris.size() / 3);
    for (auto _ : state) {
        // Only the construction is timed; StripCount is read so that the work is not optimised
        // away.
        StripBuilder builder(tris.data(), count, ExecuteList::kMinStripSize, ExecuteList::kMaxStripSize, true, false);
        benchmark::DoNotOptimize(builder.StripCount());
    }
    state.counters["triangles"] = count;
}

void BM_StripBuilderLiteral(benchmark::State& state)
{
    const std::vector<uint32_t> tris = BandTriangles(state.range(0) != 0);
    const int count = static_cast<int>(tris.size() / 3);
    for (auto _ : state) {
        const auto result = reference::BuildStrips(tris.data(), count, ExecuteList::kMinStripSize,
                                                   ExecuteList::kMaxStripSize, true, false);
        benchmark::DoNotOptimize(result.strips.size());
    }
    state.counters["triangles"] = count;
}

// Argument: one triangle turned over.
BENCHMARK(BM_StripBuilder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripBuilderLiteral)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// ------------------------------------------------------------------ frame

SDL_Window* gWindow = nullptr;

bool MakeContext(int size)
{
    // The state is 0 when untried, -1 after a failure and 1 when ready. It is set to -1 before
    // trying, so a failure at any step below is remembered and never retried. Later calls return
    // the first outcome, whatever size they ask for.
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    // An SDL_VIDEODRIVER that is already set is kept; otherwise SDL's offscreen driver is used, so
    // no display is needed.
    if (!getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // Requests a compatibility profile with a 24-bit depth buffer and an 8-bit stencil buffer,
    // which the shadow passes below clear and test.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    gWindow = SDL_CreateWindow("mesh-bench", 0, 0, size, size, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!gWindow) return false;
    SDL_GLContext context = SDL_GL_CreateContext(gWindow);
    if (!context) return false;
    SDL_GL_MakeCurrent(gWindow, context);
    // GL functions are loaded through SDL only after the context is current.
    if (!LoadGLApi([](const char* name) { return SDL_GL_GetProcAddress(name); })) return false;
    state = 1;
    return true;
}

std::unique_ptr<TransformNode> NodeAt(float x, float y, float z)
{
    auto node = std::make_unique<TransformNode>();
    node->translate[0] = -x;  // node evaluation negates x and y
    node->translate[1] = -y;
    node->translate[2] = z;
    return node;
}

// One object: the 21,000-triangle sheet, casting and receiving shadows, at
// a place in front of the camera; the first object also carries the lights.
std::unique_ptr<Object> MakeSceneObject(RenderState* renderer, int index, bool withLights)
{
    auto object = LoadObject("", "", "", renderer);
    for (int t = 0; t < Object::kTableCount; ++t) object->SetCapacity(static_cast<Object::Table>(t), 8);
    for (int m = 0; m < 3; ++m) object->AddMaterial(std::make_unique<Material>());
    // The objects sit on a grid of five columns spaced 40 apart: x is -80, -40, 0, 40 or 80, and y
    // is -60, -20, 20 or 60 for indices 0 to 19.
    const float x = static_cast<float>(index % 5) * 40.0f - 80.0f;
    const float y = static_cast<float>(index / 5) * 40.0f - 60.0f;
    // The sheet refers to the object's own material table, which therefore lives as long as the
    // object.
    auto g = BuildSheet(150, 70, object->materials);
    g->renderer = renderer;
    g->castShadows = 1;
    g->receiveShadows = 1;
    // x is shifted by 75 × 0.25 = 18.75, half the sheet's 150-unit width after the 0.25 scale,
    // which centres the sheet horizontally; z is 300.
    g->node = object->AddNode(NodeAt(x - 75.0f * 0.25f, y, 300.0f));
    object->nodes.back()->scale[0] = object->nodes.back()->scale[1] = 0.25f;
    object->AddGeometrie(std::move(g));
    if (withLights) {
        for (int l = 0; l < 2; ++l) {
            auto light = std::make_unique<Light>();
            light->type = Light::kPoint;
            light->colour[0] = light->colour[1] = light->colour[2] = 0.7f;
            light->castShadows = 1;
            // The two lights sit at x = -50 and x = 50, with y = -30 and z = 100. They exist only
            // on object 0, but lights are collected from all objects before drawing.
            light->node = object->AddNode(NodeAt(l == 0 ? -50.0f : 50.0f, -30.0f, 100.0f));
            object->AddLight(std::move(light));
        }
    }
    FinishObject(*object);
    // Geometry is prepared only after FinishObject has completed the object.
    for (auto& geometry : object->geometries) PrepareGeometrie(*geometry);
    return object;
}

void BM_Frame20Objects(benchmark::State& state)
{
    constexpr int kSize = 128;
    if (!MakeContext(kSize)) {
        state.SkipWithError("no GL context");
        return;
    }
    // gConfig is global, so it is saved here and restored at the end, letting later benchmarks see
    // the original settings.
    const EngineConfig saved = gConfig;
    gConfig.shadows = 1;
    gConfig.closevolume = 1;
    // range(0) selects display lists, and strips stay off, so both settings draw the same triangle
    // lists.
    gConfig.useDisplayLists = static_cast<int32_t>(state.range(0));
    gConfig.useStrips = 0;
    {
        RenderState renderer(kSize, kSize, 8, RenderSettingsOf(gConfig));
        std::vector<std::unique_ptr<Object>> objects;
        for (int i = 0; i < 20; ++i) objects.push_back(MakeSceneObject(&renderer, i, i == 0));
        Camera camera(1.0f, 2000.0f, true);
        camera.params.fieldOfView = 60.0f;
        camera.params.nearDistance = 1.0f;
        camera.params.farDistance = 2000.0f;
        static const float kFull[4] = {0, 0, 1, 1};
        FrameStats stats{};
        Light* listA[16];
        Light* listB[16];
        float time = 0.0f;
        for (auto _ : state) {
            // stats is zeroed every frame, so the counters reported at the end describe the last
            // frame only.
            stats = {};
            renderer.View().SetViewport(kFull);
            renderer.ClearColour(0);
            renderer.ClearDepth();
            renderer.ClearStencil(128);
            renderer.BeginFrame(&camera.params);
            Light* ambient = nullptr;
            int countA = 0, countB = 0;
            // Lights from every object are gathered into listA and listB, at most 16 each; the
            // first countA of listA feed the first pass.
            for (auto& o : objects) CollectLights(*o, listA, listB, &ambient, &countA, &countB, 16, &stats);
            for (auto& o : objects) BeginObjectFrame(*o);
            for (auto& o : objects) UpdateObject(*o, &camera, time);
            renderer.DisableAllLights();
            renderer.SetMaterial(nullptr, 1.0f);
            renderer.SetStencilTest(SwitchMode::Off);
            // The first draw pass (pass 0) uses all countA lights, with no single shadowing light.
            for (auto& o : objects) DrawObject(*o, &camera, countA, listA, nullptr, &stats, 0, false);
            // For each light, the stencil is reset, shadow volumes are drawn for all objects, and
            // then the scene is drawn again with that light alone, with the last argument true.
            for (int i = 0; i < countA; ++i) {
                renderer.ClearStencil(128);
                renderer.SetLighting(SwitchMode::Off);
                renderer.SetMaterial(nullptr, 1.0f);
                renderer.SetStencilTest(SwitchMode::On);
                renderer.SetStencilFunc(StencilFunc::Always, 1, 1);
                renderer.SetRenderStates(DepthMode::LessEqual, SwitchMode::Off, SwitchMode::Off, CullMode::Front,
                                         BlendMode::Opaque);
                for (auto& o : objects) DrawObjectShadowVolumes(*o, &camera, listA[i], &stats);
                renderer.SetColourWrite(SwitchMode::On);
                for (auto& o : objects) DrawObject(*o, &camera, 0, listA, listA[i], &stats, 0, true);
            }
            renderer.SetStencilTest(SwitchMode::Off);
            // The second draw pass (pass 1) runs with stencil testing off.
            for (auto& o : objects) DrawObject(*o, &camera, countA, listA, nullptr, &stats, 1, false);
            // With range(1) set, Finish is called, so the measured time also covers waiting on GL
            // instead of command submission alone.
            if (state.range(1)) renderer.Finish();
            // Time advances one unit per frame and is passed to UpdateObject.
            time += 1.0f;
        }
        // These counters come from the last frame's stats, index 0.
        state.counters["drawn"] = stats.objects[0];
        state.counters["shadows"] = stats.shadows[0];
        state.counters["polys"] = stats.polys[0];
        // The objects are cleared while the renderer, which their geometries point to, still
        // exists.
        objects.clear();
    }
    gConfig = saved;
}

// Arguments: display lists, wait for GL to finish.
BENCHMARK(BM_Frame20Objects)->Args({0, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varneth
