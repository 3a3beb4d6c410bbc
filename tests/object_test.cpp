// Object files: loader rules, hardening, post-load steps, and writer-to-loader
// round trips. Fixtures are written with ObjectWriter.
#include "anim/object_evaluation.h"
#include "scene/object_setup.h"
#include "anim/node_evaluation.h"
#include "config/engine_config.h"
#include "object/object.h"
#include "object/object_writer.h"
#include "resources/services.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

namespace varneth {
namespace {

using test::LogCapture;
using test::ScratchDir;
using test::TextTableScope;

class ObjectTest : public ::testing::Test {
protected:
    // Resets the global configuration before each test, so a change such as the lodbias set in the
    // LOD test does not carry into later tests.
    void SetUp() override { SetConfigDefaults(&gConfig); }

    // Loads bytes as an object file the way the scene manager does.
    std::unique_ptr<Object> Load(const std::vector<uint8_t>& bytes)
    {
        // Every call writes to the same scratch path, so the tests that call Load in a loop read
        // back only the bytes of the current case.
        test::WriteFile(dir_.File("object.fob"), bytes);
        // The directory is passed with a trailing slash and the file name is passed on its own.
        // The fourth argument is null, as in the other LoadObject calls in this file.
        return LoadObject((dir_.Path() + "/").c_str(), "textures/", "object.fob", nullptr);
    }
    std::unique_ptr<Object> Load(const ObjectWriter& w) { return Load(w.Bytes()); }
    // Text looks the key up in the table that texts_ holds. A test that loads several files must
    // clear log_ first, or an earlier message would still match.
    bool ChunkError() const { return log_.Contains(Text("txt_FOB_ChunkError")); }

    // Declared before log_ and dir_, so the text table exists before the log capture starts.
    TextTableScope texts_;
    LogCapture log_;
    ScratchDir dir_;
};

// Builds an object in code with no file behind it. Every table gets room for 64 records, and the
// curve table gets the largest count allowed, before any Add call is made.
std::unique_ptr<Object> EmptyObject()
{
    auto o = LoadObject("", "", "", nullptr);
    for (int t = 0; t < Object::kTableCount; ++t) o->SetCapacity(static_cast<Object::Table>(t), 64);
    o->SetCapacity(Object::kCurves, Object::kMaxCurves);
    return o;
}

// One triangle at the given node, drawn with material 0, and that material.
void AddOneTriangle(Object& o, int32_t node, const char* name)
{
    // Leaves the name, node and material table empty for the caller to fill in. Triangle material
    // 0 refers to the first material in the object, which is the one added below only if the
    // object had no materials before.
    auto g = std::make_unique<Geometrie>();
    snprintf(g->name, sizeof(g->name), "%s", name);
    g->node = node;
    g->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g->colours.assign(3, {0, 0, 0, 1});
    // The vertex count must agree with the three positions and three colours set above.
    g->vertexCount = 3;
    Triangle t;
    t.corners[0] = 0;
    t.corners[1] = 1;
    t.corners[2] = 2;
    t.material = 0;
    g->triangles.push_back(t);
    o.AddGeometrie(std::move(g));
    o.AddMaterial(std::make_unique<Material>());
}

// The pre-infinity behaviour is always Constant; only the post behaviour can be chosen. The index
// that o.AddCurve returns is what callers store in a record's curves slot.
int AddCurve(Object& o, uint32_t channel, std::initializer_list<std::pair<float, float>> keys, uint32_t post = Constant)
{
    auto c = std::make_unique<AnimCurve>(static_cast<int>(keys.size()), channel, Constant, post);
    for (auto [t, v] : keys) c->AddKey(t, v, 10, 10); // equal tangents: the middle is the mean
    // Finalize runs after every key has been added and before the curve goes into the object.
    c->Finalize();
    return o.AddCurve(std::move(c));
}

// ---- Low-level records for hand-made files ----------------------------------

void NodeRecord(ObjectWriter& w, const char* name, int32_t parent)
{
    w.Name(name);
    w.I32(parent);
    w.I32(0); // transform
    // Indices 0 to 5 give zero translate and rotate, and 6 to 8 give a scale of (1, 1, 1).
    for (int i = 0; i < 9; ++i) w.F32(i >= 6 ? 1.0f : 0.0f); // translate, rotate, scale
    w.F32(1);                                                // visibility
    for (int i = 0; i < 6; ++i) w.F32(0);                    // pivots
    w.I32(0);                                                // curves
}

// Parents are indices into this same chunk, with -1 marking a root. Nodes are named node0, node1
// and so on in the order given.
void Nodes(ObjectWriter& w, std::initializer_list<int32_t> parents)
{
    w.Chunk("NODE");
    w.I32(static_cast<int32_t>(parents.size()));
    int i = 0;
    // The counter goes up after each name is formed, so the first node is node0.
    for (int32_t p : parents) NodeRecord(w, ("node" + std::to_string(i++)).c_str(), p);
}

// A texture count of 0 means no texture indices follow, so the colour triple comes straight after
// texture4. The material test below shows the loader reads that triple only when a material has no
// textures.
void PlainMaterial(ObjectWriter& w, const char* name)
{
    w.Name(name);
    w.I32(0);                              // type
    w.F32(1);                              // diffuse
    w.F32(0);                              // transparency
    for (int k = 0; k < 3; ++k) w.F32(0);  // ambient
    w.I32(0);                              // blend hint
    w.I32(0);                              // no textures
    w.I32(-1);                             // texture4
    for (int k = 0; k < 3; ++k) w.F32(1);  // colour
    w.I32(0);                              // curves
}

// The field order matches the per-vertex layout written below: position, then alpha, then red,
// green and blue.
struct Vertex {
    float x, y, z, a, r, g, b;
};
// fileNormal is the normal stored in the file. The cull-mode test compares it with the normal the
// loader computes from the corners.
struct Tri {
    int32_t corners[3];
    float fileNormal[3];
    int32_t material;
};

// One geometry chunk with the given vertices and triangles, no UV sets.
void Geometry(ObjectWriter& w, std::vector<Vertex> vertices, std::vector<Tri> triangles, int32_t node = 0)
{
    w.Chunk("GEOM");
    // One geometry per chunk.
    w.I32(1);
    w.Name("mesh");
    w.I32(node);
    w.I32(1);
    w.I32(1);
    w.F32(-1);
    w.F32(-1);
    for (int k = 0; k < 3; ++k) w.F32(-1);
    w.I32(static_cast<int32_t>(vertices.size()));
    for (const Vertex& v : vertices) {
        for (float f : {v.x, v.y, v.z, v.a, v.r, v.g, v.b}) w.F32(f);
    }
    w.I32(0); // UV sets
    w.I32(0); // edges
    w.I32(static_cast<int32_t>(triangles.size()));
    for (const Tri& t : triangles) {
        for (int32_t c : t.corners) w.I32(c);
        for (float f : t.fileNormal) w.F32(f);
        w.I32(t.material);
    }
}

// A unit square in z = 0 with opaque black vertices. Under the vertex-colour rules that gives
// neither vertex colours nor translucency.
const std::vector<Vertex> kSquare = {{0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 0}, {1, 1, 0, 1, 0, 0, 0}, {0, 1, 0, 1, 0, 0, 0}};

// Header, one node, one material, then the given chunks and ENDF.
ObjectWriter Minimal(const std::function<void(ObjectWriter&)>& body)
{
    ObjectWriter w;
    w.Header();
    w.Chunk("MATL");
    w.I32(1);
    PlainMaterial(w, "m");
    Nodes(w, {-1});
    body(w);
    w.Chunk("ENDF");
    return w;
}

// ---- The loader's rules ------------------------------------------------------

TEST_F(ObjectTest, HeaderOnlyFileLoadsEmpty)
{
    ObjectWriter w;
    w.Header();
    w.Chunk("ENDF");
    auto o = Load(w);
    EXPECT_TRUE(o->LoadResult());
    // The table index is streamed into the failure message, so a failing expectation names the
    // table.
    for (int t = 0; t < Object::kTableCount; ++t) EXPECT_EQ(o->Count(static_cast<Object::Table>(t)), 0) << t;
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
    EXPECT_TRUE(log_.Contains("Loading object"));
}

TEST_F(ObjectTest, WrongMagicLogsOnceAndReadsNothing)
{
    ObjectWriter w;
    // Four bytes that are not the header magic. The version and the NODE chunk written after them
    // must go unread, which is why exactly one error is expected.
    w.Raw("FANX", 4);
    w.I32(1);
    w.Chunk("NODE");
    auto o = Load(w);
    EXPECT_FALSE(o->LoadResult());
    EXPECT_TRUE(log_.Contains(Text("txt_FOB_Error")));
    EXPECT_EQ(log_.ErrorCount(), 1) << log_.Dump();
}

TEST_F(ObjectTest, MissingFileGivesEmptyObjectWithFinishedBounds)
{
    // No file is written, yet the load counts as a success and gives an empty object whose bounds
    // are still finished.
    auto owner = LoadObject((dir_.Path() + "/").c_str(), "", "absent.fob", nullptr);
    Object& o = *owner;
    EXPECT_TRUE(o.LoadResult());
    EXPECT_EQ(o.Count(Object::kGeometries), 0);
    ASSERT_TRUE(o.bounds);
    // Both the scalar minimum and the first corner hold the empty marker, so an empty object never
    // shows a box made of leftover values.
    EXPECT_EQ(o.bounds->minX, BoundingBox::kEmpty);
    EXPECT_EQ(o.bounds->corners[0][0], BoundingBox::kEmpty);
    EXPECT_TRUE(o.HasName("absent.fob"));
    // The name match is case-sensitive.
    EXPECT_FALSE(o.HasName("Absent.fob"));
}

TEST_F(ObjectTest, UnknownTagEndsLoadingWithoutMessage)
{
    ObjectWriter w;
    w.Header();
    // The tag is unknown, so loading stops here and the ENDF is never reached.
    w.Chunk("XXXX");
    auto o = Load(w);
    EXPECT_FALSE(o->LoadResult());
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
}

TEST_F(ObjectTest, NameOf127CharactersIsReadWhole)
{
    // 127 characters plus the terminator fill 128 bytes. The damaged-file cases show that 128
    // bytes with no NUL are refused, so this is the longest name that can load.
    const std::string longName(127, 'n');
    ObjectWriter w;
    w.Header();
    w.Chunk("NODE");
    w.I32(2);
    NodeRecord(w, longName.c_str(), -1);
    // The second record is read correctly only if the long name took exactly its own space, so its
    // name and parent show that the first record stayed aligned.
    NodeRecord(w, "second", 0);
    w.Chunk("ENDF");
    auto o = Load(w);
    ASSERT_TRUE(o->LoadResult()) << log_.Dump();
    ASSERT_EQ(o->Count(Object::kNodes), 2);
    EXPECT_EQ(std::string(o->nodes[0]->name), longName);
    EXPECT_STREQ(o->nodes[1]->name, "second");
    EXPECT_EQ(o->nodes[1]->parent, 0);
}

TEST_F(ObjectTest, MaterialColourComesFromTheFileOnlyWithoutTextures)
{
    ObjectWriter w;
    w.Header();
    // One plain texture, so texture index 0 is valid for the materials below. The record follows
    // the layout of the texture lambda in the shortest-records test.
    w.Chunk("TEXT");
    w.I32(1);
    w.I32(0);
    w.Name("a.bmp");
    w.I32(0);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}) w.F32(v);
    w.I32(0);
    w.Chunk("MATL");
    w.I32(3);
    // Three materials, with 0, 1 and 3 texture references.
    for (int textureCount : {0, 1, 3}) {
        w.Name(std::string("m").append(std::to_string(textureCount)).c_str());
        w.I32(0);
        w.F32(1);
        w.F32(0);
        for (int k = 0; k < 3; ++k) w.F32(0.1f);
        w.I32(0);
        w.I32(textureCount);
        for (int t = 0; t < textureCount; ++t) {
            w.I32(0);
            // A layer value follows each texture index only when a material has more than one
            // texture. For three textures that writes 10, 11 and 12.
            if (textureCount > 1) w.I32(10 + t); // layer value
        }
        w.I32(-1);
        // The colour triple is present only when there are no textures. For the other two
        // materials the loader must not look for it.
        if (textureCount == 0) {
            w.F32(0.2f);
            w.F32(0.4f);
            w.F32(0.6f);
        }
        w.I32(0);
    }
    w.Chunk("ENDF");
    auto o = Load(w);
    ASSERT_TRUE(o->LoadResult()) << log_.Dump();
    ASSERT_EQ(o->Count(Object::kMaterials), 3);
    const Material& own = *o->materials[0];
    EXPECT_FLOAT_EQ(own.colour[1], 0.4f);
    EXPECT_EQ(own.colour[3], 1.0f);
    EXPECT_EQ(own.specular[0], 1.0f) << "type 0 has white specular";
    const Material& one = *o->materials[1];
    // With a texture the colour is not read from the file; the test expects 1.0 in its place.
    EXPECT_EQ(one.colour[0], 1.0f);
    EXPECT_EQ(one.textures[0], 0);
    EXPECT_EQ(one.textures[1], -1);
    EXPECT_EQ(one.layerValue, 0);
    const Material& three = *o->materials[2];
    EXPECT_EQ(three.textures[1], 0);
    // 10 + 2 is the third layer value written, so later values overwrite earlier ones.
    EXPECT_EQ(three.layerValue, 12) << "the layer value read last";
    EXPECT_STREQ(three.name, "m3");
    EXPECT_TRUE(log_.Contains(Text("txt_MaterialError")));
}

TEST_F(ObjectTest, MaterialBlendHintAndTransparencyCurve)
{
    // Built in code and then written, so the writer lays out the blend hints and the curve.
    auto a = EmptyObject();
    struct Case {
        int32_t blendMode;
    };
    for (int32_t mode : {1, 3, 4, 5}) {
        auto m = std::make_unique<Material>();
        m->blendMode = mode;
        m->transparency = 0.3f;
        a->AddMaterial(std::move(m));
    }
    // Three keys with 0.9 in the middle: the minimum and maximum come from the key values (0.2 and
    // 0.9), not from the first and last keys (0.2 and 0.5).
    a->materials[0]->curves[1] = AddCurve(*a, 41, {{0, 0.2f}, {5, 0.9f}, {10, 0.5f}});
    ObjectWriter w;
    w.WriteObject(*a);
    auto o = Load(w);
    ASSERT_EQ(o->Count(Object::kMaterials), 4) << log_.Dump();
    const int32_t expected[] = {1, 3, 4, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o->materials[static_cast<size_t>(i)]->blendMode, expected[i]);
    EXPECT_FLOAT_EQ(o->materials[0]->transparencyMin, 0.2f);
    EXPECT_FLOAT_EQ(o->materials[0]->transparencyMax, 0.9f);
    EXPECT_EQ(o->materials[0]->animated, 1u);
    // A material with no transparency curve gets its fixed transparency of 0.3 as both its minimum
    // and its maximum.
    EXPECT_FLOAT_EQ(o->materials[1]->transparencyMin, 0.3f);
    EXPECT_FLOAT_EQ(o->materials[1]->transparencyMax, 0.3f);
}

TEST_F(ObjectTest, VertexColourRules)
{
    struct Case {
        const char* name;
        float r, g, b, a;
        int coloured, translucent;
    };
    // Each case sets the colour of one vertex and gives the expected flags. Negative components
    // count as 0, and an alpha above 1 does not make the vertex translucent.
    const Case cases[] = {
        {"black, opaque: no colour", 0, 0, 0, 1, 0, 0},
        {"black, half alpha", 0, 0, 0, 0.5f, 1, 1},
        {"red", 0.5f, 0, 0, 1, 1, 0},
        {"negative components count as black", -1, -2, 0, 1, 0, 0},
        {"alpha above one", 0, 0, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<Vertex> v = kSquare;
        // Only the third vertex changes. The other three stay opaque black, so the flags depend on
        // this one vertex.
        v[2] = {1, 1, 0, c.a, c.r, c.g, c.b};
        // One triangle over vertices 0, 1 and 2, with a +z file normal, drawn with the only
        // material.
        auto o = Load(Minimal([&](ObjectWriter& w) { Geometry(w, v, {{{0, 1, 2}, {0, 0, 1}, 0}}); }));
        ASSERT_EQ(o->Count(Object::kGeometries), 1) << c.name << log_.Dump();
        EXPECT_EQ(o->geometries[0]->hasVertexColours, c.coloured) << c.name;
        EXPECT_EQ(o->geometries[0]->translucentVertexColours, c.translucent) << c.name;
    }
}

TEST_F(ObjectTest, LastTriangleDecidesTheCullMode)
{
    // The square's triangles face +z in the file; in the engine frame
    // (x, y negated) the computed normal is still +z.
    struct Case {
        const char* name;
        float first[3], last[3];
        int32_t cullMode;
        float lastNormalZ;
    };
    // Cull mode 2 is expected when the last triangle's file normal agrees with the computed +z
    // normal, and 3 when it is opposite. A zero file normal gives 3 and turns the computed normal
    // round to -z.
    const Case cases[] = {
        {"both agree", {0, 0, 1}, {0, 0, 1}, 2, 1},
        {"last opposite", {0, 0, 1}, {0, 0, -1}, 3, 1},
        {"first opposite, last agrees", {0, 0, -1}, {0, 0, 1}, 2, 1},
        {"last without normal is turned round", {0, 0, 1}, {0, 0, 0}, 3, -1},
    };
    for (const Case& c : cases) {
        auto o = Load(Minimal([&](ObjectWriter& w) {
            // The first triangle uses corners 0, 1, 2 and the second 0, 2, 3. Both wind the same
            // way, so only the stored normals differ between cases.
            Geometry(w, kSquare, {{{0, 1, 2}, {c.first[0], c.first[1], c.first[2]}, 0}, {{0, 2, 3}, {c.last[0], c.last[1], c.last[2]}, 0}});
        }));
        ASSERT_EQ(o->Count(Object::kGeometries), 1) << c.name << log_.Dump();
        const Geometrie& g = *o->geometries[0];
        EXPECT_EQ(g.cullMode, c.cullMode) << c.name;
        // Only the last triangle's normal is checked, because that triangle sets the cull mode.
        EXPECT_NEAR(g.triangles[1].normal[2], c.lastNormalZ, 1e-5f) << c.name;
    }
}

TEST_F(ObjectTest, ExtraUVSetsAreReadAndDropped)
{
    // Written by hand because Geometry() has no UV sets. This geometry has node 0, both shadow
    // flags 0, and five -1 floats.
    auto o = Load(Minimal([](ObjectWriter& w) {
        w.Chunk("GEOM");
        w.I32(1);
        w.Name("uv");
        w.I32(0);
        w.I32(0);
        w.I32(0);
        for (int k = 0; k < 5; ++k) w.F32(-1);
        w.I32(3);
        for (const Vertex& v : {kSquare[0], kSquare[1], kSquare[2]}) {
            for (float f : {v.x, v.y, v.z, v.a, v.r, v.g, v.b}) w.F32(f);
        }
        w.I32(3); // three UV sets of three coordinates
        // Set s gives its k-th coordinate as (s, 0.25k). For set 1, coordinate 2 is (1, 0.5).
        for (int s = 0; s < 3; ++s) {
            w.I32(3);
            for (int k = 0; k < 3; ++k) {
                w.F32(static_cast<float>(s));
                w.F32(0.25f * k);
            }
        }
        w.I32(1); // one hard edge
        w.I32(0);
        w.I32(0);
        w.I32(1);
        w.I32(1);
        for (int c : {0, 1, 2}) w.I32(c);
        // Each triangle gives one index triple per UV set that was read, including the third set,
        // which is not kept. Reading it keeps the normal and material after it aligned.
        for (int s = 0; s < 3; ++s) {
            for (int c : {0, 1, 2}) w.I32(c);
        }
        for (float f : {0.0f, 0.0f, 1.0f}) w.F32(f);
        w.I32(0);
    }));
    ASSERT_TRUE(o->LoadResult()) << log_.Dump();
    const Geometrie& g = *o->geometries[0];
    // Only two of the three sets are kept.
    EXPECT_EQ(g.uvSetCount, 2);
    EXPECT_EQ(g.uvCount[1], 3);
    // The index of set 1 at corner 2 is stored as written in the file.
    EXPECT_EQ(g.triangles[0].uv1[2], 2);
    // After mesh preparation the coordinates live in the render vertices.
    const int32_t corner = g.triangles[0].renderVertices[2];
    ASSERT_GE(corner, 0);
    // Corner 2 uses coordinate 2 of set 1, which is (1, 0.5). u stays 1, and v becomes 1 - 0.5 =
    // 0.5.
    EXPECT_FLOAT_EQ(g.renderUV1[static_cast<size_t>(corner)][0], 1.0f) << "set 1, not the dropped set 2";
    EXPECT_FLOAT_EQ(g.renderUV1[static_cast<size_t>(corner)][1], 0.5f) << "v becomes 1 - v";
    EXPECT_EQ(g.edges[0].hard, 1);
    EXPECT_TRUE(log_.Contains(Text("txt_UVSetError")));
}

TEST_F(ObjectTest, SpotLightRecordIs12BytesLonger)
{
    // Each call builds a one-light object and measures the whole written file. The difference
    // between the two sizes is therefore the difference between the light records alone: 12 bytes,
    // or three 4-byte values.
    auto sizeOf = [](int32_t type) {
        auto o = EmptyObject();
        auto l = std::make_unique<Light>();
        l->type = type;
        o->AddLight(std::move(l));
        ObjectWriter w;
        w.WriteObject(*o);
        return w.Bytes().size();
    };
    EXPECT_EQ(sizeOf(Light::kSpot), sizeOf(Light::kPoint) + 12);
}

TEST_F(ObjectTest, SkinInfluencesKeepTwoJointsByWeight)
{
    struct Influence {
        int32_t joint;
        float weight;
    };
    struct Case {
        const char* name;
        std::vector<Influence> influences;
        int32_t joint1, joint2, mode;
    };
    // Each case gives the influences of vertex 0 and the joints and mode the test expects. Weight
    // 0 keeps no joint. In the three-influence case the first two in the file are also the two
    // heaviest.
    const std::vector<Case> cases = {
        {"one influence of weight 1", {{1, 1.0f}}, 1, -1, 1},
        {"one influence of weight 0", {{1, 0.0f}}, -1, -1, 0},
        {"two influences", {{1, 0.25f}, {2, 0.75f}}, 1, 2, 3},
        {"three influences keep the first two", {{2, 0.5f}, {1, 0.3f}, {0, 0.2f}}, 2, 1, 3},
        {"none", {}, -1, -1, 0},
    };
    for (const Case& c : cases) {
        ObjectWriter w;
        w.Header();
        w.Chunk("MATL");
        w.I32(1);
        PlainMaterial(w, "m");
        // A root with two children, so joints 0 to 2 are valid node indices.
        Nodes(w, {-1, 0, 0});
        Geometry(w, kSquare, {{{0, 1, 2}, {0, 0, 1}, 0}});
        w.Chunk("SKIN");
        w.I32(1);
        w.Name("skin");
        w.I32(0);
        // Only vertex 0 has influences in the file. The test expects vertices 1 to 3 to get
        // entries of mode 0.
        w.I32(1); // only the first vertex is given
        w.I32(static_cast<int32_t>(c.influences.size()));
        for (const Influence& i : c.influences) {
            w.I32(i.joint);
            w.F32(i.weight);
        }
        w.Chunk("ENDF");
        auto loaded = Load(w);
        ASSERT_TRUE(loaded->LoadResult()) << c.name << log_.Dump();
        const Skincluster* skin = loaded->geometries[0]->skin.get();
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->vertices.size(), 4u) << "one entry per geometry vertex";
        EXPECT_EQ(skin->vertices[0].joint1, c.joint1) << c.name;
        EXPECT_EQ(skin->vertices[0].joint2, c.joint2) << c.name;
        EXPECT_EQ(skin->vertices[0].mode, c.mode) << c.name;
        EXPECT_EQ(skin->vertices[3].mode, 0) << c.name;
        // Vertex 1 is at x = 1 in the file. Negating x into the engine frame gives the -1 stored
        // as its bind position.
        EXPECT_FLOAT_EQ(skin->vertices[1].source[0], -1.0f) << "bind position in the engine frame";
    }
}

// ---- Post-load steps -----------------------------------------------------------

TEST_F(ObjectTest, NodeOrderListsParentsFirst)
{
    ObjectWriter w;
    w.Header();
    // Tracing the parents: node 0 is the root, node 2's parent is 0, node 1's parent is 2, and
    // node 3's parent is 1. That gives the order 0, 2, 1, 3.
    Nodes(w, {-1, 2, 0, 1, 5, 4});
    w.Chunk("ENDF");
    auto o = Load(w);
    ASSERT_TRUE(o->LoadResult()) << log_.Dump();
    // 4 and 5 are each other's parent: never listed (and never evaluated).
    EXPECT_EQ(o->nodeOrder, (std::vector<int32_t>{0, 2, 1, 3}));
}

TEST_F(ObjectTest, LODRangesAndChoice)
{
    auto a = EmptyObject();
    // Node 0 carries the group, and each of the three geometries sits on its own node, 1 to 3.
    for (int i = 0; i < 4; ++i) a->AddNode(std::make_unique<TransformNode>());
    a->AddMaterial(std::make_unique<Material>());
    for (int i = 0; i < 3; ++i) {
        auto g = std::make_unique<Geometrie>();
        g->node = i + 1;
        g->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        g->vertexCount = 3;
        Triangle t;
        t.corners[0] = 0;
        t.corners[1] = 1;
        t.corners[2] = 2;
        t.material = 0;
        g->triangles.push_back(t);
        a->AddGeometrie(std::move(g));
    }
    auto group = std::make_unique<LODGroup>();
    group->entryCapacity = 3;
    // Each entry is a near distance and a geometry index. A range ends at the next entry's near
    // distance, and the last range ends at 999999.
    group->AddEntry(0, 0);
    group->AddEntry(50, 1);
    group->AddEntry(200, 2);
    group->node = 0;
    a->AddLODGroup(std::move(group));
    auto same = std::make_unique<LODGroup>();
    same->entryCapacity = 2;
    // Two entries with the same near distance 30: the first ends at 30, so its range is empty.
    same->AddEntry(30, 0);
    same->AddEntry(30, 1);
    a->AddLODGroup(std::move(same));
    auto instance = std::make_unique<Instance>();
    instance->geometry = 2;
    instance->node = 0;
    a->AddInstance(std::move(instance));
    ObjectWriter w;
    w.WriteObject(*a);
    auto o = Load(w);
    ASSERT_EQ(o->Count(Object::kLodGroups), 2) << log_.Dump();
    const LODGroup& g = *o->lodGroups[0];
    const float fars[] = {50, 200, 999999};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.entries[static_cast<size_t>(i)].geometry, i);
        EXPECT_EQ(g.entries[static_cast<size_t>(i)].farDistance, fars[i]);
    }
    EXPECT_EQ(o->lodGroups[1]->entries[0].farDistance, 30.0f) << "equal near distances: empty ranges";
    // Membership: the last group naming a geometry wins.
    EXPECT_EQ(o->geometries[0]->lodGroup, 1);
    EXPECT_EQ(o->geometries[2]->lodGroup, 0);
    EXPECT_EQ(o->instances[0]->lodGroup, 0);

    // The box centre of the first member is (0.5, 0.5, 0); measure along z.
    struct Choice {
        float distance;
        int32_t geometry;
    };
    // The camera sits straight above the box centre, so the distance is the z value. 50 still
    // picks entry 0, so a range includes its far end. 100 and 200 fall in entry 1's range, which
    // ends at 200, and 300 is in entry 2.
    for (Choice c : {Choice{10, 0}, Choice{50, 0}, Choice{100, 1}, Choice{200, 1}, Choice{300, 2}}) {
        const float camera[3] = {0.5f, 0.5f, c.distance};
        EXPECT_EQ(o->ChooseLOD(0, -1, camera), c.geometry) << c.distance;
    }
    // gConfig is reset in SetUp, so this bias stays inside this test.
    gConfig.lodbias = 2.0f;
    const float camera[3] = {0.5f, 0.5f, 150};
    EXPECT_EQ(o->ChooseLOD(0, -1, camera), 1);
    const float far[3] = {0.5f, 0.5f, 1.0e7f};
    EXPECT_EQ(o->ChooseLOD(0, -1, far), 2) << "beyond all ranges: the last entry";
}

TEST_F(ObjectTest, ParticleEmitterNames)
{
    struct Case {
        const char* name;
        bool emitter;
    };
    // The name must hold "particlespark" in any case, with at least one character before or after
    // it. The bare word and shorter words do not count.
    const Case cases[] = {
        {"xparticlespark", true}, {"particlesparkx", true}, {"My_ParticleSpark_01", true},
        {"particlespark", false}, {"particlespar", false},  {"spark", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Object::IsParticleEmitterName(c.name), c.emitter) << c.name;

    ObjectWriter w;
    w.Header();
    w.Chunk("NODE");
    w.I32(4);
    NodeRecord(w, "aparticlespark", -1);
    NodeRecord(w, "PARTICLESPARKb", -1);
    NodeRecord(w, "cparticlespark", -1);
    // Only the bare word, which is not an emitter, so three of the four nodes count.
    NodeRecord(w, "particlespark", -1);
    w.Chunk("ENDF");
    auto o = Load(w);
    EXPECT_EQ(o->ParticleEmitterCount(), 3);
    EXPECT_EQ(o->Capacity(Object::kParticleSystems), 21);
    // The file has no TEXT chunk, so the one texture is the spark texture that the loader adds for
    // the emitters.
    ASSERT_EQ(o->Count(Object::kTextures), 1);
    EXPECT_STREQ(o->textures[0]->names[0], "data/textures/particles/spark6.bmp");
    EXPECT_TRUE(log_.Contains("adding particlesystem"));
}

// ---- Hardening -------------------------------------------------------------------

TEST_F(ObjectTest, DamagedFilesAreRefusedWithChunkError)
{
    struct Case {
        const char* name;
        std::function<void(ObjectWriter&)> body;
    };
    // 128 bytes with no NUL, used by the unterminated-name case.
    const std::string unterminated(128, 'x');
    // Each body is written after Minimal's one material and one root node. The valid indices are
    // therefore material 0 and node 0, and there are no textures, geometries or cameras. Each case
    // puts one value just out of range, or breaks the layout.
    const Case cases[] = {
        {"negative node count", [](ObjectWriter& w) { w.Chunk("NODE"); w.I32(-1); }},
        {"node count beyond the file", [](ObjectWriter& w) { w.Chunk("NODE"); w.I32(0x7fffffff); }},
        {"parent outside the chunk", [](ObjectWriter& w) { Nodes(w, {-1, 5}); }},
        {"node type 2", [](ObjectWriter& w) {
             w.Chunk("NODE");
             w.I32(1);
             w.Name("n");
             w.I32(-1);
             // The record stops after the type, because type 2 is refused before anything else is
             // read.
             w.I32(2);
         }},
        {"name without NUL in 128 bytes", [&](ObjectWriter& w) {
             w.Chunk("NODE");
             w.I32(1);
             w.Raw(unterminated.data(), unterminated.size());
             w.I32(-1);
         }},
        {"geometry node outside the table", [](ObjectWriter& w) { Geometry(w, kSquare, {}, 9); }},
        {"triangle corner outside the vertices", [](ObjectWriter& w) { Geometry(w, kSquare, {{{0, 1, 4}, {0, 0, 1}, 0}}); }},
        {"triangle material outside the table", [](ObjectWriter& w) { Geometry(w, kSquare, {{{0, 1, 2}, {0, 0, 1}, 1}}); }},
        {"negative vertex count", [](ObjectWriter& w) {
             w.Chunk("GEOM");
             w.I32(1);
             w.Name("g");
             w.I32(0);
             for (int k = 0; k < 7; ++k) w.I32(0);
             w.I32(-4);
         }},
        {"material texture outside the table", [](ObjectWriter& w) {
             w.Chunk("MATL");
             w.I32(1);
             w.Name("m");
             w.I32(0);
             for (int k = 0; k < 5; ++k) w.F32(0);
             w.I32(0);
             w.I32(1);
             w.I32(0); // no texture chunk: index 0 is outside
         }},
        {"texture kind 5", [](ObjectWriter& w) {
             w.Chunk("TEXT");
             w.I32(1);
             w.I32(5);
             w.Name("t.bmp");
             for (int k = 0; k < 10; ++k) w.I32(0);
         }},
        {"more than 5000 curves", [](ObjectWriter& w) {
             w.Chunk("NODE");
             w.I32(1);
             w.Name("n");
             w.I32(-1);
             w.I32(0);
             for (int k = 0; k < 16; ++k) w.F32(0);
             // One more than the limit of 5000. Each curve is four ints, which are not checked
             // here.
             w.I32(5001);
             for (int c = 0; c < 5001; ++c) {
                 w.I32(0);
                 w.I32(4);
                 w.I32(4);
                 w.I32(0);
             }
         }},
        {"negative key count", [](ObjectWriter& w) {
             w.Chunk("NODE");
             w.I32(1);
             w.Name("n");
             w.I32(-1);
             w.I32(0);
             for (int k = 0; k < 16; ++k) w.F32(0);
             w.I32(1);
             w.I32(0);
             w.I32(4);
             w.I32(4);
             // Here the only curve has a key count of -1.
             w.I32(-1);
         }},
        {"skin of a missing geometry", [](ObjectWriter& w) {
             w.Chunk("SKIN");
             w.I32(1);
             w.Name("s");
             w.I32(0);
             w.I32(0);
         }},
        {"skin with more vertices than its geometry", [](ObjectWriter& w) {
             Geometry(w, kSquare, {});
             w.Chunk("SKIN");
             w.I32(1);
             w.Name("s");
             w.I32(0);
             // The square has four vertices, so five skin entries are too many.
             w.I32(5);
             for (int v = 0; v < 5; ++v) w.I32(0);
         }},
        {"skin joint outside the nodes", [](ObjectWriter& w) {
             Geometry(w, kSquare, {});
             w.Chunk("SKIN");
             w.I32(1);
             w.Name("s");
             w.I32(0);
             w.I32(1);
             w.I32(1);
             // Joint 3 is past the single node that Minimal writes.
             w.I32(3);
             w.F32(1);
         }},
        {"constraint target outside the nodes", [](ObjectWriter& w) {
             w.Chunk("CSTR");
             w.I32(1);
             w.I32(0);
             w.I32(0);
             w.I32(1);
         }},
        {"instance of a missing geometry", [](ObjectWriter& w) {
             w.Chunk("INST");
             w.I32(1);
             w.I32(0);
             w.I32(0);
         }},
        {"flare texture outside the table", [](ObjectWriter& w) {
             w.Chunk("LIGT");
             w.I32(1);
             w.Name("l");
             w.I32(0);
             w.I32(0);
             w.I32(0);
             w.I32(1);
             w.I32(0);
             w.F32(1);
             w.I32(0);
         }},
        {"camera node outside the table", [](ObjectWriter& w) {
             w.Chunk("CAMR");
             w.I32(1);
             w.Name("c");
             w.I32(1);
             for (int k = 0; k < 6; ++k) w.F32(1);
             w.I32(0);
         }},
        {"a chunk given twice", [](ObjectWriter& w) { Nodes(w, {-1}); }},
        {"missing chunk marker", [](ObjectWriter& w) { w.I32(0); }},
    };
    for (const Case& c : cases) {
        // Clearing per case makes ChunkError report only this load.
        log_.Clear();
        auto o = Load(Minimal(c.body));
        EXPECT_FALSE(o->LoadResult()) << c.name;
        EXPECT_TRUE(ChunkError()) << c.name << "\n" << log_.Dump();
    }
}

// ---- Round trips -------------------------------------------------------------------

std::unique_ptr<Object> RichObject()
{
    // Builds one object that uses each kind of record the writer handles. Its tables, indices and
    // curves all refer to each other, so one round trip covers them together.
    auto o = EmptyObject();
    // Curves go in the loader's order: textures, materials, nodes, cameras, lights.
    auto wood = std::make_unique<TextureRecord>();
    wood->nameCount = 1;
    strcpy(wood->names[0], "wood.bmp");
    wood->placement[TextureRecord::kRepeatU] = 2;
    // Texture 0's U offset cycles between 0 and 1 over ten frames.
    wood->curves[TextureRecord::kOffsetU] = AddCurve(*o, 15, {{0, 0}, {10, 1}}, Cycle);
    o->AddTexture(std::move(wood));
    auto cube = std::make_unique<TextureRecord>();
    // Kind 2 carries six names, one per face.
    cube->kind = 2;
    cube->texGenMode = 2;
    cube->nameCount = 6;
    for (int f = 0; f < 6; ++f) snprintf(cube->names[f], sizeof(cube->names[f]), "sky%d.jpg", f);
    o->AddTexture(std::move(cube));
    auto bump = std::make_unique<TextureRecord>();
    bump->kind = 3;
    bump->strength = 2.5f;
    bump->nameCount = 1;
    strcpy(bump->names[0], "bump.tga");
    o->AddTexture(std::move(bump));

    auto plain = std::make_unique<Material>();
    strcpy(plain->name, "plain");
    plain->colour[0] = 0.2f;
    plain->colour[1] = 0.4f;
    plain->colour[2] = 0.6f;
    plain->specular[0] = plain->specular[1] = plain->specular[2] = 1;
    o->AddMaterial(std::move(plain));
    auto shiny = std::make_unique<Material>();
    strcpy(shiny->name, "shiny");
    shiny->type = 1;
    // Texture slot 0 is texture 0, slot 1 is the bump texture 2, and slot 3 is the cube texture 1.
    // Slot 2 is left at its default.
    shiny->textures[0] = 0;
    shiny->textures[1] = 2;
    shiny->textures[3] = 1;
    shiny->layerValue = 3;
    shiny->specular[0] = 0.1f;
    shiny->cosinePower = 20;
    shiny->blendMode = 4;
    shiny->curves[1] = AddCurve(*o, 41, {{0, 0.1f}, {10, 0.8f}});
    o->AddMaterial(std::move(shiny));

    // The third name holds "particlespark", so loading adds the spark texture. That is why the
    // loaded object has four textures.
    const char* names[] = {"root", "joint", "emitter_particlespark1", "far", "camera"};
    const int32_t parents[] = {-1, 0, 0, 0, -1};
    for (int i = 0; i < 5; ++i) {
        auto n = std::make_unique<TransformNode>();
        strcpy(n->name, names[i]);
        n->parent = parents[i];
        // Node i sits at z = i.
        n->translate[2] = static_cast<float>(i);
        o->AddNode(std::move(n));
    }
    o->nodes[0]->rotatePivot[0] = 1;
    o->nodes[0]->scalePivot[1] = 2;
    o->nodes[0]->curves[TransformNode::kTranslateX] = AddCurve(*o, 0, {{0, 0}, {10, 4}}, Oscillate);
    // A single-key curve. The creation test shows such a curve leaves the record unanimated but is
    // applied once.
    o->nodes[0]->curves[TransformNode::kRotateY] = AddCurve(*o, 4, {{0, 30}});
    o->nodes[1]->kind = 1;
    o->nodes[1]->jointOrient[2] = 45;
    o->nodes[3]->constraintCapacity = 1;
    // Node 3 gets a point constraint to node 1. The update test checks that their world
    // translations match.
    o->nodes[3]->AddConstraint(static_cast<uint32_t>(ConstraintKind::Point), 1);

    for (int gi = 0; gi < 2; ++gi) {
        auto g = std::make_unique<Geometrie>();
        snprintf(g->name, sizeof(g->name), "mesh%d", gi);
        // Geometry 0 hangs on the root and geometry 1 on node 3.
        g->node = gi == 0 ? 0 : 3;
        g->castShadows = gi;
        g->nearClip = 0.5f;
        g->fogColour[0] = 0.3f;
        g->positions = {{0, 0, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 1}};
        // Only vertex 2 is coloured, red with alpha 0.5, so both geometries get vertex colours and
        // translucency.
        g->colours = {{0, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 0.5f}, {0, 0, 0, 1}};
        g->vertexCount = 4;
        g->uvSetCount = 1 + gi;
        for (int s = 0; s < g->uvSetCount; ++s) {
            g->uvCount[s] = 4;
            g->uvSets[static_cast<size_t>(s)] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        }
        g->edges = {{0, 1, -1, -1, 1}, {1, 2, -1, -1, 0}};
        for (int t = 0; t < 2; ++t) {
            Triangle tri;
            const int32_t c[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (int k = 0; k < 3; ++k) {
                tri.corners[k] = c[t][k];
                tri.uv0[k] = c[t][k];
                // Geometry 1 gets a second set whose indices run in reverse, 3 - c, so the two
                // sets can be told apart after loading.
                if (gi == 1) tri.uv1[k] = 3 - c[t][k];
            }
            // Triangle t is drawn with material t: triangle 0 with "plain" and triangle 1 with
            // "shiny".
            tri.material = t;
            g->triangles.push_back(tri);
        }
        o->AddGeometrie(std::move(g));
    }
    auto skin = std::make_unique<Skincluster>();
    strcpy(skin->name, "skin");
    skin->geometry = 0;
    // Vertex 3 gets joint 1 alone with weight 1. The others pair joints 1 and 0 with weights 0,
    // 0.25 and 0.5.
    for (int v = 0; v < 4; ++v) {
        SkinVertex sv;
        sv.joint1 = 1;
        sv.joint2 = v == 3 ? -1 : 0;
        sv.weight = v == 3 ? 1.0f : 0.25f * v;
        o->geometries[0]->skin = nullptr;
        skin->vertices.push_back(sv);
    }
    o->geometries[0]->skin = std::move(skin);

    auto group = std::make_unique<LODGroup>();
    group->entryCapacity = 2;
    group->node = 0;
    // Geometry 0 is used from distance 0 and geometry 1 from 40.
    group->AddEntry(0, 0);
    group->AddEntry(40, 1);
    o->AddLODGroup(std::move(group));

    auto camera = std::make_unique<Camera>(0.1f, 500, false);
    strcpy(camera->name, "cam");
    camera->node = 4;
    camera->channels[Camera::kFocalLength] = 35;
    camera->background = 0x80ff40;
    camera->hasBackground = 1;
    camera->curves[Camera::kFocalLength] = AddCurve(*o, 30, {{0, 35}, {20, 50}});
    o->AddCamera(std::move(camera));
    auto free = std::make_unique<Camera>(1, 100, true);
    strcpy(free->name, "free");
    free->hasBackground = 1;
    o->AddCamera(std::move(free));

    struct L {
        const char* name;
        int32_t type, decay, flare, node;
    };
    // Only "sun" has a flare texture, texture 0. The three others light geometry.
    for (L l : {L{"lamp", Light::kPoint, 2, -1, 1}, L{"spot", Light::kSpot, 1, -1, 0}, L{"amb", Light::kAmbient, 0, -1, -1},
                L{"sun", Light::kDirectional, 0, 0, 0}}) {
        auto light = std::make_unique<Light>();
        strcpy(light->name, l.name);
        light->type = l.type;
        light->decay = l.decay;
        light->node = l.node;
        light->flareTexture = l.flare;
        light->lightsGeometry = l.flare == -1;
        light->isFlare = l.flare != -1;
        light->colour[0] = 0.7f;
        light->ambientShade = l.type == Light::kAmbient ? 0.3f : 0.0f;
        light->coneAngle = l.type == Light::kSpot ? 20.0f : 0.0f;
        light->coneFalloff = l.type == Light::kSpot ? 5.0f : 0.0f;
        light->intensity = 1.5f;
        light->castShadows = 1;
        o->AddLight(std::move(light));
    }
    // Intensity keys 1 and 2 at frames 0 and 10 give the mean 1.5 at frame 5, which the update
    // test expects.
    o->lights[0]->curves[Light::kIntensity] = AddCurve(*o, 23, {{0, 1}, {10, 2}});

    auto instance = std::make_unique<Instance>();
    instance->geometry = 1;
    // An instance of geometry 1 placed at the camera's node.
    instance->node = 4;
    o->AddInstance(std::move(instance));
    return o;
}

// Compares the state the loader derives after reading, not the file fields. Matrices, triangles
// and skin vertices are compared byte for byte. Each loop runs only up to the shorter table, so a
// count mismatch is reported by the first loop and no index goes out of range.
void ExpectSameDerivedState(const Object& a, const Object& b)
{
    for (int t = 0; t < Object::kTableCount; ++t) {
        EXPECT_EQ(a.Count(static_cast<Object::Table>(t)), b.Count(static_cast<Object::Table>(t))) << "table " << t;
    }
    EXPECT_EQ(a.nodeOrder, b.nodeOrder);
    for (size_t i = 0; i < a.nodes.size() && i < b.nodes.size(); ++i) {
        EXPECT_EQ(0, memcmp(&a.nodes[i]->worldMatrix, &b.nodes[i]->worldMatrix, sizeof(Matrix43))) << "node " << i;
        EXPECT_EQ(0, memcmp(&a.nodes[i]->bindMatrix, &b.nodes[i]->bindMatrix, sizeof(Matrix43))) << "node " << i;
        EXPECT_EQ(a.nodes[i]->animated, b.nodes[i]->animated);
        EXPECT_EQ(a.nodes[i]->constraintCapacity, b.nodes[i]->constraintCapacity);
        EXPECT_EQ(0, memcmp(a.nodes[i]->curves, b.nodes[i]->curves, sizeof(a.nodes[i]->curves)));
    }
    for (size_t i = 0; i < a.geometries.size() && i < b.geometries.size(); ++i) {
        const Geometrie& x = *a.geometries[i];
        const Geometrie& y = *b.geometries[i];
        EXPECT_EQ(x.cullMode, y.cullMode);
        EXPECT_EQ(x.hasVertexColours, y.hasVertexColours);
        EXPECT_EQ(x.translucentVertexColours, y.translucentVertexColours);
        EXPECT_EQ(x.lodGroup, y.lodGroup);
        EXPECT_EQ(x.MaterialCount(), y.MaterialCount());
        for (size_t t = 0; t < x.triangles.size() && t < y.triangles.size(); ++t) {
            EXPECT_EQ(0, memcmp(&x.triangles[t], &y.triangles[t], sizeof(Triangle))) << "geometry " << i << " triangle " << t;
        }
        EXPECT_EQ(x.skin != nullptr, y.skin != nullptr);
        if (x.skin && y.skin) {
            for (size_t v = 0; v < x.skin->vertices.size(); ++v) {
                EXPECT_EQ(0, memcmp(&x.skin->vertices[v], &y.skin->vertices[v], sizeof(SkinVertex))) << "skin vertex " << v;
            }
        }
    }
    for (size_t i = 0; i < a.materials.size() && i < b.materials.size(); ++i) {
        const Material& x = *a.materials[i];
        const Material& y = *b.materials[i];
        EXPECT_EQ(x.blendMode, y.blendMode);
        EXPECT_EQ(x.transparencyMin, y.transparencyMin);
        EXPECT_EQ(x.transparencyMax, y.transparencyMax);
        EXPECT_EQ(x.layerValue, y.layerValue);
        EXPECT_EQ(0, memcmp(x.textures, y.textures, sizeof(x.textures)));
        EXPECT_EQ(0, memcmp(x.diffuseOut, y.diffuseOut, sizeof(x.diffuseOut)));
    }
    for (size_t i = 0; i < a.lights.size() && i < b.lights.size(); ++i) {
        EXPECT_EQ(a.lights[i]->range, b.lights[i]->range);
        EXPECT_EQ(a.lights[i]->coneAngle, b.lights[i]->coneAngle);
        EXPECT_EQ(a.lights[i]->lightsGeometry, b.lights[i]->lightsGeometry);
    }
    for (size_t i = 0; i < a.cameras.size() && i < b.cameras.size(); ++i) {
        EXPECT_EQ(a.cameras[i]->background, b.cameras[i]->background);
        EXPECT_EQ(a.cameras[i]->ownNode != nullptr, b.cameras[i]->ownNode != nullptr);
        EXPECT_EQ(0, memcmp(&a.cameras[i]->viewMatrix, &b.cameras[i]->viewMatrix, sizeof(Matrix43)));
    }
    for (int k = 0; k < 3; ++k) {
        // Corners 0 and 6 of the box are compared.
        EXPECT_EQ(a.bounds->corners[0][k], b.bounds->corners[0][k]);
        EXPECT_EQ(a.bounds->corners[6][k], b.bounds->corners[6][k]);
    }
}

TEST_F(ObjectTest, WriterToLoaderRoundTripKeepsEveryRecord)
{
    auto built = RichObject();
    ObjectWriter first;
    first.WriteObject(*built);
    auto loaded = Load(first);
    ASSERT_TRUE(loaded->LoadResult()) << log_.Dump();
    EXPECT_EQ(log_.ErrorCount(), 0) << log_.Dump();
    // Six curves were added: one texture, one material, two on node 0, one camera and one light.
    EXPECT_EQ(loaded->Count(Object::kTextures), 4) << "three from the file and the spark";
    EXPECT_EQ(loaded->Count(Object::kCurves), 6);
    EXPECT_EQ(loaded->cameras[0]->background, 0x80ff40u);
    EXPECT_STREQ(loaded->textures[1]->names[5], "sky5.jpg");
    EXPECT_EQ(loaded->textures[1]->texGenMode, 2);
    EXPECT_FLOAT_EQ(loaded->textures[2]->strength, 2.5f);
    EXPECT_FLOAT_EQ(loaded->lights[1]->coneAngle, 20.0f);
    EXPECT_EQ(loaded->nodes[3]->constraints.size(), 1u);
    EXPECT_EQ(loaded->materials[1]->layerValue, 3);
    EXPECT_EQ(loaded->geometries[1]->uvSetCount, 2);

    // The first file is written from an object built in code. The second and third are both
    // written from loaded objects, so equal bytes mean that a load followed by a write changes
    // nothing.
    ObjectWriter second;
    second.WriteObject(*loaded);
    auto reloaded = Load(second);
    ObjectWriter third;
    third.WriteObject(*reloaded);
    EXPECT_EQ(second.Bytes(), third.Bytes());
    ExpectSameDerivedState(*loaded, *reloaded);

    // Every prefix of the file is refused with a message, never read past.
    const std::vector<uint8_t>& bytes = second.Bytes();
    // Steps of 7 bytes include the empty prefix at n = 0. Each prefix must stop with exactly one
    // logged error.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        log_.Clear();
        auto partial = LoadObject("", "", "", nullptr);
        EXPECT_FALSE(LoadObjectBytes(*partial, bytes.data(), n, "")) << n;
        EXPECT_EQ(log_.ErrorCount(), 1) << n << log_.Dump();
    }
}

TEST_F(ObjectTest, UpdateEvaluatesCurvesThenConstraints)
{
    auto built = RichObject();
    ObjectWriter w;
    w.WriteObject(*built);
    auto o = Load(w);
    ASSERT_TRUE(o->LoadResult()) << log_.Dump();
    // One update at frame 5 through camera 0.
    UpdateObject(*o, o->GetCamera(0), 5);
    // Node 0's x curve goes 0 -> 4 over ten frames (flat ends): 2 at t = 5.
    EXPECT_NEAR(o->nodes[0]->translate[0], 2.0f, 1e-4f);
    Matrix43 local;
    ComposeLocalMatrix(*o->nodes[0], local);
    EXPECT_EQ(0, memcmp(&local, &o->nodes[0]->worldMatrix, sizeof(Matrix43))) << "a root's world is its local matrix";
    // Node 3 has a point constraint to node 1.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(o->nodes[3]->worldMatrix.m[3][k], o->nodes[1]->worldMatrix.m[3][k]);
    // There are two cameras, so indices 2 and -1 are both out of range.
    EXPECT_EQ(o->GetCamera(2), nullptr);
    EXPECT_EQ(o->GetCamera(-1), nullptr);
    EXPECT_NEAR(o->lights[0]->intensity, 1.5f, 1e-4f);
}

// ---- Record sizes, first evaluation, bounds --------------------------------------

TEST_F(ObjectTest, ShortestRecordsFitRightBeforeTheEnd)
{
    // Counts are checked against the bytes left before anything is
    // allocated; the shortest records the layout allows must still pass.
    struct Case {
        const char* name;
        Object::Table table;
        std::function<void(ObjectWriter&)> record; // one record, as short as it gets
        const char* chunk;
        std::function<void(ObjectWriter&)> before;
    };
    // The shortest texture record: kind 0, a short name, a reserved int, eight floats and no
    // curves.
    const auto texture = [](ObjectWriter& w) {
        w.I32(0); // plain
        w.Name("a");
        w.I32(0); // reserved
        for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}) w.F32(v);
        w.I32(0); // curves
    };
    const Case cases[] = {
        {"textures", Object::kTextures, texture, "TEXT", nullptr},
        {"materials with one texture", Object::kMaterials,
         [](ObjectWriter& w) {
             w.Name("a");
             w.I32(0);
             w.F32(1);
             w.F32(0);
             for (int k = 0; k < 3; ++k) w.F32(0);
             w.I32(0);  // blend hint
             // One texture reference has no layer value after it, the shortest form the material
             // test above allows.
             w.I32(1);  // one texture reference, no layer value
             w.I32(0);
             w.I32(-1); // texture4
             w.I32(0);  // curves
         },
         "MATL",
         [&](ObjectWriter& w) {
             w.Chunk("TEXT");
             w.I32(1);
             // Materials need texture 0 to exist, so a TEXT chunk goes first.
             texture(w);
         }},
        {"empty geometries", Object::kGeometries,
         [](ObjectWriter& w) {
             w.Name("a");
             // Node -1 and zero counts make this the shortest geometry record.
             w.I32(-1);
             for (int k = 0; k < 7; ++k) w.I32(0); // shadow flags, clips, fog
             for (int k = 0; k < 4; ++k) w.I32(0); // vertices, UV sets, edges, triangles
         },
         "GEOM", nullptr},
    };
    for (const Case& c : cases) {
        log_.Clear();
        ObjectWriter w;
        w.Header();
        if (c.before) c.before(w);
        w.Chunk(c.chunk);
        // Three records, so a count check that is one record short would fail here.
        w.I32(3);
        for (int i = 0; i < 3; ++i) c.record(w);
        w.Chunk("ENDF");
        auto o = Load(w);
        EXPECT_TRUE(o->LoadResult()) << c.name << "\n" << log_.Dump();
        EXPECT_EQ(o->Count(c.table), 3) << c.name;
        // One byte less and the last record cannot be there.
        std::vector<uint8_t> cut = w.Bytes();
        // Removes the ninth byte from the end rather than cutting off the tail, so the trailing
        // bytes are still there but the records are one byte short.
        cut.erase(cut.end() - 9);
        auto refused = Load(cut);
        EXPECT_FALSE(refused->LoadResult()) << c.name;
    }
}

// Geometries refer to the object's one material table instead of each
// holding a copy: a file of many materials and many geometries loads, and
// every geometry sees the same table, by address.
TEST_F(ObjectTest, GeometriesShareTheObjectMaterialTable)
{
    constexpr int32_t kMaterials = 3000;
    constexpr int32_t kEmptyGeometries = 3000;
    ObjectWriter w;
    w.Header();
    w.Chunk("MATL");
    w.I32(kMaterials);
    for (int32_t i = 0; i < kMaterials; ++i) PlainMaterial(w, "m");
    Nodes(w, {-1});
    w.Chunk("GEOM");
    // The 3000 empty geometries plus one last geometry that has a triangle.
    w.I32(kEmptyGeometries + 1);
    for (int32_t i = 0; i < kEmptyGeometries; ++i) {
        w.Name("e");
        // The empty geometries use node -1.
        w.I32(-1);
        for (int k = 0; k < 7; ++k) w.I32(0); // shadow flags, clips, fog
        for (int k = 0; k < 4; ++k) w.I32(0); // vertices, UV sets, edges, triangles
    }
    // The last geometry: one triangle with the last material.
    w.Name("tri");
    w.I32(0);
    w.I32(1);
    w.I32(1);
    w.F32(-1);
    w.F32(-1);
    for (int k = 0; k < 3; ++k) w.F32(-1);
    w.I32(3);
    for (const Vertex& v : {kSquare[0], kSquare[1], kSquare[2]}) {
        for (float f : {v.x, v.y, v.z, v.a, v.r, v.g, v.b}) w.F32(f);
    }
    w.I32(0); // UV sets
    w.I32(0); // edges
    w.I32(1);
    for (int32_t c : {0, 1, 2}) w.I32(c);
    for (float f : {0.0f, 0.0f, 1.0f}) w.F32(f);
    // The last valid material index, 2999.
    w.I32(kMaterials - 1);
    w.Chunk("ENDF");

    // Reads the bytes directly, with no file and no scratch directory.
    auto owner = LoadObject("", "", "", nullptr);
    Object& o = *owner;
    ASSERT_TRUE(LoadObjectBytes(o, w.Bytes().data(), w.Bytes().size(), "")) << log_.Dump();
    ASSERT_EQ(o.Count(Object::kMaterials), kMaterials);
    ASSERT_EQ(o.Count(Object::kGeometries), kEmptyGeometries + 1);
    for (const auto& g : o.geometries) {
        // Every geometry points at the object's own vector, not at a copy of it.
        ASSERT_EQ(g->materials, &o.materials) << g->name;
        ASSERT_EQ(g->MaterialCount(), kMaterials) << g->name;
    }
    const Geometrie& last = *o.geometries.back();
    ASSERT_EQ(last.triangles.size(), 1u);
    EXPECT_EQ(last.MaterialAt(last.triangles[0].material), o.materials.back().get());
    // -1 and 3000 lie just outside the table, and both give null.
    EXPECT_EQ(last.MaterialAt(-1), nullptr);
    EXPECT_EQ(last.MaterialAt(kMaterials), nullptr);
    EXPECT_FALSE(last.executeList.empty()); // prepared with its material
}

// A geometry built in code and added to an object refers to the object's
// table itself, so materials added afterwards (even when the table grows
// into new storage) are found; a geometry outside any object has none.
TEST_F(ObjectTest, AddedGeometryFollowsTheMaterialTableAsItGrows)
{
    auto o = EmptyObject();
    auto loose = std::make_unique<Geometrie>();
    // A geometry outside any object has no table, so the count is 0 and every lookup gives null.
    EXPECT_EQ(loose->MaterialCount(), 0);
    EXPECT_EQ(loose->MaterialAt(0), nullptr);
    o->AddMaterial(std::make_unique<Material>());
    ASSERT_EQ(o->AddGeometrie(std::move(loose)), 0);
    const Geometrie& g = *o->geometries[0];
    // The geometry holds the address of the vector, not of its elements.
    EXPECT_EQ(g.materials, &o->materials);
    // The new capacity may move the elements. The geometry still finds them, because it goes
    // through the vector.
    o->SetCapacity(Object::kMaterials, 4096); // new storage for the table
    for (int i = 1; i < 4096; ++i) ASSERT_GE(o->AddMaterial(std::make_unique<Material>()), 0);
    ASSERT_EQ(g.MaterialCount(), 4096);
    // The first, second and last entries are checked after the storage has grown.
    for (int i : {0, 1, 4095}) EXPECT_EQ(g.MaterialAt(i), o->materials[static_cast<size_t>(i)].get()) << i;
}

TEST_F(ObjectTest, CreationAppliesSingleKeyCurvesOfEveryRecord)
{
    auto a = EmptyObject();
    auto n = std::make_unique<TransformNode>();
    // The node's z is taken from a single key of value 7 at frame 3.
    n->curves[TransformNode::kTranslateZ] = AddCurve(*a, 2, {{3, 7}});
    a->AddNode(std::move(n));
    auto camera = std::make_unique<Camera>(0.1f, 500, false);
    camera->node = 0;
    camera->channels[Camera::kFocalLength] = 35;
    camera->curves[Camera::kFocalLength] = AddCurve(*a, 30, {{0, 50}});
    // A second single-key curve on the camera, for its far distance of 80.
    camera->curves[Camera::kFar] = AddCurve(*a, 32, {{0, 80}});
    a->AddCamera(std::move(camera));
    auto light = std::make_unique<Light>();
    light->intensity = 1;
    light->curves[Light::kIntensity] = AddCurve(*a, 23, {{0, 3}});
    a->AddLight(std::move(light));
    ObjectWriter w;
    w.WriteObject(*a);
    auto o = Load(w);
    ASSERT_TRUE(o->LoadResult()) << log_.Dump();
    // Single keys leave the records unanimated, yet the first evaluation
    // (with force) takes their values.
    EXPECT_EQ(o->nodes[0]->animated, 0u);
    // The z translation is not negated into the engine frame, so the key value of 7 appears
    // unchanged.
    EXPECT_EQ(o->nodes[0]->worldMatrix.m[3][2], 7.0f);
    const Camera& c = *o->cameras[0];
    EXPECT_EQ(c.animated, 0u);
    EXPECT_EQ(c.channels[Camera::kFocalLength], 50.0f);
    EXPECT_EQ(c.params.farDistance, 80.0f);
    // The field of view is derived again from the focal length of 50 taken from the curve, not the
    // 35 set on the camera.
    EXPECT_NEAR(c.params.fieldOfView, FovFromFocalLength(50), 1e-5f);
    EXPECT_EQ(o->lights[0]->intensity, 3.0f);
}

TEST_F(ObjectTest, BoundsLeaveTheConstrainedStateOfTheLoad)
{
    auto a = EmptyObject();
    // Node 0 at x = 5 and node 1 at x = 0. Node 1 is constrained to node 0 and carries the
    // triangle.
    for (float x : {5.0f, 0.0f}) {
        auto n = std::make_unique<TransformNode>();
        n->translate[0] = x;
        a->AddNode(std::move(n));
    }
    a->nodes[1]->constraintCapacity = 1;
    a->nodes[1]->AddConstraint(static_cast<uint32_t>(ConstraintKind::Point), 0);
    AddOneTriangle(*a, 1, "");
    ObjectWriter w;
    w.WriteObject(*a);
    auto o = Load(w);
    ASSERT_TRUE(o->LoadResult()) << log_.Dump();
    // Before any frame, node 1 stands where its point constraint put it.
    EXPECT_EQ(o->nodes[1]->worldMatrix.m[3][0], -5.0f);
    // The object box is taken at the geometry node's own transform.
    EXPECT_EQ(o->bounds->minX, 0.0f);
    // The triangle spans x from 0 to 1 at node 1's own transform, not at the constrained -5.
    EXPECT_EQ(o->bounds->maxX, 1.0f);
}

// ---- varneth-inspect object ------------------------------------------------------

std::string RunInspect(const std::string& arguments)
{
    // The tool is looked for in the build directory that VARNETH_BINARY_DIR names.
    const std::string program = std::string(VARNETH_BINARY_DIR) + "/varneth-inspect";
    // stderr is thrown away, so the output holds only what the tool prints to stdout.
    FILE* pipe = popen((program + " object " + arguments + " 2>/dev/null").c_str(), "r");
    // A failed popen gives empty output, which the callers' checks then reject.
    if (!pipe) return "";
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // A non-zero status is appended as a marker. The tests look for it to tell a failed load or a
    // usage error apart from success.
    if (pclose(pipe) != 0) output += "\n(exit status not 0)";
    return output;
}

// The twelve numbers of the "world" array after the node's name.
std::vector<float> WorldOf(const std::string& json, const std::string& node)
{
    std::vector<float> values;
    size_t at = json.find("\"name\": \"" + node + "\"");
    if (at == std::string::npos) return values;
    at = json.find("\"world\": [", at);
    if (at == std::string::npos) return values;
    // 10 is the length of `"world": [`, so p starts at the first number.
    const char* p = json.c_str() + at + 10;
    for (int i = 0; i < 12; ++i) {
        char* end = nullptr;
        values.push_back(strtof(p, &end));
        // A value that cannot be parsed empties the result, so the size checks fail instead of
        // reading part of an array.
        if (end == p) return {};
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
    return values;
}

TEST_F(ObjectTest, InspectPrintsTheObjectAfterOneUpdate)
{
    // The test is skipped when the tool was not built.
    if (access((std::string(VARNETH_BINARY_DIR) + "/varneth-inspect").c_str(), X_OK) != 0) GTEST_SKIP() << "varneth-inspect not built";
    auto a = EmptyObject();
    // Node 0 is the child, listed before its parent.
    for (int32_t parent : {1, -1}) {
        auto n = std::make_unique<TransformNode>();
        snprintf(n->name, sizeof(n->name), "%s", parent == -1 ? "root" : "child");
        n->parent = parent;
        // Only the child is moved, one unit along y, so its y translation shows in its world row.
        n->translate[1] = parent == -1 ? 0.0f : 1.0f;
        a->AddNode(std::move(n));
    }
    auto c = std::make_unique<AnimCurve>(2, 0, Constant, Constant);
    // The tangents are zero, but with equal tangents the midpoint is still the mean: (0 + 4) / 2 =
    // 2 at frame 5.
    c->AddKey(0, 0, 0, 0);
    c->AddKey(10, 4, 0, 0);
    c->Finalize();
    // The x curve goes on node 1, the root.
    a->nodes[1]->curves[TransformNode::kTranslateX] = a->AddCurve(std::move(c));
    AddOneTriangle(*a, 0, "mesh");
    ObjectWriter w;
    w.WriteObject(*a);
    test::WriteFile(dir_.File("inspect.fob"), w.Bytes());

    // Both runs, with and without --strips, must print the same fields.
    for (const char* strips : {"", " --strips"}) {
        const std::string json = RunInspect(dir_.File("inspect.fob") + " --time 5" + strips);
        // rfind with position 0 tests that the output starts with this text. It also fixes the
        // node order to [1, 0], the parent before its child.
        ASSERT_EQ(json.rfind("{\"loaded\": 1, \"counts\": {\"geometries\": 1, \"lodGroups\": 0, \"instances\": 0, \"nodes\": 2, "
                             "\"materials\": 1, \"lights\": 0, \"particleSystems\": 0, \"textures\": 0, \"cameras\": 0, "
                             "\"curves\": 1}, \"nodeOrder\": [1, 0], \"geometries\": [{\"name\": \"mesh\", \"node\": 0, ",
                             0),
                  0u)
            << json;
        for (const char* part : {"\"cullMode\": 2,", "\"vertexCount\": 3, \"triangleCount\": 1,", "\"normalSlotCount\": 3,",
                                 "\"renderVertexCount\": 3,", "\"layerCount\": 0,", "\"hasOpaque\": 1,", "\"hasBlended\": 0,",
                                 "\"hasTexture4\": 0", "\"lodGroup\": -1", "\"executeList\": [", "\"lodGroups\": [], \"nodes\": [",
                                 "\"bounds\": {\"min\": ["})
            EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
        // One update at frame 5: the root's x curve is halfway (x negated
        // into the engine frame), and the child follows it.
        const std::vector<float> root = WorldOf(json, "root");
        const std::vector<float> child = WorldOf(json, "child");
        ASSERT_EQ(root.size(), 12u) << json;
        ASSERT_EQ(child.size(), 12u) << json;
        // Entries 9 to 11 are the translation row. The root's x of 2 is negated to -2, and the
        // child takes it from its parent.
        EXPECT_NEAR(root[9], -2.0f, 1e-5f);
        EXPECT_NEAR(child[9], -2.0f, 1e-5f);
        // The child's y of 1 is negated to -1.
        EXPECT_NEAR(child[10], -1.0f, 1e-5f);
    }
    // With no file argument the tool must exit with a non-zero status.
    EXPECT_NE(RunInspect("").find("(exit status not 0)"), std::string::npos) << "no file is a usage error";
    // A missing file or one cut short is not loaded, and the exit status says so.
    const std::vector<uint8_t> bytes = w.Bytes();
    // Keeps the first half of the bytes, which cuts the file inside its records.
    test::WriteFile(dir_.File("cut.fob"), std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    for (const std::string& name : {dir_.File("none.fob"), dir_.File("cut.fob")}) {
        const std::string json = RunInspect(name);
        // In both cases the output starts with "loaded": 0.
        EXPECT_EQ(json.rfind("{\"loaded\": 0, ", 0), 0u) << name << "\n" << json;
        EXPECT_NE(json.find("(exit status not 0)"), std::string::npos) << name;
    }
}

} // namespace
} // namespace varneth
