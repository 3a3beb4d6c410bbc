// The model importer end to end: glTF files written here (a node hierarchy
// with linear and step keys, a long turn, a skinned strip, a camera and the
// three light kinds) go through varneth-import, and varneth-inspect's world
// matrices (or the engine's own loader) are compared with the matrices the
// glTF file means, turned into the object file's z-up frame. Then real files
// from Debian's assimp-testmodels, the damaged ones among them, and a
// picture drawn through an imported camera.
#include "anim/object_evaluation.h"
#include "anim/skinning.h"
#include "config/engine_config.h"
#include "image/bmp_writer.h"
#include "image/image_file.h"
#include "image/png_decoder.h"
#include "image/tga_writer.h"
#include "import/model_importer.h"
#include "object/object.h"
#include "platform/gl_api.h"
#include "render/render_state.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "scene/object_setup.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "support/allocation_counter.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
const std::string kModels = "/usr/share/assimp/models";

// ---------------------------------------------------------------- small math

// An affine map in column-vector form: p' = a p + t.
struct Affine {
    double a[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double t[3] = {0, 0, 0};
};

Affine Multiply(const Affine& x, const Affine& y)
{
    Affine r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.a[i][j] = 0;
            for (int k = 0; k < 3; ++k) r.a[i][j] += x.a[i][k] * y.a[k][j];
        }
        r.t[i] = x.t[i];
        for (int k = 0; k < 3; ++k) r.t[i] += x.a[i][k] * y.t[k];
    }
    return r;
}

// glTF's translation, rotation quaternion (x, y, z, w) and scale.
Affine Trs(std::array<double, 3> t, std::array<double, 4> q, std::array<double, 3> s)
{
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                            {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                            {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
    Affine m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m.a[i][j] = r[i][j] * s[j];
        m.t[i] = t[i];
    }
    return m;
}

std::array<double, 4> AxisAngle(double x, double y, double z, double degrees)
{
    const double h = degrees * kPi / 360.0;
    return {x * std::sin(h), y * std::sin(h), z * std::sin(h), std::cos(h)};
}

// A glTF world map (y up) as varneth-inspect prints an engine world matrix:
// the object file's frame is z up (x, -z, y of glTF) and the engine's is
// that turned half round z; rows are the images of the axes, then the
// translation.
std::array<double, 12> EngineWorld(const Affine& gltf)
{
    // E = D C: glTF to engine, D = diag(-1, -1, 1), C: (x, y, z) -> (x, -z, y).
    const double e[3][3] = {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    double ea[3][3] = {}, m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) ea[i][j] += e[i][k] * gltf.a[k][j];
    // E^-1 = E^T.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += ea[i][k] * e[j][k];
    std::array<double, 12> rows{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rows[static_cast<size_t>(r * 3 + c)] = m[c][r];
    for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (int k = 0; k < 3; ++k) v += e[c][k] * gltf.t[k];
        rows[static_cast<size_t>(9 + c)] = v;
    }
    return rows;
}

// ---------------------------------------------------------------- glTF writing

std::string Base64(const std::vector<uint8_t>& bytes)
{
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t n = static_cast<uint32_t>(bytes[i]) << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// One buffer (a data URI) and its views and accessors, built up as the
// test adds data; Json wraps the test's own members around them.
class GltfWriter {
public:
    int Floats(const std::vector<float>& values, const char* type, bool withBounds = false)
    {
        const int components = strcmp(type, "SCALAR") == 0 ? 1 : strcmp(type, "VEC2") == 0 ? 2 : strcmp(type, "VEC3") == 0 ? 3 : strcmp(type, "VEC4") == 0 ? 4 : 16;
        std::string bounds;
        if (withBounds) {
            std::string mn = "[", mx = "[";
            for (int c = 0; c < components; ++c) {
                float lo = 1e30f, hi = -1e30f;
                for (size_t i = static_cast<size_t>(c); i < values.size(); i += static_cast<size_t>(components)) {
                    lo = std::min(lo, values[i]);
                    hi = std::max(hi, values[i]);
                }
                mn += c ? "," : "";
                mn += std::to_string(lo);
                mx += c ? "," : "";
                mx += std::to_string(hi);
            }
            bounds = ",\"min\":" + mn + "],\"max\":" + mx + "]";
        }
        return Add(values.data(), values.size() * 4, 5126, values.size() / static_cast<size_t>(components), type, bounds);
    }
    int Shorts(const std::vector<uint16_t>& values, const char* type, int components)
    {
        return Add(values.data(), values.size() * 2, 5123, values.size() / static_cast<size_t>(components), type, "");
    }
    std::string Json(const std::string& members) const
    {
        return "{\"asset\":{\"version\":\"2.0\"}," + members + ",\"buffers\":[{\"byteLength\":" + std::to_string(buffer_.size()) +
               ",\"uri\":\"data:application/octet-stream;base64," + Base64(buffer_) + "\"}],\"bufferViews\":[" + views_ +
               "],\"accessors\":[" + accessors_ + "]}";
    }

private:
    int Add(const void* data, size_t bytes, int componentType, size_t count, const char* type, const std::string& bounds)
    {
        while (buffer_.size() % 4) buffer_.push_back(0);
        const size_t offset = buffer_.size();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        buffer_.insert(buffer_.end(), p, p + bytes);
        if (count_) {
            views_ += ",";
            accessors_ += ",";
        }
        views_ += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(bytes) + "}";
        accessors_ += "{\"bufferView\":" + std::to_string(count_) + ",\"componentType\":" + std::to_string(componentType) +
                      ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + bounds + "}";
        return count_++;
    }
    std::vector<uint8_t> buffer_;
    std::string views_, accessors_;
    int count_ = 0;
};

// A unit box (two triangles per face) as glTF accessors; returns the mesh JSON.
std::string BoxMesh(GltfWriter& w, float cx, float cy, float cz, float half, int material)
{
    std::vector<float> p;
    std::vector<uint16_t> idx;
    const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        const float side = f % 2 ? -half : half;
        const int n = axes[f][2], u = axes[f][0], v = axes[f][1];
        const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        const uint16_t base = static_cast<uint16_t>(p.size() / 3);
        for (const auto& c : corners) {
            float q[3] = {};
            q[n] = side;
            q[u] = c[f % 2 ? 1 : 0];
            q[v] = c[f % 2 ? 0 : 1];
            p.push_back(q[0] + cx);
            p.push_back(q[1] + cy);
            p.push_back(q[2] + cz);
        }
        for (uint16_t k : {0, 1, 2, 0, 2, 3}) idx.push_back(static_cast<uint16_t>(base + k));
    }
    const int pos = w.Floats(p, "VEC3", true);
    const int ind = w.Shorts(idx, "SCALAR", 1);
    return "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":" + std::to_string(ind) +
           ",\"material\":" + std::to_string(material) + "}]}";
}

// ---------------------------------------------------------------- running the tools

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::string& command, const std::string& errFile)
{
    ToolRun r;
    FILE* pipe = popen((command + " 2>" + errFile).c_str(), "r");
    if (!pipe) return r;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) r.out.append(chunk, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = test::ReadFileText(errFile);
    return r;
}

class ImportTest : public ::testing::Test {
protected:
    ToolRun Import(const std::string& model, const std::string& extra = "")
    {
        return RunTool(std::string(VARNETH_BINARY_DIR) + "/varneth-import '" + model + "' '" + dir.Path() + "/prod' " + extra,
                   dir.File("import.err"));
    }
    // World matrices of every node at a time (frames), by name.
    std::vector<std::pair<std::string, std::array<double, 12>>> Worlds(const std::string& name, float frames)
    {
        std::vector<std::pair<std::string, std::array<double, 12>>> out;
        const ToolRun r = RunTool("cd '" + dir.Path() + "/prod' && " + std::string(VARNETH_BINARY_DIR) + "/varneth-inspect object data/objects/" +
                                  name + ".fob --time " + std::to_string(frames),
                              dir.File("inspect.err"));
        cJSON* root = cJSON_Parse(r.out.c_str());
        EXPECT_NE(root, nullptr) << r.err;
        const cJSON* node = nullptr;
        cJSON_ArrayForEach(node, cJSON_GetObjectItem(root, "nodes"))
        {
            std::array<double, 12> m{};
            for (int i = 0; i < 12; ++i) m[static_cast<size_t>(i)] = cJSON_GetArrayItem(cJSON_GetObjectItem(node, "world"), i)->valuedouble;
            out.push_back({cJSON_GetObjectItem(node, "name")->valuestring, m});
        }
        cJSON_Delete(root);
        return out;
    }
    std::array<double, 12> WorldOf(const std::string& object, const std::string& node, float frames)
    {
        for (const auto& [name, m] : Worlds(object, frames)) {
            if (name == node) return m;
        }
        ADD_FAILURE() << "no node " << node;
        return {};
    }
    // The imported object loaded by the engine's own reader (no renderer).
    std::unique_ptr<Object> Load(const std::string& name)
    {
        auto object = std::make_unique<Object>("", nullptr);
        const std::vector<uint8_t> bytes = test::ReadFileBytes(dir.File("prod/data/objects/" + name + ".fob"));
        EXPECT_TRUE(LoadObjectBytes(*object, bytes.data(), bytes.size(), ""));
        return object;
    }
    std::string Write(const std::string& file, const std::string& text)
    {
        test::WriteFile(dir.File(file), text);
        return dir.File(file);
    }

    test::ScratchDir dir;
};

void ExpectWorld(const std::array<double, 12>& got, const std::array<double, 12>& want, const char* what)
{
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(got[i], want[i], 2e-3) << what << ", element " << i;
}

// ---------------------------------------------------------------- models built here

// Base (root: moved, turned about glTF's up axis, scaled) carries Arm, whose
// translation keys are linear and whose rotation keys are steps; Tip hangs
// still under Arm. Keys at 0 s and 1 s: frames 0 and 25 at the default rate.
std::string HierarchyModel()
{
    GltfWriter w;
    const std::string mesh = BoxMesh(w, 0, 0, 0, 0.25f, 0);
    const int times = w.Floats({0.0f, 1.0f}, "SCALAR", true);
    const int moves = w.Floats({0, 1, 0, 4, 1, 0}, "VEC3");
    const std::array<double, 4> q = AxisAngle(1, 0, 0, 90);
    const int turns = w.Floats({0, 0, 0, 1, static_cast<float>(q[0]), 0, 0, static_cast<float>(q[3])}, "VEC4");
    const std::array<double, 4> base = AxisAngle(0, 1, 0, 90);
    return w.Json("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":["
                  "{\"name\":\"Base\",\"translation\":[1,2,3],\"rotation\":[0," + std::to_string(base[1]) + ",0," + std::to_string(base[3]) +
                  "],\"scale\":[2,2,2],\"children\":[1],\"mesh\":0},"
                  "{\"name\":\"Arm\",\"translation\":[0,1,0],\"children\":[2]},"
                  "{\"name\":\"Tip\",\"translation\":[0,0,1],\"mesh\":0}],"
                  "\"meshes\":[" + mesh + "],\"materials\":[{\"name\":\"grey\"}],"
                  "\"animations\":[{\"name\":\"wave\",\"samplers\":["
                  "{\"input\":" + std::to_string(times) + ",\"output\":" + std::to_string(moves) + ",\"interpolation\":\"LINEAR\"},"
                  "{\"input\":" + std::to_string(times) + ",\"output\":" + std::to_string(turns) + ",\"interpolation\":\"STEP\"}],"
                  "\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"translation\"}},"
                  "{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"rotation\"}}]}]");
}

TEST_F(ImportTest, HierarchyStandsAndMovesAsTheGltfSays)
{
    const ToolRun r = Import(Write("arm.gltf", HierarchyModel()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("AddObject(0, \"arm.fob\", 0.0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 nodes, 2 geometries, 24 triangles"), std::string::npos) << r.out;

    const Affine base = Trs({1, 2, 3}, AxisAngle(0, 1, 0, 90), {2, 2, 2});
    struct Case {
        float frames;
        double armX;   // the linear key's x at this time
        double degrees; // the step key's turn about x
    };
    const Case cases[] = {{0.0f, 0.0, 0}, {12.5f, 2.0, 0}, {24.0f, 3.84, 0}, {25.0f, 4.0, 90}, {40.0f, 4.0, 90}};
    for (const Case& c : cases) {
        const Affine arm = Multiply(base, Trs({c.armX, 1, 0}, AxisAngle(1, 0, 0, c.degrees), {1, 1, 1}));
        const Affine tip = Multiply(arm, Trs({0, 0, 1}, {0, 0, 0, 1}, {1, 1, 1}));
        const std::string what = "frame " + std::to_string(c.frames);
        ExpectWorld(WorldOf("arm", "Base", c.frames), EngineWorld(base), (what + " Base").c_str());
        ExpectWorld(WorldOf("arm", "Arm", c.frames), EngineWorld(arm), (what + " Arm").c_str());
        ExpectWorld(WorldOf("arm", "Tip", c.frames), EngineWorld(tip), (what + " Tip").c_str());
    }
}

TEST_F(ImportTest, FramesPerSecondAndScaleAreTheAuthors)
{
    const ToolRun r = Import(Write("arm.gltf", HierarchyModel()), "--fps 50 --scale 10 --name big");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One second is 50 frames; every length ten times longer.
    Affine base = Trs({10, 20, 30}, AxisAngle(0, 1, 0, 90), {2, 2, 2});
    const Affine arm = Multiply(base, Trs({20, 10, 0}, {0, 0, 0, 1}, {1, 1, 1}));
    ExpectWorld(WorldOf("big", "Arm", 25.0f), EngineWorld(arm), "Arm at half a second");
}

// A turn about glTF's up axis through 350 degrees in four linear keys: the
// Euler curve climbs without a whole-turn jump, and between the keys the
// node follows the spherical path.
TEST_F(ImportTest, LongTurnNeverJumpsAndFollowsTheSphericalPath)
{
    GltfWriter w;
    const std::string mesh = BoxMesh(w, 0, 0, 0, 0.5f, 0);
    std::vector<float> times, turns;
    for (int k = 0; k < 5; ++k) {
        times.push_back(static_cast<float>(k));
        const auto q = AxisAngle(0, 1, 0, 87.5 * k);
        for (double v : q) turns.push_back(static_cast<float>(v));
    }
    const int in = w.Floats(times, "SCALAR", true);
    const int out = w.Floats(turns, "VEC4");
    const std::string model = w.Json("\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"Spin\",\"mesh\":0}],"
                                     "\"meshes\":[" + mesh + "],\"materials\":[{}],"
                                     "\"animations\":[{\"samplers\":[{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(out) +
                                     "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}}]}]");
    const ToolRun r = Import(Write("spin.gltf", model));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (float frames : {0.0f, 10.0f, 37.5f, 60.0f, 99.0f, 100.0f}) {
        const Affine want = Trs({0, 0, 0}, AxisAngle(0, 1, 0, 87.5 * frames / 25.0), {1, 1, 1});
        ExpectWorld(WorldOf("spin", "Spin", frames), EngineWorld(want), ("frame " + std::to_string(frames)).c_str());
    }
    // The z-rotation curve (glTF's up is the file's z) climbs steadily.
    auto object = Load("spin");
    const TransformNode& node = *object->nodes[0];
    ASSERT_GE(node.curves[TransformNode::kRotateZ], 0);
    const AnimCurve& curve = *object->curveTable[static_cast<size_t>(node.curves[TransformNode::kRotateZ])];
    for (int k = 1; k < curve.keyCount; ++k) {
        const float step = curve.keys[static_cast<size_t>(k)].value - curve.keys[static_cast<size_t>(k - 1)].value;
        EXPECT_GE(step, -1e-3f) << "key " << k;
        EXPECT_LT(step, 180.0f) << "key " << k;
    }
    EXPECT_NEAR(curve.keys.back().value, 350.0f, 0.01f);
}

// A strip two units tall on two joints; the upper joint bends 90 degrees
// about glTF's z over one second. Its top follows the upper joint wholly.
TEST_F(ImportTest, SkinnedStripBendsWithItsJoint)
{
    GltfWriter w;
    std::vector<float> p;
    std::vector<uint16_t> joints, idx;
    std::vector<float> weights;
    for (int row = 0; row < 5; ++row) {
        for (int side = 0; side < 2; ++side) {
            p.insert(p.end(), {side ? 0.25f : -0.25f, row * 0.5f, 0.0f});
            const float upper = std::clamp((row * 0.5f - 0.5f) / 1.0f, 0.0f, 1.0f);
            joints.insert(joints.end(), {0, 1, 0, 0});
            weights.insert(weights.end(), {1.0f - upper, upper, 0.0f, 0.0f});
        }
    }
    for (int row = 0; row < 4; ++row) {
        const uint16_t a = static_cast<uint16_t>(row * 2);
        for (uint16_t k : {0, 1, 3, 0, 3, 2}) idx.push_back(static_cast<uint16_t>(a + k));
    }
    const int pos = w.Floats(p, "VEC3", true);
    const int jnt = w.Shorts(joints, "VEC4", 4);
    const int wgt = w.Floats(weights, "VEC4");
    const int ind = w.Shorts(idx, "SCALAR", 1);
    const int ibm = w.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1}, "MAT4");
    const int times = w.Floats({0.0f, 1.0f}, "SCALAR", true);
    const auto bend = AxisAngle(0, 0, 1, 90);
    const int turns = w.Floats({0, 0, 0, 1, 0, 0, static_cast<float>(bend[2]), static_cast<float>(bend[3])}, "VEC4");
    const std::string model = w.Json(
        "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":["
        "{\"name\":\"Strip\",\"mesh\":0,\"skin\":0},{\"name\":\"Lower\",\"children\":[2]},{\"name\":\"Upper\",\"translation\":[0,1,0]}],"
        "\"skins\":[{\"joints\":[1,2],\"inverseBindMatrices\":" + std::to_string(ibm) + "}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + ",\"JOINTS_0\":" + std::to_string(jnt) +
        ",\"WEIGHTS_0\":" + std::to_string(wgt) + "},\"indices\":" + std::to_string(ind) + "}]}],"
        "\"animations\":[{\"samplers\":[{\"input\":" + std::to_string(times) + ",\"output\":" + std::to_string(turns) +
        "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}}]}]");
    const ToolRun r = Import(Write("strip.gltf", model));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("1 skins"), std::string::npos) << r.out;

    const Affine upper = Trs({0, 1, 0}, AxisAngle(0, 0, 1, 90), {1, 1, 1});
    ExpectWorld(WorldOf("strip", "Upper", 25.0f), EngineWorld(upper), "Upper bent");

    auto object = Load("strip");
    ASSERT_EQ(object->geometries.size(), 1u);
    Geometrie& g = *object->geometries[0];
    ASSERT_TRUE(g.skin);
    EXPECT_EQ(object->nodes[static_cast<size_t>(g.node)]->worldMatrix.m[3][2], 0.0f);
    for (float frames : {0.0f, 25.0f}) {
        UpdateObject(*object, nullptr, frames);
        g.skin->done = 0;
        Deform(*g.skin, object->nodes);
        // glTF (0.25, 2, 0): the strip's top right corner.
        const Affine joint = frames > 0 ? upper : Trs({0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1});
        const double local[3] = {0.25, 1.0, 0.0}; // relative to the upper joint's bind pose
        double gltf[3];
        for (int i = 0; i < 3; ++i) gltf[i] = joint.t[i] + joint.a[i][0] * local[0] + joint.a[i][1] * local[1] + joint.a[i][2] * local[2];
        const double engine[3] = {-gltf[0], gltf[2], gltf[1]};
        bool found = false;
        for (const SkinVertex& v : g.skin->vertices) {
            if (std::fabs(v.source[0] + 0.25f) > 1e-4f || std::fabs(v.source[2] - 2.0f) > 1e-4f) continue;
            found = true;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.result[i], engine[i], 1e-3) << "frame " << frames << " axis " << i;
        }
        EXPECT_TRUE(found);
    }
}

// A camera two units in front of a red box that sits to its right, a point
// light, a spot light aimed down and a directional light.
std::string CameraAndLightsModel()
{
    GltfWriter w;
    const std::string mesh = BoxMesh(w, 0, 0, 0, 0.5f, 0);
    const auto down = AxisAngle(1, 0, 0, -90);
    return w.Json(
        "\"scene\":0,\"scenes\":[{\"nodes\":[0,1,2,3,4]}],\"nodes\":["
        "{\"name\":\"Eye\",\"camera\":0,\"translation\":[0,0,4]},"
        "{\"name\":\"Box\",\"mesh\":0,\"translation\":[1.2,0,0]},"
        "{\"name\":\"Bulb\",\"translation\":[0,0,3],\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
        "{\"name\":\"Spot\",\"translation\":[0,3,0],\"rotation\":[" + std::to_string(down[0]) + ",0,0," + std::to_string(down[3]) +
        "],\"extensions\":{\"KHR_lights_punctual\":{\"light\":1}}},"
        "{\"name\":\"Sun\",\"extensions\":{\"KHR_lights_punctual\":{\"light\":2}}}],"
        "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"aspectRatio\":1.0,\"yfov\":0.9,\"znear\":0.1,\"zfar\":100}}],"
        "\"extensionsUsed\":[\"KHR_lights_punctual\"],"
        "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":["
        "{\"type\":\"point\",\"color\":[1,1,1],\"intensity\":8},"
        "{\"type\":\"spot\",\"color\":[1,0.5,0.25],\"intensity\":4,\"spot\":{\"innerConeAngle\":0.2,\"outerConeAngle\":0.5}},"
        "{\"type\":\"directional\",\"color\":[0.5,0.5,1],\"intensity\":2}]}},"
        "\"meshes\":[" + mesh + "],\"materials\":[{\"name\":\"red\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1],\"metallicFactor\":0,\"roughnessFactor\":1}}]");
}

TEST_F(ImportTest, CameraLensAndTheThreeLightKinds)
{
    const ToolRun r = Import(Write("stage.gltf", CameraAndLightsModel()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto object = Load("stage");
    ASSERT_EQ(object->cameras.size(), 1u);
    const Camera& camera = *object->cameras[0];
    // yfov 0.9 on a square picture: 18 mm over tan(0.45).
    EXPECT_NEAR(camera.channels[Camera::kFocalLength], 18.0 / std::tan(0.45), 1e-3);
    EXPECT_NEAR(camera.channels[Camera::kNear], 0.1f, 1e-6);
    EXPECT_NEAR(camera.channels[Camera::kFar], 100.0f, 1e-4);

    ASSERT_EQ(object->lights.size(), 3u);
    struct Want {
        int type;
        float colour[3];
        float dir[3]; // world direction the light shines, engine frame
    };
    // glTF -y (the spot's aim) is the file's -z; the sun shines along glTF
    // -z, the file's +y, the engine's -y.
    const Want wants[] = {{Light::kPoint, {1, 1, 1}, {0, 0, 0}}, {Light::kSpot, {1, 0.5f, 0.25f}, {0, 0, -1}}, {Light::kDirectional, {0.5f, 0.5f, 1}, {0, -1, 0}}};
    for (size_t i = 0; i < 3; ++i) {
        const Light& l = *object->lights[i];
        EXPECT_EQ(l.type, wants[i].type) << i;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(l.colour[k], wants[i].colour[k], 1e-5) << i;
        if (wants[i].type == Light::kPoint) {
            EXPECT_EQ(l.decay, 2);
            continue;
        }
        // Lights shine down their node's -z.
        const Matrix43& m = object->nodes[static_cast<size_t>(l.node)]->worldMatrix;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(-m.m[2][k], wants[i].dir[k], 1e-4) << i << " axis " << k;
    }
    EXPECT_NEAR(object->lights[1]->coneAngle, 0.5 * 180.0 / kPi, 1e-3); // half the cone
    EXPECT_NEAR(object->lights[1]->coneFalloff, 0.3 * 180.0 / kPi, 1e-3);
}

// One frame (40 ms) as the player draws it at kPictureSize x kPictureSize,
// from a scene manager that fill loads while the working directory is the
// test's production. Pixels R, G, B, A, rows bottom up; the picture is also
// saved as build/import_NAME.bmp to be looked at.
constexpr int kPictureSize = 256;

std::vector<uint8_t> DrawFrame(const std::string& productionDir, const std::string& name, bool border,
                               const std::function<void(SceneManager&)>& fill)
{
    std::vector<uint8_t> rgba(kPictureSize * kPictureSize * 4);
    qgl.MatrixMode(GL_PROJECTION);
    qgl.LoadIdentity();
    qgl.Viewport(0, 0, kPictureSize, kPictureSize);
    SetConfigDefaults(&gConfig);
    gConfig.fogEnabled = 0;
    gConfig.border = border ? 1 : 0;
    test::TextTableScope texts;
    test::LogCapture log;
    Archive archive;
    Archive* previous = gArchive;
    gArchive = &archive;
    fs::current_path(productionDir);
    {
        SceneManager manager(nullptr, nullptr, kPictureSize, kPictureSize, 8);
        fill(manager);
        manager.Start();
        manager.Frame(40.0f);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kPictureSize, kPictureSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    fs::current_path(VARNETH_BINARY_DIR);
    gArchive = previous;
    SetConfigDefaults(&gConfig);
    // The BMP writer takes rows top down.
    std::vector<uint8_t> topDown(rgba.size());
    const size_t row = kPictureSize * 4;
    for (size_t y = 0; y < kPictureSize; ++y) memcpy(&topDown[y * row], &rgba[(kPictureSize - 1 - y) * row], row);
    const std::string picture = std::string(VARNETH_BINARY_DIR) + "/import_" + name + ".bmp";
    WriteBMP(picture.c_str(), topDown.data(), kPictureSize, kPictureSize, true);
    return rgba;
}

// Where the pixels of one colour lie: count, mean and extent, rows counted
// from the top of the picture.
struct ColourPatch {
    int count = 0;
    double x = 0, y = 0;
    int left = kPictureSize, right = -1, top = kPictureSize, bottom = -1;
};

// red, green and blue say which channels are bright (the others are dark).
ColourPatch FindColour(const std::vector<uint8_t>& rgba, bool red, bool green, bool blue)
{
    const bool want[3] = {red, green, blue};
    ColourPatch patch;
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * kPictureSize + static_cast<size_t>(x)) * 4];
            bool match = true;
            for (int c = 0; c < 3; ++c) match = match && (want[c] ? p[c] > 100 : p[c] < 60);
            if (!match) continue;
            const int row = kPictureSize - 1 - y;
            ++patch.count;
            patch.x += x;
            patch.y += row;
            patch.left = std::min(patch.left, x);
            patch.right = std::max(patch.right, x);
            patch.top = std::min(patch.top, row);
            patch.bottom = std::max(patch.bottom, row);
        }
    }
    if (patch.count) {
        patch.x /= patch.count;
        patch.y /= patch.count;
    }
    return patch;
}

// Drawn through the imported camera, the box to the camera's right is on
// the right of the picture (the player's frame at 256 x 256).
TEST_F(ImportTest, ImportedCameraSeesRightOnTheRight)
{
    const ToolRun r = Import(Write("stage.gltf", CameraAndLightsModel()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
    const std::vector<uint8_t> rgba = DrawFrame(dir.Path() + "/prod", "camera_view", false, [](SceneManager& manager) {
        manager.SetTexturePath("data/textures/");
        manager.AddObject(0, "data/objects/stage.fob", 0.0f, 1);
    });
    int left = 0, right = 0;
    for (int y = 0; y < kPictureSize; ++y) {
        for (int x = 0; x < kPictureSize; ++x) {
            const uint8_t* p = &rgba[(static_cast<size_t>(y) * kPictureSize + static_cast<size_t>(x)) * 4];
            if (p[0] > 120 && p[1] < 60 && p[2] < 60) (x < kPictureSize / 2 ? left : right) += 1;
        }
    }
    EXPECT_GT(right, 2000) << "picture: build/import_camera_view.bmp";
    EXPECT_LT(left, right / 20) << "picture: build/import_camera_view.bmp";
}

// A red plinth with a green block on it (glTF y up), standing well away
// from the origin, with no camera and no light of its own.
std::string PlinthModel()
{
    GltfWriter w;
    const std::string base = BoxMesh(w, 0, 0, 0, 0.5f, 0);
    const std::string top = BoxMesh(w, 0, 0, 0, 0.3f, 1);
    return w.Json(
        "\"scene\":0,\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":["
        "{\"name\":\"Plinth\",\"mesh\":0,\"translation\":[6,0.5,-4]},"
        "{\"name\":\"Block\",\"mesh\":1,\"translation\":[6,1.3,-4]}],"
        "\"meshes\":[" + base + "," + top + "],\"materials\":["
        "{\"name\":\"red\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1],\"metallicFactor\":0,\"roughnessFactor\":1}},"
        "{\"name\":\"green\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0,1,0,1],\"metallicFactor\":0,\"roughnessFactor\":1}}]");
}

// The player given only the imported file (viewer mode) frames it with a
// camera of its own and lights it: the model is lit, whole inside the
// picture (between the bars when they are on), near its middle and the
// right way up.
TEST_F(ImportTest, ViewerModeShowsAModelWithoutCameraOrLight)
{
    const ToolRun r = Import(Write("plinth.gltf", PlinthModel()));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0 cameras"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 lights"), std::string::npos) << r.out;
    if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
    struct Case {
        bool border;
        int pictureTop, pictureBottom;  // the first and last rows of the picture
    };
    // Each bar takes 0.2101 of the height, and 0.005 more where it is drawn.
    const Case cases[] = {{true, 56, 199}, {false, 0, kPictureSize - 1}};
    for (const Case& c : cases) {
        const std::string name = c.border ? "viewer_bars" : "viewer_full";
        const std::string where = "picture: build/import_" + name + ".bmp";
        const std::vector<uint8_t> rgba = DrawFrame(dir.Path() + "/prod", name, c.border,
                                                    [](SceneManager& manager) { LoadScenes(&manager, "data/objects/plinth.fob"); });
        const ColourPatch red = FindColour(rgba, true, false, false);
        const ColourPatch green = FindColour(rgba, false, true, false);
        EXPECT_GT(red.count, c.border ? 1000 : 2000) << where;
        EXPECT_GT(green.count, c.border ? 250 : 500) << where;
        for (const ColourPatch* p : {&red, &green}) {
            EXPECT_GT(p->left, 0) << where;
            EXPECT_LT(p->right, kPictureSize - 1) << where;
            EXPECT_GT(p->top, c.pictureTop) << where;
            EXPECT_LT(p->bottom, c.pictureBottom) << where;
        }
        const double middle = 0.5 * (c.pictureTop + c.pictureBottom);
        EXPECT_NEAR(red.x, kPictureSize / 2, kPictureSize / 6) << where;
        EXPECT_NEAR(red.y, middle, kPictureSize / 6) << where;
        EXPECT_LT(green.y + 10, red.y) << where;
        EXPECT_LT(green.bottom, red.bottom) << where;
        // The camera's near plane leaves the display's bars (drawn at depth 1) in place.
        if (c.border) {
            const size_t bottomBarRow = 8;  // counted from the bottom, as GL reads
            EXPECT_LT(rgba[bottomBarRow * kPictureSize * 4 + kPictureSize * 2], 8) << where;
            EXPECT_LT(rgba[(kPictureSize - 1 - bottomBarRow) * kPictureSize * 4 + kPictureSize * 2], 8) << where;
        }
    }
}

// A binary trueSpace (.cob) file whose first chunk, a bitmap, claims 3814
// bytes where the file ends after its header: Assimp's reader of the format
// lets its end-of-file error escape and the process aborts. In the tool the
// reader runs in a child process: one line names the file, exit code 1, and
// a half-written object file (left here by hand) is removed.
std::string CrashingCobFile()
{
    std::string bytes = "Caligari V00.01BLH";
    bytes.resize(31, ' ');
    bytes += '\n';
    const uint8_t chunk[] = {'B', 'i', 't', 'M', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xe6, 0x0e, 0, 0};
    bytes.append(reinterpret_cast<const char*>(chunk), sizeof(chunk));
    return bytes;
}

TEST_F(ImportTest, ReaderThatCrashesEndsTheChildNotTheTool)
{
    const std::string model = Write("spider.cob", CrashingCobFile());
    fs::create_directories(dir.File("prod/data/objects"));
    test::WriteFile(dir.File("prod/data/objects/broken.fob.part"), "half");
    const ToolRun r = Import(model, "--name broken");
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "varneth-import: the model reader failed on " + model + " (Aborted)\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(fs::exists(dir.File("prod/data/objects/broken.fob")));
    EXPECT_FALSE(fs::exists(dir.File("prod/data/objects/broken.fob.part")));
}

// ---------------------------------------------------------------- pictures

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height)
{
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

TEST(ImportPictures, PngWithAlphaBecomesATgaTheEngineReads)
{
    std::vector<uint8_t> rgba(4 * 3 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> png = EncodePng(rgba, 4, 3);
    ImagePixels decoded;
    ASSERT_TRUE(DecodePNG(png.data(), png.size(), &decoded));
    EXPECT_EQ(decoded.width, 4);
    EXPECT_EQ(decoded.height, 3);
    EXPECT_EQ(decoded.pixels, rgba);
    const std::vector<uint8_t> tga = EncodeTGA(decoded.pixels.data(), 4, 3);
    ImagePixels back;
    ASSERT_TRUE(DecodeTGA(tga.data(), tga.size(), &back, true, "test.tga"));
    EXPECT_EQ(back.pixels, rgba);
    EXPECT_EQ(back.hasAlpha, 1);
}

TEST(ImportPictures, DamagedPngIsRefused)
{
    std::vector<uint8_t> rgba(16 * 16 * 4, 200);
    std::vector<uint8_t> png = EncodePng(rgba, 16, 16);
    ImagePixels image;
    for (size_t cut : {size_t(0), size_t(8), size_t(30), png.size() / 2}) {
        EXPECT_FALSE(DecodePNG(png.data(), cut, &image)) << cut;
        EXPECT_TRUE(image.pixels.empty());
    }
    png[png.size() / 2] ^= 0xff;
    png[png.size() / 2 + 1] ^= 0xff;
    EXPECT_FALSE(DecodePNG(png.data(), png.size(), &image));
}

// Three boxes side by side, material m showing picture uris[m]; the last
// material also gets lastExtra inside its pbrMetallicRoughness.
std::string ThreePictureBoxes(const std::array<std::string, 3>& uris, const std::string& lastExtra = "")
{
    GltfWriter w;
    std::string meshes, nodes, images, textures, materials;
    for (int m = 0; m < 3; ++m) {
        const std::string comma = m ? "," : "", index = std::to_string(m);
        meshes += comma + BoxMesh(w, static_cast<float>(m) * 2.0f, 0, 0, 0.5f, m);
        nodes += comma + "{\"name\":\"n" + index + "\",\"mesh\":" + index + "}";
        images += comma + "{\"uri\":\"" + uris[static_cast<size_t>(m)] + "\"}";
        textures += comma + "{\"source\":" + index + "}";
        materials += comma + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + index + "}" +
                     (m == 2 ? lastExtra : "") + "}}";
    }
    return w.Json("\"scene\":0,\"scenes\":[{\"nodes\":[0,1,2]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes +
                  "],\"images\":[" + images + "],\"textures\":[" + textures + "],\"materials\":[" + materials + "]");
}

TEST_F(ImportTest, MaterialPicturesAreConvertedAndMissingOnesWarn)
{
    // One PNG with transparent pixels (kept as TGA), one opaque (BMP), one
    // named but absent.
    std::vector<uint8_t> clear(8 * 8 * 4, 255), solid(8 * 8 * 4, 255);
    clear[3] = 0;
    test::WriteFile(dir.File("leaf.png"), EncodePng(clear, 8, 8));
    test::WriteFile(dir.File("wood.png"), EncodePng(solid, 8, 8));
    const std::string model =
        ThreePictureBoxes({"leaf.png", "wood.png", "gone.png"}, ",\"baseColorFactor\":[0,0.5,1,1]");
    const ToolRun r = Import(Write("pics.gltf", model));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("gone.png"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(dir.File("prod/data/textures/pics/leaf.tga")));
    EXPECT_TRUE(fs::exists(dir.File("prod/data/textures/pics/wood.bmp")));
    auto object = Load("pics");
    ASSERT_EQ(object->textures.size(), 2u);
    EXPECT_STREQ(object->textures[0]->names[0], "pics/leaf.tga");
    EXPECT_STREQ(object->textures[1]->names[0], "pics/wood.bmp");
    ASSERT_EQ(object->materials.size(), 3u);
    // The material whose picture is missing keeps its colour.
    EXPECT_EQ(object->materials[2]->textures[0], -1);
    EXPECT_NEAR(object->materials[2]->colour[2], 1.0f, 1e-6);
}

// Picture names come from the model, which may come from anywhere: whatever
// they say ("..", separators, encoded slashes, absolute paths), the pictures
// land in the object's own texture folder and nothing is written elsewhere.
TEST_F(ImportTest, HostilePictureNamesStayInTheObjectsTextureFolder)
{
    std::vector<uint8_t> solid(8 * 8 * 4, 255);
    test::WriteFile(dir.File("leaf.png"), EncodePng(solid, 8, 8));
    test::WriteFile(dir.File("m/wood.png"), EncodePng(solid, 8, 8));
    const std::string model = ThreePictureBoxes({"../leaf.png", "..%2F..%2F..%2Fwood.png", "/dev/null/..png"});
    const std::string path = Write("m/hostile.gltf", model);
    auto tree = [&] {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), dir.Path()).string());
        files.erase("import.err");
        return files;
    };
    const std::set<std::string> before = tree();
    const ToolRun r = Import(path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> added;
    for (const std::string& file : tree())
        if (!before.count(file)) added.insert(file);
    // The object and its two pictures that exist, under whatever clean
    // names the importer gave them.
    ASSERT_EQ(added.size(), 3u);
    EXPECT_TRUE(added.count("prod/data/objects/hostile.fob"));
    for (const std::string& file : added) {
        if (file == "prod/data/objects/hostile.fob") continue;
        EXPECT_EQ(file.rfind("prod/data/textures/hostile/", 0), 0u) << file;
        EXPECT_EQ(file.find(".."), std::string::npos) << file;
    }
    auto object = Load("hostile");
    ASSERT_EQ(object->textures.size(), 2u);
    for (const auto& texture : object->textures) {
        const std::string name = texture->names[0];
        EXPECT_EQ(name.rfind("hostile/", 0), 0u) << name;
        EXPECT_EQ(name.find('/', 8), std::string::npos) << name;
        EXPECT_TRUE(added.count("prod/data/textures/" + name)) << name;
    }
}

// ---------------------------------------------------------------- real files

class RealModelTest : public ImportTest {
protected:
    void SetUp() override
    {
        if (!fs::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed (" << kModels << "): scripts/setup.sh installs it";
    }
};

TEST_F(RealModelTest, ImportsTheTestModels)
{
    struct Case {
        const char* file;
        const char* name;
        int geometries;
        int triangles;
        int textures;
        int skins;
    };
    const Case cases[] = {
        {"glTF2/BoxTextured-glTF/BoxTextured.gltf", "text", 1, 12, 1, 0},
        {"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", "binary", 1, 12, 1, 0},
        {"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", "embedded", 1, 12, 1, 0},
        {"glTF2/simple_skin/simple_skin.gltf", "skin", 1, 8, 0, 1},
        {"FBX/box.fbx", "fbxbox", 1, 12, 0, 0},
        {"Collada/duck.dae", "duck", 1, 4212, 1, 0},
        {"OBJ/box.obj", "objbox", 1, 12, 0, 0},
    };
    for (const Case& c : cases) {
        const ToolRun r = Import(kModels + "/" + c.file, std::string("--name ") + c.name);
        ASSERT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
        auto object = Load(c.name);
        EXPECT_EQ(static_cast<int>(object->geometries.size()), c.geometries) << c.file;
        int triangles = 0, skins = 0;
        for (const auto& g : object->geometries) {
            triangles += g->triangleCount;
            skins += g->skin ? 1 : 0;
        }
        EXPECT_EQ(triangles, c.triangles) << c.file;
        EXPECT_EQ(skins, c.skins) << c.file;
        EXPECT_EQ(static_cast<int>(object->textures.size()), c.textures) << c.file;
        for (const auto& t : object->textures) EXPECT_TRUE(fs::exists(dir.File(std::string("prod/data/textures/") + t->names[0]))) << t->names[0];
    }
}

// The three forms of the textured box stand the same: one glTF, three files.
TEST_F(RealModelTest, TextBinaryAndEmbeddedBoxesAgree)
{
    std::vector<std::vector<std::pair<std::string, std::array<double, 12>>>> worlds;
    for (const char* f : {"glTF2/BoxTextured-glTF/BoxTextured.gltf", "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
                          "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf"}) {
        ASSERT_EQ(Import(kModels + "/" + f, "--name box").exitCode, 0) << f;
        worlds.push_back(Worlds("box", 0.0f));
    }
    ASSERT_EQ(worlds[0].size(), 2u);
    for (size_t i = 1; i < worlds.size(); ++i) {
        ASSERT_EQ(worlds[i].size(), worlds[0].size());
        for (size_t n = 0; n < worlds[0].size(); ++n) ExpectWorld(worlds[i][n].second, worlds[0][n].second, worlds[0][n].first.c_str());
    }
}

TEST_F(RealModelTest, DamagedFilesFailCleanly)
{
    const char* const files[] = {
        "glTF2/IndexOutOfRange/IndexOutOfRange.gltf", "glTF2/IndexOutOfRange/AllIndicesOutOfRange.gltf",
        "glTF2/RecursiveNodes/RecursiveNodes.gltf",   "glTF2/SchemaFailures/sceneWrongType.gltf",
        "glTF2/MissingBin/BoxTextured.gltf",          "invalid/malformed.obj",
        "invalid/empty.obj",
#if !defined(__SANITIZE_ADDRESS__)
        // Its counts make the reader reserve hundreds of gigabytes: the
        // memory limit of the reader's process turns that into a refusal
        // (under AddressSanitizer there is no such limit).
        "invalid/OutOfMemory.off",
#endif
    };
    for (const char* f : files) {
        const ToolRun r = Import(kModels + "/" + f, "--name broken");
        EXPECT_EQ(r.exitCode, 1) << f << ": " << r.out << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << f << ": " << r.err;
        EXPECT_EQ(r.err.rfind("varneth-import: " + kModels + "/" + f + ": ", 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir.File("prod/data/objects/broken.fob"))) << f;
        EXPECT_FALSE(fs::exists(dir.File("prod/data/objects/broken.fob.part"))) << f;
    }
}

// A glTF 1.0 model: the tool reads it (every reader, in its child), the
// importer in process does not (Assimp's glTF 1.0 reader asserts on damaged
// files and is off there, though it takes the same file names as glTF 2.0).
TEST_F(RealModelTest, GltfOneOnlyThroughTheTool)
{
    const std::string model = kModels + "/glTF/BoxTextured-glTF/BoxTextured.gltf";
    const ToolRun r = Import(model, "--name one");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.File("prod/data/objects/one.fob")));
    ModelImporter importer(ImportOptions{});
    const ImportResult inProcess = importer.ImportFile(model.c_str(), dir.File("inprocess").c_str());
    EXPECT_FALSE(inProcess.ok);
    EXPECT_FALSE(fs::exists(dir.File("inprocess/data/objects/boxtextured.fob")));
}

TEST_F(ImportTest, UnknownClipAndBadArgumentsAreRefused)
{
    const std::string model = Write("arm.gltf", HierarchyModel());
    const ToolRun clip = Import(model, "--clip run");
    EXPECT_EQ(clip.exitCode, 1);
    EXPECT_NE(clip.err.find("\"wave\""), std::string::npos) << clip.err;
    EXPECT_EQ(Import(model, "--fps 0").exitCode, 1);
    EXPECT_EQ(Import(model, "--scale abc").exitCode, 2);
    EXPECT_EQ(Import(dir.File("nothing.gltf")).exitCode, 1);
    EXPECT_EQ(Import(model, "--clip wave").exitCode, 0);
}

TEST(ImportMemory, GarbageNeverBecomesAnObject)
{
    ModelImporter importer(ImportOptions{});
    const std::string junk[] = {"", "{", "glTF\x02\0\0\0", "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"children\":[0]}]}", "o x\nv 1 2\nf 1 9 3\n"};
    for (const std::string& j : junk) {
        std::vector<uint8_t> bytes;
        const ImportResult r = importer.ImportMemory(reinterpret_cast<const uint8_t*>(j.data()), j.size(), "gltf", &bytes);
        if (r.ok) {
            Object object("", nullptr);
            EXPECT_TRUE(LoadObjectBytes(object, bytes.data(), bytes.size(), "")) << j;
        } else {
            EXPECT_FALSE(r.error.empty()) << j;
        }
    }
}

// The readers that hold up against damaged files take their formats in
// process, and only they.
TEST(ImportMemory, SoundReadersWorkInProcess)
{
    struct Case {
        const char* hint;
        std::string model;
        bool ok;
    };
    const Case cases[] = {
        {"gltf", HierarchyModel(), true},
        {"stl", "solid tri\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid tri\n", true},
        // OBJ only through the tool: its reader crashes on some damaged files.
        {"obj", "o tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", false},
    };
    ModelImporter importer(ImportOptions{});
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        const ImportResult r = importer.ImportMemory(reinterpret_cast<const uint8_t*>(c.model.data()), c.model.size(), c.hint, &bytes);
        EXPECT_EQ(r.ok, c.ok) << c.hint << ": " << r.error;
        EXPECT_EQ(bytes.empty(), !c.ok) << c.hint;
    }
}

// The readers switched off in process go back to the heap with the rest of
// the import: a program that imports model after model (the fuzz target,
// the viewer) must not keep a set of readers per model.
TEST(ImportMemory, ImportInProcessKeepsNothingAllocated)
{
    struct Case {
        const char* hint;
        std::string model;
    };
    const Case cases[] = {
        {"stl", "solid tri\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid tri\n"},
        {"gltf", HierarchyModel()},
        {"gltf", "{"},
        {"3ds", "MM"},
    };
    ModelImporter importer(ImportOptions{});
    for (const Case& c : cases) {
        auto importOnce = [&] {
            std::vector<uint8_t> bytes;
            importer.ImportMemory(reinterpret_cast<const uint8_t*>(c.model.data()), c.model.size(), c.hint, &bytes);
        };
        importOnce();  // what Assimp sets up once per process
        EXPECT_EQ(test::HeldAfter(importOnce), 0) << c.hint << " " << c.model.substr(0, 20);
    }
}

// In process only the readers that hold up against damaged files are
// reached: the file that crashes the trueSpace reader is refused as a
// format nobody reads, here and under every other name.
TEST(ImportMemory, CrashingReadersAreOffInProcess)
{
    ModelImporter importer(ImportOptions{});
    const std::string cob = CrashingCobFile();
    for (const char* hint : {"cob", "gltf", "3ds", "stl", ""}) {
        std::vector<uint8_t> bytes;
        const ImportResult r = importer.ImportMemory(reinterpret_cast<const uint8_t*>(cob.data()), cob.size(), hint, &bytes);
        EXPECT_FALSE(r.ok) << hint;
        EXPECT_FALSE(r.error.empty()) << hint;
    }
}

} // namespace
} // namespace varneth
