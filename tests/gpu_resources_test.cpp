// GPU resources and their owners: handles that outlive their resource, the
// tables staying flat over any number of live reloads, textures shared by
// count, and the skinned meshes deformed and uploaded once per frame. The
// reload and skinning cases play objects of the sample production.
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "image/bmp_writer.h"
#include "object/geometrie.h"
#include "object/light.h"
#include "object/object.h"
#include "object/skincluster.h"
#include "platform/gl_api.h"
#include "render/gpu_resources.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"
#include "resources/archive.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace varneth {
namespace {

const std::string kProductionData = VARNETH_BINARY_DIR "/production/data";

class GpuResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        SetConfigDefaults(&gConfig);
        RenderSettings settings;
        settings.vertexBuffers = true;  // index buffers too, where the driver has buffer objects
        renderer = std::make_unique<RenderState>(64, 64, 8, settings);
    }
    void TearDown() override { renderer.reset(); }

    std::unique_ptr<RenderState> renderer;
};

TEST_F(GpuResourcesTest, ReleasedHandlesAreInvalidAndTheirSlotsServeAgain)
{
    GpuResources& resources = renderer->Resources();
    std::vector<float> positions(12, 0.0f);
    VertexSources sources;
    sources.data[kAttribPosition] = positions.data();
    const int before = resources.VertexBuffersInUse();
    VertexBufferHandle first = resources.AddVertexBuffer(1, 4, sources);
    ASSERT_TRUE(first.Valid());
    const VertexBufferHandle kept = first;
    resources.ReleaseVertexBuffer(&first);
    EXPECT_FALSE(first.Valid()) << "a release invalidates the owner's handle";
    EXPECT_EQ(resources.VertexBuffersInUse(), before);

    // The slot serves the next buffer; the copy kept past the release finds
    // nothing there, and every use of it says so.
    VertexBufferHandle second = resources.AddVertexBuffer(1, 4, sources);
    ASSERT_TRUE(second.Valid());
    EXPECT_EQ(second.slot, kept.slot);
    EXPECT_EQ(resources.GetVertexBuffer(kept), nullptr);
    EXPECT_FALSE(resources.SelectVertexBuffer(kept));
    EXPECT_FALSE(resources.UpdateVertexBuffer(kept, 4, sources));
    EXPECT_FALSE(resources.SelectVertexBuffer(VertexBufferHandle{}));
    EXPECT_TRUE(resources.SelectVertexBuffer(second));
    resources.ReleaseVertexBuffer(&second);
    resources.ReleaseVertexBuffer(&second);  // twice is harmless

    if (renderer->HasBufferObjects()) {
        IndexBufferHandle indices = resources.AddIndexBuffer(0, 6, 4);
        ASSERT_TRUE(indices.Valid());
        const uint32_t six[6] = {0, 1, 2, 0, 2, 3};
        EXPECT_TRUE(resources.UpdateIndexBuffer(indices, six, 6));
        EXPECT_FALSE(resources.DrawIndexBuffer(indices, 4, 6, false)) << "past the end draws nothing";
        const int inUse = resources.IndexBuffersInUse();
        resources.ReleaseIndexBuffer(&indices);
        EXPECT_EQ(resources.IndexBuffersInUse(), inUse - 1);
        EXPECT_FALSE(resources.UpdateIndexBuffer(indices, six, 6));
    }

    MaterialPassHandle pass = resources.AddMaterialPass(nullptr);
    ASSERT_TRUE(pass.Valid());
    MaterialParams material;
    material.pass = pass;
    renderer->SetMaterial(&material, 1.0f);
    EXPECT_TRUE(resources.CurrentMaterialPass() == pass);
    resources.ReleaseMaterialPass(&pass);
    EXPECT_FALSE(resources.CurrentMaterialPass().Valid()) << "the current pass went: no pass is current";
    renderer->SetMaterial(nullptr, 1.0f);
}

// A GL texture made from one file is shared by every texture of that file;
// it lives while any of them does, whichever goes first, and the survivor
// still reloads it.
TEST_F(GpuResourcesTest, SharedGLTexturesGoWithTheirLastUser)
{
    test::ScratchDir dir;
    const std::string file = dir.File("grey.bmp");
    std::vector<uint8_t> grey(8 * 8 * 4, 0x80);
    ASSERT_TRUE(WriteBMP(file.c_str(), grey.data(), 8, 8, true));
    GpuResources& resources = renderer->Resources();
    const int before = resources.GLTexturesInUse();
    auto maker = std::make_unique<Texture>(1, renderer.get(), false, false);
    auto sharer = std::make_unique<Texture>(1, renderer.get(), false, false);
    ASSERT_TRUE(maker->LoadTexture(file.c_str(), 1, 0, 0, 1.0f));
    ASSERT_TRUE(sharer->LoadTexture(file.c_str(), 1, 0, 0, 1.0f));
    const auto name = static_cast<GLuint>(maker->Frame(0)->glName);
    ASSERT_EQ(sharer->Frame(0)->glName, maker->Frame(0)->glName);
    EXPECT_EQ(resources.GLTextureUsers(name), 2);
    EXPECT_EQ(resources.GLTexturesInUse(), before + 1);

    maker.reset();
    EXPECT_TRUE(qgl.IsTexture(name)) << "the sharer still draws with it";
    EXPECT_EQ(resources.GLTextureUsers(name), 1);
    EXPECT_TRUE(sharer->OwnsFrames()) << "the sharer took over reloading it";
    EXPECT_EQ(resources.ReloadTextureFile(file.c_str()), 1);

    sharer.reset();
    EXPECT_FALSE(qgl.IsTexture(name)) << "the last user deleted it";
    EXPECT_EQ(resources.GLTexturesInUse(), before);
    EXPECT_EQ(resources.CachedTextureCount(), 0);
}

// What every table holds.
struct TableUse {
    int vertexBuffers = 0;
    int indexBuffers = 0;
    int materialPasses = 0;
    int cachedTextures = 0;
    int glTextures = 0;
    bool operator==(const TableUse&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TableUse& use)
{
    return out << use.vertexBuffers << " vertex buffers, " << use.indexBuffers << " index buffers, "
               << use.materialPasses << " material passes, " << use.cachedTextures << " cached textures, "
               << use.glTextures << " GL textures";
}

TableUse UseOf(const GpuResources& resources)
{
    return {resources.VertexBuffersInUse(), resources.IndexBuffersInUse(), resources.MaterialPassesInUse(),
            resources.CachedTextureCount(), resources.GLTexturesInUse()};
}

// The sample production's objects, played by a scene manager in a copy of
// the production's loose files, with the production's engine settings.
class ProductionSceneTest : public ::testing::Test {
protected:
    static constexpr int kSize = 128;

    void SetUp() override
    {
        if (!std::filesystem::is_directory(kProductionData)) GTEST_SKIP() << "no sample production built";
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        std::filesystem::copy(kProductionData, dir.File("data"), std::filesystem::copy_options::recursive);
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;
        SetConfigDefaults(&gConfig);
        ASSERT_TRUE(ApplyEngineScript(&gConfig, "data/scripts/engine.ini"));
        qgl.MatrixMode(GL_PROJECTION);
        qgl.LoadIdentity();
        qgl.Viewport(0, 0, kSize, kSize);
    }
    void TearDown() override
    {
        if (gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }
    std::unique_ptr<SceneManager> MakeScene(const std::vector<const char*>& objects)
    {
        auto manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
        manager->SetObjectPath("data/objects/");
        manager->SetTexturePath("data/textures/");
        for (const char* name : objects) EXPECT_TRUE(manager->AddObject(0, name, 0.0f, 1)) << name;
        EXPECT_EQ(manager->ObjectCount(), static_cast<int>(objects.size())) << log.Dump();
        manager->AddSceneSwitch(0, 0.0f, 0.0f, 0.0f);
        manager->Start();
        return manager;
    }
    static std::vector<uint8_t> Picture()
    {
        std::vector<uint8_t> pixels(static_cast<size_t>(kSize) * kSize * 4);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    test::ScratchDir dir;
    test::TextTableScope texts;
    test::LogCapture log;
    Archive archive;
    Archive* previousArchive = nullptr;
};

// An author saving an object or a texture again and again with --watch: the
// player makes the same resources afresh each time and gives the old ones
// back, so after a thousand reloads the tables hold what they held after the
// first load, and the picture is the one a fresh load draws.
TEST_F(ProductionSceneTest, ThousandReloadsLeaveTheTablesFlatAndThePictureAsFresh)
{
    const int reloads = 1000;
    std::vector<uint8_t> fresh;
    TableUse freshUse;
    {
        auto manager = MakeScene({"finale.fob"});
        ASSERT_EQ(manager->ObjectCount(), 1);
        ASSERT_TRUE(manager->GetObject(0)->ReadToEnd());
        manager->Frame(40.0f);
        fresh = Picture();
        freshUse = UseOf(manager->Renderer()->Resources());
    }
    auto manager = MakeScene({"finale.fob"});
    ASSERT_EQ(manager->ObjectCount(), 1);
    GpuResources& resources = manager->Renderer()->Resources();
    manager->Frame(40.0f);
    const TableUse before = UseOf(resources);
    EXPECT_EQ(before, freshUse);
    EXPECT_GT(before.vertexBuffers, 0);
    EXPECT_GT(before.glTextures, 0);
    // One of the object's image files.
    std::string texture;
    for (const auto& record : manager->GetObject(0)->textures)
        if (record->nameCount > 0 && record->texture && record->texture->FrameCount() > 0) texture = record->names[0];
    ASSERT_FALSE(texture.empty());
    texture = "data/textures/" + texture;
    for (int i = 0; i < reloads; ++i) {
        ASSERT_TRUE(manager->ReloadFile("data/objects/finale.fob")) << i;
        ASSERT_TRUE(manager->ReloadFile(texture.c_str())) << i;
        // Now and then a frame, which makes the shadow volumes' cached buffers.
        if (i % 100 == 99) {
            manager->Frame(0.0f);
            ASSERT_EQ(UseOf(resources), before) << "after reload " << i + 1;
        }
    }
    manager->Start();
    manager->Frame(40.0f);
    EXPECT_EQ(UseOf(resources), before);
    EXPECT_EQ(manager->Stats().objects[0], manager->Stats().objects[1]) << "every geometry in view was drawn";
    EXPECT_TRUE(Picture() == fresh);
}

// Counts the uploads into the GL buffers named in the set.
std::set<GLuint>* gWatched = nullptr;
int gUploads = 0;
void (*gBufferData)(GLenum, GLsizeiptrARB, const void*, GLenum) = nullptr;
void (*gBufferSubData)(GLenum, GLintptrARB, GLsizeiptrARB, const void*) = nullptr;

bool BoundIsWatched()
{
    GLint bound = 0;
    qgl.GetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    return gWatched && gWatched->count(static_cast<GLuint>(bound)) > 0;
}
void CountBufferData(GLenum target, GLsizeiptrARB size, const void* data, GLenum usage)
{
    if (target == GL_ARRAY_BUFFER_ARB && BoundIsWatched()) ++gUploads;
    gBufferData(target, size, data, usage);
}
void CountBufferSubData(GLenum target, GLintptrARB offset, GLsizeiptrARB size, const void* data)
{
    if (target == GL_ARRAY_BUFFER_ARB && BoundIsWatched()) ++gUploads;
    gBufferSubData(target, offset, size, data);
}

// The dancer's skinned meshes in the garden, lit by its lights: each mesh
// is deformed and uploaded once a frame, not once a pass.
TEST_F(ProductionSceneTest, SkinnedMeshesAreDeformedAndUploadedOncePerFrame)
{
    auto manager = MakeScene({"garden.fob", "dancer.fob"});
    ASSERT_EQ(manager->ObjectCount(), 2);
    if (!manager->Renderer()->HasBufferObjects()) GTEST_SKIP() << "no buffer objects to count uploads of";
    std::set<GLuint> skinned;
    std::vector<const Skincluster*> skins;
    int shadowLights = 0;
    for (int i = 0; i < manager->ObjectCount(); ++i)
        for (const auto& light : manager->GetObject(i)->lights) shadowLights += light->castShadows ? 1 : 0;
    for (int i = 0; i < manager->ObjectCount(); ++i) {
        for (const auto& g : manager->GetObject(i)->geometries) {
            if (!g->skin) continue;
            const VertexBuffer* buffer = manager->Renderer()->Resources().GetVertexBuffer(g->vertexBuffer);
            ASSERT_NE(buffer, nullptr);
            ASSERT_EQ(buffer->Path(), VertexPath::BufferObject);
            skinned.insert(buffer->BufferObjectName());
            skins.push_back(g->skin.get());
            // A receiver is drawn again in the pass of every shadow-casting
            // light: the passes that once deformed and uploaded it again.
            g->receiveShadows = 1;
        }
    }
    ASSERT_GE(skinned.size(), 1u);
    manager->Frame(40.0f);
    ASSERT_GE(shadowLights, 1) << "a lit pass beside the opaque one";
    ASSERT_GE(manager->Stats().lights, 2) << "two lights or more";

    gBufferData = qgl.BufferDataARB;
    gBufferSubData = qgl.BufferSubDataARB;
    qgl.BufferDataARB = CountBufferData;
    qgl.BufferSubDataARB = CountBufferSubData;
    gWatched = &skinned;
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<uint32_t> deformations;
        for (const Skincluster* skin : skins) deformations.push_back(skin->deformations);
        gUploads = 0;
        manager->Frame(40.0f);
        EXPECT_EQ(gUploads, static_cast<int>(skinned.size())) << "frame " << frame;
        for (size_t s = 0; s < skins.size(); ++s)
            EXPECT_EQ(skins[s]->deformations, deformations[s] + 1) << "frame " << frame << " skin " << s;
    }
    qgl.BufferDataARB = gBufferData;
    qgl.BufferSubDataARB = gBufferSubData;
    gWatched = nullptr;
}

} // namespace
} // namespace varneth
