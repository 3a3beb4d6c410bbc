// The sample production: the generator is deterministic, the built archive
// holds exactly the loose data tree, and the player's scene manager plays
// every scene from the archive alone without a single error line, each scene
// showing a picture rather than one flat colour. The production checker
// finds nothing wrong with it, and finds each of a few mistakes once.
#include "application/production_check.h"
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "scene/scene_script.h"
#include "image/bmp_writer.h"
#include "production.h"
#include "platform/gl_api.h"
#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"
#include "object/object.h"
#include "effects/particle_system.h"
#include "scene/scene_manager.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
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

    // Plays the manager from its start to a moment past each scene's fade-in
    // (the hall, the garden, the valley, the finale), in frames of at most
    // half a second, and calls check(moment in ms) at each.
    template <class Check>
    void PlayToEachScene(Check check)
    {
        const float kMoments[] = {6000.0f, 23000.0f, 41000.0f, 57000.0f};
        float now = 0.0f;
        for (float moment : kMoments) {
            while (now + 500.0f < moment) {
                manager->Frame(500.0f);
                now += 500.0f;
            }
            manager->Frame(moment - now);
            now = moment;
            check(moment);
        }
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
    PlayToEachScene([&](float moment) {
        EXPECT_GT(DistinctColours(), 24) << "the picture at " << moment << " ms is (nearly) flat";
        EXPECT_GT(manager->Stats().objects[0], 0) << "nothing drawn at " << moment << " s";
    });
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// An export that starts late runs the frames before its start without
// drawing most of them (SceneManager::Advance): its first picture must be
// the one a run that drew every frame shows there, with the sparks, the
// flares' fading and the frame-feedback trail that carry over from earlier
// frames. At 10 frames per second, to keep the drawn run short.
TEST_F(ProductionPlayback, SkippedFramesLeaveTheSamePictureAsDrawnOnes)
{
    constexpr float kStepMs = 100.0f;
    struct Moment {
        int frame;
        int drawnBefore;  // frames drawn in full before it
    };
    const Moment kMoments[] = {
        // In the garden a second into the whip pan's trail, only a fifth of
        // a second drawn before: the trail's history must have been drawn.
        {242, 2},
        // In the valley with the comet's sparks and the sun's flares, after
        // the second an export draws before its first frame.
        {400, 10},
    };
    struct State {
        std::vector<uint8_t> rgba;
        std::vector<float> sparks;  // every pool entry: alive, age, position
    };
    auto picture = [&](int moment, int drawnBefore, bool skip) {
        manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
        LoadScenes(manager.get(), nullptr);
        manager->Start();
        for (int k = 0; k <= moment; ++k) {
            const double time = k * static_cast<double>(kStepMs);
            if (skip && k < moment - drawnBefore) {
                manager->AdvanceTo(time);
            } else {
                manager->FrameAt(time);
            }
        }
        State state;
        state.rgba.resize(static_cast<size_t>(kSize) * kSize * 4);
        qgl.ReadBuffer(GL_BACK);
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, state.rgba.data());
        for (int object = 0; object < manager->ObjectCount(); ++object) {
            for (const auto& system : manager->Particles(object)) {
                for (int i = 0; system && i < system->PoolSize(); ++i) {
                    const Particle& p = system->At(i);
                    state.sparks.insert(state.sparks.end(), {float(p.alive), p.age, p.position[0], p.position[1],
                                                             p.position[2]});
                }
            }
        }
        manager.reset();
        return state;
    };
    for (const Moment& m : kMoments) {
        const State drawn = picture(m.frame, m.drawnBefore, false);
        const State skipped = picture(m.frame, m.drawnBefore, true);
        size_t differing = 0;
        for (size_t i = 0; i < drawn.rgba.size(); ++i) differing += drawn.rgba[i] != skipped.rgba[i];
        EXPECT_EQ(differing, 0u) << "bytes of frame " << m.frame;
        EXPECT_FALSE(drawn.sparks.empty());
        EXPECT_TRUE(drawn.sparks == skipped.sparks) << "sparks of frame " << m.frame;
    }
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// ---------------------------------------------------------------- checker

// A copy of the built production (the loose tree, and the archive when
// asked for) in a scratch folder.
void CopyProduction(const std::string& to, bool withArchive)
{
    fs::copy(kBuiltProduction + "/data", to + "/data", fs::copy_options::recursive);
    if (withArchive) fs::copy_file(kBuiltProduction + "/invitation.far", to + "/invitation.far");
}

// The 1-based number of the first line of file that starts with prefix.
int LineOf(const std::string& file, const std::string& prefix)
{
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
        if (line.rfind(prefix, 0) == 0) return number;
    return 0;
}

void ReplaceInFile(const std::string& file, const std::string& from, const std::string& to)
{
    std::string text = test::ReadFileText(file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    test::WriteFile(file, text.replace(at, from.size(), to));
}

struct Checked {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Runs the checker in the current folder with the project's language file.
Checked RunCheck()
{
    test::TextTableScope texts;
    test::LogCapture log;
    Checked result;
    int errors = 0;
    {
        ProductionCheck check("invitation.far", kPassword);
        errors = check.Run();
    }
    for (const test::LogEntry& e : log.Entries()) {
        if (e.colour == kColourError) result.errors.push_back(e.text);
        if (e.colour == kColourYellow) result.warnings.push_back(e.text);
    }
    EXPECT_EQ(errors, static_cast<int>(result.errors.size()));
    return result;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string s;
    for (const std::string& line : lines) s += line + "\n";
    return s;
}

TEST(ProductionCheck, SampleProductionIsClean)
{
    if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
    for (bool withArchive : {true, false}) {
        test::ScratchDir dir;
        CopyProduction(dir.Path(), withArchive);
        dir.ChangeInto();
        const Checked found = RunCheck();
        EXPECT_TRUE(found.errors.empty()) << withArchive << "\n" << Joined(found.errors);
        EXPECT_TRUE(found.warnings.empty()) << withArchive << "\n" << Joined(found.warnings);
    }
}

// Each copy is broken in one way; the checker reports that once, at the
// right file and line (loose copies: no archive hides the edit).
TEST(ProductionCheck, EachMistakeIsReportedOnceWhereItIs)
{
    if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
    const std::string scene = "data/scripts/scene.ini";
    const std::string engine = "data/scripts/engine.ini";
    const int garden = LineOf(kBuiltProduction + "/" + scene, "AddObject(1, \"garden.fob\"");
    const int music = LineOf(kBuiltProduction + "/" + scene, "AddMusic(");
    const int physics = LineOf(kBuiltProduction + "/" + engine, "SetPhysics(");
    const int lastSwitch = LineOf(kBuiltProduction + "/" + scene, "AddSceneSwitch(4,");
    const std::string sceneText = test::ReadFileText(kBuiltProduction + "/" + scene);
    const int lines = static_cast<int>(std::count(sceneText.begin(), sceneText.end(), '\n'));  // moved to the last
    ASSERT_GT(garden, 0);
    ASSERT_GT(music, 0);
    ASSERT_GT(physics, 0);
    struct Case {
        const char* what;
        bool withArchive;
        std::function<void()> breakIt;
        bool warning;  // the one finding is a warning, not an error
        std::string starts;  // the finding begins with its place
        std::string has;
    } cases[] = {
        {"a typo in scene.ini", false, [&] { ReplaceInFile(scene, "AddObject(1, \"garden", "AddObjekt(1, \"garden"); },
         false, scene + ":" + std::to_string(garden) + ": ", "Unknown command \"AddObjekt\""},
        {"a word where engine.ini wants a number", false,
         [&] { ReplaceInFile(engine, "SetPhysics(25.0,", "SetPhysics(fast,"); }, false,
         engine + ":" + std::to_string(physics) + ": ", "SetPhysics: parameter 1 is \"fast\" (float expected)"},
        {"a texture an object names is missing", false, [] { fs::remove("data/textures/marble.jpg"); }, false,
         scene + ":", ".fob: File not found: data/textures/marble.jpg"},
        {"the music is missing", false, [] { fs::remove("data/music/soundtrack.ogg"); }, false,
         scene + ":" + std::to_string(music) + ": ", "File not found: data/music/soundtrack.ogg"},
        {"switches out of time order", false,
         [&] { ReplaceInFile(scene, "AddSceneSwitch(4, 64.0", "AddSceneSwitch(4, 40.0"); }, false,
         scene + ":" + std::to_string(lastSwitch) + ": ", "Switch at 40 s comes before the one on line"},
        {"a switch to the wrong scene leaves one unreached", false,
         [&] { ReplaceInFile(scene, "AddSceneSwitch(2, 32.0", "AddSceneSwitch(5, 32.0"); }, true, scene + ": ",
         "Scene 2 has objects, but no switch leads to it"},
        {"the heads-up display set after the first object", false,
         [&] {
             std::string text = test::ReadFileText(scene);
             const size_t hud = text.find("SetHUD(");
             const size_t end = text.find('\n', hud) + 1;
             const std::string line = text.substr(hud, end - hud);
             text.erase(hud, end - hud);
             test::WriteFile(scene, text + line);
         },
         true, scene + ":" + std::to_string(lines) + ": ", "SetHUD after the first AddObject"},
        {"a loose edit beside an older archived copy", true,
         [&] { ReplaceInFile(engine, "SetPhysics(25.0,", "SetPhysics(30.0,"); }, true, engine + ": ",
         "Differs from the copy of the same name in invitation.far"},
    };
    for (const Case& c : cases) {
        test::ScratchDir dir;
        CopyProduction(dir.Path(), c.withArchive);
        dir.ChangeInto();
        c.breakIt();
        const Checked found = RunCheck();
        const std::vector<std::string>& findings = c.warning ? found.warnings : found.errors;
        const std::vector<std::string>& others = c.warning ? found.errors : found.warnings;
        ASSERT_EQ(findings.size(), 1u) << c.what << "\n" << Joined(found.errors) << Joined(found.warnings);
        EXPECT_TRUE(others.empty()) << c.what << "\n" << Joined(others);
        EXPECT_EQ(findings[0].rfind(c.starts, 0), 0u) << c.what << "\n" << findings[0];
        EXPECT_NE(findings[0].find(c.has), std::string::npos) << c.what << "\n" << findings[0];
    }
}

// The tool end to end: compiler-style lines on standard output, a count,
// and the exit code.
TEST(ProductionCheck, ToolPrintsCompilerStyleLinesAndFailsOnErrors)
{
    if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
    const std::string tool = VARNETH_BINARY_DIR "/varneth-inspect";
    auto run = [&](const std::string& dir, std::string* out) {
        FILE* pipe = popen((tool + " check '" + dir + "' 2>/dev/null").c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        out->clear();
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out->append(buffer, n);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run(kBuiltProduction, &out), 0);
    EXPECT_EQ(out, kBuiltProduction + ": 0 errors, 0 warnings\n");

    test::ScratchDir dir;
    CopyProduction(dir.Path(), false);
    const int line = LineOf(dir.File("data/scripts/scene.ini"), "AddObject(1,");
    ReplaceInFile(dir.File("data/scripts/scene.ini"), "AddObject(1,", "AddObject(40,");
    EXPECT_EQ(run(dir.Path(), &out), 1);
    EXPECT_EQ(out, "data/scripts/scene.ini:" + std::to_string(line) +
                       ": error: AddObject: parameter 1 is 40, not from 0 to 31: the engine ignores this line\n" +
                       dir.Path() + ": 1 error, 0 warnings\n");
}

// ---------------------------------------------------------------- start anywhere

// Runs the player in dir with args (headless, no user settings); its exit code.
int RunPlayerIn(const std::string& dir, const std::string& args)
{
    const std::string command = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' SDL_AUDIODRIVER=dummy '" +
                                VARNETH_BINARY_DIR + "/varneth' --headless " + args + " 2>stderr.txt";
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pixels of a BMP screenshot (after its 54-byte header).
std::vector<uint8_t> ShotPixels(const std::string& path)
{
    std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    return bytes.size() > 54 ? std::vector<uint8_t>(bytes.begin() + 54, bytes.end()) : std::vector<uint8_t>();
}

// --start 30 draws the picture that a capture from 0 draws at 30 s: the
// scene, the camera, the animation and the effects as if played up to
// there (a small window keeps the 1201 frames of the long way quick).
TEST(StartAnywhere, StartAtThirtySecondsShowsTheCapturesFrameAtThirtySeconds)
{
    if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
    test::ScratchDir longWay, shortWay;
    for (test::ScratchDir* dir : {&longWay, &shortWay}) {
        CopyProduction(dir->Path(), false);
        ReplaceInFile(dir->File("data/scripts/engine.ini"), "SetScreenMode(false, 800, 600,",
                      "SetScreenMode(false, 96, 72,");
    }
    ASSERT_EQ(RunPlayerIn(longWay.Path(), "--capture --frames 1201"), 0)
        << test::ReadFileText(longWay.File("stderr.txt"));
    ASSERT_EQ(RunPlayerIn(shortWay.Path(), "--start 30 --capture --frames 1"), 0)
        << test::ReadFileText(shortWay.File("stderr.txt"));
    const std::vector<uint8_t> expected = ShotPixels(longWay.File("screenshots/shot1200.bmp"));
    const std::vector<uint8_t> started = ShotPixels(shortWay.File("screenshots/shot0.bmp"));
    ASSERT_EQ(started.size(), expected.size());
    ASSERT_FALSE(started.empty());
    EXPECT_FALSE(fs::exists(shortWay.File("screenshots/shot1.bmp")));
    // Sparks are random: a few bytes may differ, no more.
    size_t differing = 0;
    for (size_t i = 0; i < started.size(); ++i) differing += std::abs(started[i] - expected[i]) > 48 ? 1 : 0;
    EXPECT_LT(differing, started.size() / 100) << differing << " of " << started.size() << " bytes differ";
    // And the picture is that of 30 s, not of the start.
    const std::vector<uint8_t> first = ShotPixels(longWay.File("screenshots/shot0.bmp"));
    size_t fromStart = 0;
    for (size_t i = 0; i < started.size(); ++i) fromStart += std::abs(started[i] - first[i]) > 48 ? 1 : 0;
    EXPECT_GT(fromStart, started.size() / 10);
}

// ---------------------------------------------------------------- live reload

// A solid 0xRRGGBB BMP of side x side pixels, written the engine's way.
void WriteSolidTexture(const std::string& path, int side, uint32_t colour)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(colour >> 16);
        rgba[i + 1] = static_cast<uint8_t>(colour >> 8);
        rgba[i + 2] = static_cast<uint8_t>(colour);
        rgba[i + 3] = 255;
    }
    // Written beside it and renamed into place, as editors save.
    const std::string part = path + ".part";
    ASSERT_TRUE(WriteBMP(part.c_str(), rgba.data(), side, side, true));
    fs::rename(part, path);
}

// Waits (up to a minute) for a screenshot numbered after *seen for which
// test holds, walking the numbers as they appear; its number, or -1. The
// file after the one tested must exist, so the one tested is complete.
int WaitForShot(const std::string& dir, int* seen, const std::function<bool(const std::vector<uint8_t>&)>& test)
{
    auto shot = [&](int n) { return dir + "/screenshots/shot" + std::to_string(n) + ".bmp"; };
    for (int i = 0; i < 3000; ++i) {
        while (fs::exists(shot(*seen + 2))) {
            ++*seen;
            if (test(ShotPixels(shot(*seen)))) return *seen;
        }
        usleep(20000);
    }
    return -1;
}

// With --watch a headless capture picks up a texture and a scene switch
// changed on disk while it runs: the hall's floor turns red, then a new
// switch to an empty scene takes the hall away.
TEST(LiveReload, ChangedTextureAndSceneSwitchShowWhileTheCaptureRuns)
{
    if (!ProductionBuilt()) GTEST_SKIP() << "the sample production is not built";
    test::ScratchDir dir;
    CopyProduction(dir.Path(), false);
    ReplaceInFile(dir.File("data/scripts/engine.ini"), "SetScreenMode(false, 800, 600,", "SetScreenMode(false, 64, 48,");
    // The hall stays on: no switch after the first.
    for (int scene = 1; scene <= 4; ++scene) {
        const std::string from = "AddSceneSwitch(" + std::to_string(scene) + ",";
        ReplaceInFile(dir.File("data/scripts/scene.ini"), from, "; " + from);
    }
    const std::string command = "cd '" + dir.Path() + "' && XDG_CONFIG_HOME='" + dir.Path() +
                                "/config' SDL_AUDIODRIVER=dummy exec '" VARNETH_BINARY_DIR "/varneth' --headless "
                                "--watch --capture --start 3 2>stderr.txt";
    const pid_t player = fork();
    ASSERT_GE(player, 0);
    if (player == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The share of red in the picture between the letterbox bars (rows a
    // quarter of the height away from the top and the bottom).
    auto rows = [](const std::vector<uint8_t>& bgr) {
        const size_t row = static_cast<size_t>(BmpRowSize(64));
        return bgr.size() < row * 48 ? std::vector<uint8_t>()
                                     : std::vector<uint8_t>(bgr.begin() + row * 12, bgr.begin() + row * 36);
    };
    auto redShare = [&](const std::vector<uint8_t>& shot) {
        const std::vector<uint8_t> bgr = rows(shot);
        size_t red = 0;
        for (size_t i = 0; i + 2 < bgr.size(); i += 3) red += bgr[i + 2] > 150 && bgr[i + 1] < 60 && bgr[i] < 60;
        return bgr.empty() ? 0.0 : static_cast<double>(red) / static_cast<double>(bgr.size() / 3);
    };
    int seen = -1;
    const int before = WaitForShot(dir.Path(), &seen, [](const std::vector<uint8_t>&) { return true; });
    ASSERT_GE(before, 0) << test::ReadFileText(dir.File("stderr.txt"));
    EXPECT_LT(redShare(ShotPixels(dir.File("screenshots/shot" + std::to_string(before) + ".bmp"))), 0.01)
        << "red before the change";

    WriteSolidTexture(dir.File("data/textures/tiles.bmp"), 256, 0xff0000);
    const int red = WaitForShot(dir.Path(), &seen, [&](const std::vector<uint8_t>& p) { return redShare(p) > 0.05; });
    EXPECT_GE(red, 0) << "the new texture never showed\n" << test::ReadFileText(dir.File("stderr.txt"));

    std::string scene = test::ReadFileText(dir.File("data/scripts/scene.ini"));
    test::WriteFile(dir.File("data/scripts/scene.ini.part"), scene + "AddSceneSwitch(5, 1.0, 0.0, 0.0)\n");
    fs::rename(dir.File("data/scripts/scene.ini.part"), dir.File("data/scripts/scene.ini"));
    // Scene 5 holds no objects: the hall and its red floor are gone, the
    // terrain (drawn in every scene) and the sky remain.
    const int gone = WaitForShot(dir.Path(), &seen, [&](const std::vector<uint8_t>& p) { return redShare(p) < 0.001; });
    EXPECT_GE(gone, 0) << "the new switch never showed\n" << test::ReadFileText(dir.File("stderr.txt"));

    kill(player, SIGTERM);
    int status = 0;
    waitpid(player, &status, 0);
    // A capture that a signal ends says so in its exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    const std::string err = test::ReadFileText(dir.File("stderr.txt"));
    EXPECT_NE(err.find("varneth: reloaded data/textures/tiles.bmp\n"), std::string::npos) << err;
    EXPECT_NE(err.find("varneth: reloaded data/scripts/scene.ini\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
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
        PlayToEachScene([&](float moment) {
            EXPECT_GT(DistinctColours(), 24) << mask.name << ": the picture at " << moment << " ms is (nearly) flat";
            EXPECT_EQ(qgl.GetError(), static_cast<GLenum>(GL_NO_ERROR)) << mask.name << " at " << moment << " ms";
        });
        EXPECT_EQ(log.ErrorCount(), 0) << mask.name << "\n" << log.Dump();
        EXPECT_EQ(CountLines(log, Text("txt_GlowNotAvailable")), mask.glowOffMessages) << mask.name;
        manager.reset();
        qgl = full;
    }
}

} // namespace
} // namespace varneth
