// The sample production: the generator is deterministic, the built archive
// holds exactly the loose data tree, and the player's scene manager plays
// every scene from the archive alone without a single error line, each scene
// showing a picture rather than one flat colour.
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "scene/scene_script.h"
#include "production.h"
#include "platform/gl_api.h"
#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"
#include "object/object.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

const std::string kBuiltProduction = VARNETH_BINARY_DIR "/production";
constexpr const char* kPassword = "bramwick!";

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under root, by its path relative to root with "/" separators.
std::map<std::string, std::vector<uint8_t>> ReadTree(const fs::path& root)
{
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = ReadAll(entry.path());
    return files;
}

bool ProductionBuilt()
{
    return fs::exists(kBuiltProduction + "/invitation.far") && fs::exists(kBuiltProduction + "/data/scripts/scene.ini");
}

TEST(ContentGenerator, WritesTheSameBytesEveryRun)
{
    test::ScratchDir first, second;
    content::GenerationReport a, b;
    ASSERT_TRUE(content::GenerateProduction(first.Path().c_str(), &a));
    ASSERT_TRUE(content::GenerateProduction(second.Path().c_str(), &b));
    EXPECT_EQ(a.files, b.files);
    EXPECT_EQ(a.bytes, b.bytes);
    auto one = ReadTree(first.Path());
    auto two = ReadTree(second.Path());
    ASSERT_EQ(one.size(), two.size());
    for (const auto& [name, bytes] : one) {
        auto other = two.find(name);
        ASSERT_NE(other, two.end()) << name;
        EXPECT_TRUE(bytes == other->second) << name << " differs between two runs";
    }
    // The scripts the player starts from are all there.
    for (const char* name : {"data/scripts/engine.ini", "data/scripts/scene.ini", "data/scripts/specialfx.ini",
                             "data/scripts/setup.ini", "data/languages/language_eng.txt",
                             "data/textures/particles/spark6.bmp"})
        EXPECT_EQ(one.count(name), 1u) << name;
}

TEST(BuiltProduction, ArchiveHoldsTheLooseTreeByteForByte)
{
    if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
    test::TextTableScope texts;
    test::LogCapture log;
    Archive archive;
    ASSERT_TRUE(archive.OpenArchive((kBuiltProduction + "/invitation.far").c_str(), kPassword)) << log.Dump();
    auto loose = ReadTree(kBuiltProduction + "/data");
    auto entries = archive.ListFiles(0);
    ASSERT_FALSE(entries.empty());
    size_t fromData = 0;
    for (const ArchiveFileInfo& info : entries) {
        Archive::EntryStatus status = Archive::EntryStatus::NotFound;
        std::unique_ptr<FileReader> file(archive.OpenArchivedFile(info.path.c_str(), &status));
        ASSERT_EQ(status, Archive::EntryStatus::Found) << info.path;
        ASSERT_TRUE(file && file->InMemory()) << info.path;
        std::vector<uint8_t> bytes(file->Data(), file->Data() + file->Size());
        if (info.path.rfind("data/", 0) != 0) continue;
        ++fromData;
        auto it = loose.find(info.path.substr(5));
        ASSERT_NE(it, loose.end()) << info.path << " is archived but not in the loose tree";
        EXPECT_TRUE(bytes == it->second) << info.path << " differs from the loose file";
    }
    EXPECT_EQ(fromData, loose.size()) << "the loose tree holds files the archive lacks";
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// Plays the production from a folder holding nothing but the archive, on the
// headless context, with the settings of its engine.ini.
class ProductionPlayback : public ::testing::Test {
protected:
    static constexpr int kSize = 256;
    void SetUp() override
    {
        if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        qgl.MatrixMode(GL_PROJECTION);
        qgl.LoadIdentity();
        qgl.Viewport(0, 0, kSize, kSize);
        fs::copy_file(kBuiltProduction + "/invitation.far", dir.File("invitation.far"));
        dir.ChangeInto();
        previousArchive = gArchive;
        gArchive = &archive;
        ASSERT_TRUE(archive.OpenArchive("invitation.far", kPassword));
        SetConfigDefaults(&gConfig);
        ASSERT_TRUE(ApplyEngineScript(&gConfig, "data/scripts/engine.ini")) << log.Dump();
        gConfig.screenWidth = kSize;  // the test context's size, not the window's
        gConfig.screenHeight = kSize;
        manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
    }
    void TearDown() override
    {
        manager.reset();
        if (previousArchive || gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }

    // Distinct colours (quantised to 5 bits a channel) in the picture between
    // the letterbox bars.
    int DistinctColours()
    {
        std::vector<uint8_t> rgba(static_cast<size_t>(kSize) * kSize * 4);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<bool> seen(32 * 32 * 32);
        int count = 0;
        if (const char* folder = getenv("VARNETH_CHECKED_FRAMES")) SavePpm(folder, rgba);
        for (int y = kSize / 4 + 4; y < kSize * 3 / 4 - 4; ++y)
            for (int x = 0; x < kSize; ++x) {
                const uint8_t* p = &rgba[(static_cast<size_t>(y) * kSize + x) * 4];
                size_t key = (p[0] >> 3) * 1024u + (p[1] >> 3) * 32u + (p[2] >> 3);
                if (!seen[key]) {
                    seen[key] = true;
                    ++count;
                }
            }
        return count;
    }

    // With VARNETH_CHECKED_FRAMES=DIR the checked pictures are kept as
    // DIR/frameN.ppm (bottom row first), for a look at what the test saw.
    static void SavePpm(const char* folder, const std::vector<uint8_t>& rgba)
    {
        static int frame = 0;
        std::ofstream out(std::string(folder) + "/frame" + std::to_string(frame++) + ".ppm", std::ios::binary);
        out << "P6 " << kSize << " " << kSize << " 255\n";
        for (size_t i = 0; i < rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
    }

    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    Archive archive;
    Archive* previousArchive = nullptr;
    std::unique_ptr<SceneManager> manager;
};

TEST_F(ProductionPlayback, EverySceneShowsAPictureAndNothingLogsAnError)
{
    LoadScenes(manager.get(), nullptr);
    // The dancer is shared by two scenes; the gem came through varneth-import.
    ASSERT_EQ(manager->ObjectCount(), 6);
    for (int i = 0; i < manager->ObjectCount(); ++i) ASSERT_TRUE(manager->GetObject(i)->LoadResult()) << i;
    EXPECT_TRUE(manager->GetObject(5)->HasName("gem.fob"));
    EXPECT_EQ(manager->GetObject(5)->geometries.size(), 2u);
    manager->Start();
    // Past each scene's fade-in (in milliseconds of demo time): the hall, the
    // garden, the valley, the finale.
    const float kMoments[] = {6000.0f, 23000.0f, 41000.0f, 57000.0f};
    float now = 0.0f;
    for (float moment : kMoments) {
        while (now + 500.0f < moment) {
            manager->Frame(500.0f);
            now += 500.0f;
        }
        manager->Frame(moment - now);
        now = moment;
        EXPECT_GT(DistinctColours(), 24) << "the picture at " << moment << " ms is (nearly) flat";
        EXPECT_GT(manager->Stats().objects[0], 0) << "nothing drawn at " << moment << " s";
    }
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// Entry points of optional GL features, nulled in the table before the
// renderer is made, as a driver without them would leave them. Detection
// then turns each feature off and the scenes still draw.
struct GLMask {
    const char* name;
    void (*apply)();
    int glowOffMessages;  // "txt_GlowNotAvailable" lines expected
};

void MaskFramebufferObjects()
{
    qgl.BindFramebufferEXT = nullptr;
    qgl.BindRenderbufferEXT = nullptr;
    qgl.CheckFramebufferStatusEXT = nullptr;
    qgl.DeleteFramebuffersEXT = nullptr;
    qgl.DeleteRenderbuffersEXT = nullptr;
    qgl.FramebufferRenderbufferEXT = nullptr;
    qgl.FramebufferTexture2DEXT = nullptr;
    qgl.GenFramebuffersEXT = nullptr;
    qgl.GenRenderbuffersEXT = nullptr;
    qgl.RenderbufferStorageEXT = nullptr;
    qgl.GenerateMipmapEXT = nullptr;
}

void MaskMultitexture()
{
    qgl.ActiveTextureARB = nullptr;
    qgl.ClientActiveTextureARB = nullptr;
    qgl.MultiTexCoord2fARB = nullptr;
    qgl.MultiTexCoord3fARB = nullptr;
    qgl.MultiTexCoord2fvARB = nullptr;
}

void MaskEveryExtension()
{
#define VARNETH_MASK_ENTRY(ret, name, params) qgl.name = nullptr;
    VARNETH_GL_EXTENSION(VARNETH_MASK_ENTRY)
    VARNETH_GLX_EXTENSION(VARNETH_MASK_ENTRY)
#undef VARNETH_MASK_ENTRY
}

int CountLines(const test::LogCapture& log, const char* text)
{
    int count = 0;
    for (const test::LogEntry& entry : log.Entries()) count += entry.text == text ? 1 : 0;
    return count;
}

TEST_F(ProductionPlayback, EverySceneDrawsWithOptionalGLFeaturesMissing)
{
    const GLMask masks[] = {
        {"framebuffer objects", MaskFramebufferObjects, 1},
        {"multitexture", MaskMultitexture, 0},
        {"every extension", MaskEveryExtension, 1},
    };
    const GLApi full = qgl;
    for (const GLMask& mask : masks) {
        manager.reset();
        log.Clear();
        mask.apply();
        manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
        LoadScenes(manager.get(), nullptr);
        manager->Start();
        const float kMoments[] = {6000.0f, 23000.0f, 41000.0f, 57000.0f};
        float now = 0.0f;
        for (float moment : kMoments) {
            while (now + 500.0f < moment) {
                manager->Frame(500.0f);
                now += 500.0f;
            }
            manager->Frame(moment - now);
            now = moment;
            EXPECT_GT(DistinctColours(), 24) << mask.name << ": the picture at " << moment << " ms is (nearly) flat";
            EXPECT_EQ(qgl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << mask.name << " at " << moment << " ms";
        }
        EXPECT_EQ(log.ErrorCount(), 0) << mask.name << "\n" << log.Dump();
        EXPECT_EQ(CountLines(log, Text("txt_GlowNotAvailable")), mask.glowOffMessages) << mask.name;
        manager.reset();
        qgl = full;
    }
}

} // namespace
} // namespace varneth
