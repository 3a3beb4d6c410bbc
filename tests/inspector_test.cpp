// The studio's inspector: the log's ring of recent warnings and errors (in
// order, with the count dropped, safe while another thread logs), the
// frame-time ring, and the panel itself drawn by a headless Dear ImGui
// context over a scene manager playing objects of the sample production:
// the rows it lists, a camera chosen with the mouse, and the free camera
// that leaves the production's cameras alone.
#include "anim/node_evaluation.h"
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "object/camera.h"
#include "object/object.h"
#include "platform/gl_api.h"
#include "resources/archive.h"
#include "resources/error_log.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "studio/inspector_fly_camera.h"
#include "studio/inspector_frame_times.h"
#include "studio/inspector_panel.h"
#include "studio/inspector_rows.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace varneth {
namespace {

// ---------------------------------------------------------------- the log's ring

int NumberIn(const LogRecord& record) { return atoi(record.text + 1); }

// Only warnings and errors are kept, the newest of them, oldest first,
// each with the innermost place it was logged from; what fell out of the
// ring is counted, and a smaller copy takes the newest.
TEST(InspectorLogRing, KeepsTheNewestWarningsAndErrorsInOrderWithTheDropCount)
{
    ErrorLog log("", false, false);
    const int kLogged = ErrorLog::kRecentCapacity + 44;
    for (int i = 0; i < kLogged; ++i) {
        log.Info("progress %d", i);
        log.PushLocation("data/scripts/scene.ini", i + 1);
        if (i % 3 == 0) log.PushLocation("data/objects/hall.fob", 0);
        if (i % 2 == 0)
            log.Error("#%d", i);
        else
            log.Yellow("#%d", i);
        if (i % 3 == 0) log.PopLocation();
        log.PopLocation();
    }
    EXPECT_EQ(log.RecentTotal(), static_cast<uint64_t>(kLogged));

    struct Case {
        int capacity;
        int copied;
    };
    const Case kCases[] = {{ErrorLog::kRecentCapacity + 10, ErrorLog::kRecentCapacity},
                           {ErrorLog::kRecentCapacity, ErrorLog::kRecentCapacity},
                           {5, 5},
                           {1, 1},
                           {0, 0}};
    for (const Case& c : kCases) {
        std::vector<LogRecord> records(static_cast<size_t>(c.capacity) + 1);
        uint64_t total = 0;
        const int copied = log.CopyRecent(records.data(), c.capacity, &total);
        ASSERT_EQ(copied, c.copied) << c.capacity;
        EXPECT_EQ(total, static_cast<uint64_t>(kLogged));
        for (int k = 0; k < copied; ++k) {
            const LogRecord& r = records[static_cast<size_t>(k)];
            const int i = kLogged - copied + k;  // the newest, oldest first
            ASSERT_EQ(NumberIn(r), i) << c.capacity << " " << k;
            EXPECT_EQ(r.level, i % 2 == 0 ? LogLevel::Error : LogLevel::Yellow);
            if (i % 3 == 0) {
                EXPECT_STREQ(r.file, "data/objects/hall.fob");
                EXPECT_EQ(r.line, 0);
            } else {
                EXPECT_STREQ(r.file, "data/scripts/scene.ini");
                EXPECT_EQ(r.line, i + 1);
            }
        }
    }
    // A log that kept nothing copies nothing; its total says so.
    ErrorLog quiet("", false, false);
    quiet.Info("only progress");
    LogRecord one;
    uint64_t total = 99;
    EXPECT_EQ(quiet.CopyRecent(&one, 1, &total), 0);
    EXPECT_EQ(total, 0u);
}

// A worker logs while the main thread copies: every copy is a run of
// consecutive messages ending at the total it reports, never a torn or
// reordered one. (Run under the sanitizer build as well.)
TEST(InspectorLogRing, CopiesStayWholeAndInOrderWhileAnotherThreadLogs)
{
    ErrorLog log("", false, false);
    const int kMessages = 4000;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kMessages; ++i) log.Error("#%d", i);
        done = true;
    });
    std::vector<LogRecord> records(ErrorLog::kRecentCapacity);
    int copies = 0;
    bool whole = true;
    while (!done || copies == 0) {
        uint64_t total = 0;
        const int n = log.CopyRecent(records.data(), ErrorLog::kRecentCapacity, &total);
        const int first = static_cast<int>(total) - n;
        for (int k = 0; k < n && whole; ++k) whole = NumberIn(records[static_cast<size_t>(k)]) == first + k;
        ++copies;
    }
    worker.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(log.RecentTotal(), static_cast<uint64_t>(kMessages));
    EXPECT_EQ(log.ErrorCount(), kMessages);
    uint64_t total = 0;
    ASSERT_EQ(log.CopyRecent(records.data(), ErrorLog::kRecentCapacity, &total), ErrorLog::kRecentCapacity);
    EXPECT_EQ(NumberIn(records.back()), kMessages - 1);
}

// ---------------------------------------------------------------- the frame-time ring

TEST(InspectorFrameTimes, RingWrapsKeepingTheNewestOldestFirst)
{
    InspectorFrameTimes times;
    EXPECT_EQ(times.Count(), 0);
    EXPECT_EQ(times.Newest(), 0.0f);
    const int kCapacity = InspectorFrameTimes::kCapacity;
    struct Case {
        int pushed;
        int count;
        int oldest;  // the value at 0 (values pushed are 0, 1, 2, ...)
    };
    const Case kCases[] = {{1, 1, 0}, {10, 10, 0}, {kCapacity, kCapacity, 0}, {kCapacity + 1, kCapacity, 1},
                           {kCapacity * 2 + 7, kCapacity, kCapacity + 7}};
    for (const Case& c : kCases) {
        times.Clear();
        for (int i = 0; i < c.pushed; ++i) times.Push(static_cast<float>(i));
        ASSERT_EQ(times.Count(), c.count) << c.pushed;
        for (int k = 0; k < c.count; ++k) ASSERT_EQ(times.At(k), static_cast<float>(c.oldest + k)) << c.pushed;
        EXPECT_EQ(times.Newest(), static_cast<float>(c.pushed - 1));
        EXPECT_EQ(times.Max(), static_cast<float>(c.pushed - 1));
        EXPECT_FLOAT_EQ(times.Average(), static_cast<float>(c.oldest) + static_cast<float>(c.count - 1) / 2.0f);
        EXPECT_EQ(times.At(-1), 0.0f);
        EXPECT_EQ(times.At(c.count), 0.0f);
    }
}

// ---------------------------------------------------------------- the panel on a playing scene

const std::string kProductionData = VARNETH_BINARY_DIR "/production/data";

// A headless Dear ImGui context (its font atlas built, no renderer: the draw
// lists are made and not drawn) driven by mouse state set frame by frame.
class ImGuiScope {
public:
    ImGuiScope()
    {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1024.0f, 768.0f);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~ImGuiScope() { ImGui::DestroyContext(context_); }
    ImGuiScope(const ImGuiScope&) = delete;
    ImGuiScope& operator=(const ImGuiScope&) = delete;

private:
    ImGuiContext* context_;
};

struct Mouse {
    float x = -1.0f;
    float y = -1.0f;
    bool left = false;
    bool right = false;
    float wheel = 0.0f;
};

class InspectorPanelTest : public ::testing::Test {
protected:
    static constexpr int kSize = 128;
    static constexpr double kTime = 4000.0;  // demo milliseconds of the pictures compared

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
        // The hall (its camera looks) and the dancer in one scene.
        scene = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
        scene->SetObjectPath("data/objects/");
        scene->SetTexturePath("data/textures/");
        ASSERT_TRUE(scene->AddObject(0, "hall.fob", 0.0f, 2));
        ASSERT_TRUE(scene->AddObject(0, "dancer.fob", 0.0f, 2));
        scene->AddSceneSwitch(0, 0.0f, 0.0f, 0.0f);
        scene->Start();
        ASSERT_EQ(scene->ObjectCount(), 2) << log.Dump();
        ASSERT_TRUE(scene->GetObject(0)->GetCamera(0));
    }
    void TearDown() override
    {
        if (gArchive == &archive) gArchive = previousArchive;
        SetConfigDefaults(&gConfig);
    }

    // One overlay frame with the mouse as given.
    void Overlay(const Mouse& mouse = {})
    {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(mouse.x, mouse.y);
        io.MouseDown[0] = mouse.left;
        io.MouseDown[1] = mouse.right;
        io.MouseWheel = mouse.wheel;
        ImGui::NewFrame();
        panel.Draw(*scene);
        ImGui::Render();
    }
    // A click on the camera choice's button: over it, pressed, released.
    void Click(int choice)
    {
        const InspectorPanel::Box box = panel.CameraChoiceBox(choice);
        ASSERT_FALSE(box.Empty()) << "choice " << choice << " not drawn";
        Mouse mouse;
        mouse.x = (box.x0 + box.x1) * 0.5f;
        mouse.y = (box.y0 + box.y1) * 0.5f;
        Overlay(mouse);
        mouse.left = true;
        Overlay(mouse);
        mouse.left = false;
        Overlay(mouse);
    }
    std::vector<uint8_t> PictureAt(double time)
    {
        scene->FrameAt(time);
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
    std::unique_ptr<SceneManager> scene;
    ImGuiScope imgui;
    InspectorPanel panel;
};

// The rows are the scene's objects in scene order, each followed by every
// one of its nodes once, children after their parent one level deeper, at
// the world positions this frame evaluated; the panel's drawing makes a
// window's worth of vertices.
TEST_F(InspectorPanelTest, ListsTheScenesObjectsAndEveryNodeUnderItsParent)
{
    scene->FrameAt(kTime);
    Overlay();
    Overlay();
    const std::vector<InspectorNodeRow>& rows = panel.NodeRows();
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> objects;
    std::map<std::pair<int, int>, size_t> placeOf;  // (entry, node) -> row
    for (size_t i = 0; i < rows.size(); ++i) {
        const InspectorNodeRow& row = rows[i];
        if (row.node < 0) {
            EXPECT_EQ(row.depth, 0);
            objects.push_back(row.name);
            continue;
        }
        const Object& object = *scene->GetObject(row.object);
        const TransformNode& node = *object.nodes[static_cast<size_t>(row.node)];
        EXPECT_STREQ(row.name, node.name);
        EXPECT_TRUE(placeOf.emplace(std::make_pair(row.entry, row.node), i).second) << "listed twice: " << node.name;
        // World positions in the files' frame: x and y of the engine's negated.
        EXPECT_FLOAT_EQ(row.position[0], -node.worldMatrix.m[3][0]);
        EXPECT_FLOAT_EQ(row.position[1], -node.worldMatrix.m[3][1]);
        EXPECT_FLOAT_EQ(row.position[2], node.worldMatrix.m[3][2]);
        EXPECT_EQ(row.visibility, node.visibility);
        if (node.parent < 0) {
            EXPECT_EQ(row.depth, 1) << node.name;
        } else {
            const auto parent = placeOf.find(std::make_pair(row.entry, static_cast<int>(node.parent)));
            ASSERT_NE(parent, placeOf.end()) << node.name << " before its parent";
            EXPECT_EQ(row.depth, rows[parent->second].depth + 1) << node.name;
            EXPECT_TRUE(rows[parent->second].hasChildren);
        }
    }
    EXPECT_EQ(objects, (std::vector<std::string>{"hall.fob", "dancer.fob"}));
    size_t nodes = 0;
    for (int i = 0; i < 2; ++i) nodes += scene->GetObject(i)->nodes.size();
    EXPECT_EQ(placeOf.size(), nodes) << "every node listed";
    // Something moved between two times: the positions are this frame's.
    std::vector<InspectorNodeRow> before = rows;
    scene->FrameAt(kTime + 1000.0);
    Overlay();
    bool moved = false;
    for (size_t i = 0; i < rows.size(); ++i)
        moved = moved || rows[i].position[0] != before[i].position[0] || rows[i].position[2] != before[i].position[2];
    EXPECT_TRUE(moved);

    const ImDrawData* drawn = ImGui::GetDrawData();
    ASSERT_NE(drawn, nullptr);
    EXPECT_GT(drawn->TotalVtxCount, 1000);
    EXPECT_EQ(panel.CameraRows().size(), 1u);
    EXPECT_TRUE(panel.CameraRows()[0].looking);
}

// A parent loop in a damaged file and a parent out of the table: the roots
// are listed, the loop's nodes are not, and nothing runs for ever.
TEST_F(InspectorPanelTest, BrokenParentLinksListRootsAndSkipLoops)
{
    Object& dancer = *scene->GetObject(1);
    const int count = static_cast<int>(dancer.nodes.size());
    ASSERT_GE(count, 3);
    dancer.nodes[0]->parent = 1;
    dancer.nodes[1]->parent = 0;  // a loop of two
    dancer.nodes[2]->parent = count + 5;
    std::vector<InspectorNodeRow> rows;
    BuildNodeRows(*scene, &rows);
    bool loopListed = false;
    bool strayIsRoot = false;
    for (const InspectorNodeRow& row : rows) {
        if (row.entry != 1 || row.node < 0) continue;
        loopListed = loopListed || row.node == 0 || row.node == 1;
        if (row.node == 2) strayIsRoot = row.depth == 1;
    }
    EXPECT_FALSE(loopListed);
    EXPECT_TRUE(strayIsRoot);
}

// A second camera on the scene's first object, chosen in the panel with the
// mouse, becomes the picture's camera and the picture changes; the scene's
// own choice brings back the first camera and its picture.
TEST_F(InspectorPanelTest, ChoosingACameraChangesThePicturesCamera)
{
    Object& hall = *scene->GetObject(0);
    Camera* first = hall.GetCamera(0);
    hall.SetCapacity(Object::kCameras, 2);
    auto second = std::make_unique<Camera>(first->channels[Camera::kNear], first->channels[Camera::kFar], true);
    snprintf(second->name, sizeof second->name, "%s", "overhead");
    second->channels[Camera::kFocalLength] = first->channels[Camera::kFocalLength];
    ASSERT_EQ(hall.AddCamera(std::move(second)), 1);
    Camera* overhead = hall.GetCamera(1);
    PlaceSpectatorAt(*overhead, *first);  // the first camera's eye, raised and looking down
    float position[3];
    float yaw = 0.0f;
    float pitch = 0.0f;
    SpectatorPose(*overhead, position, &yaw, &pitch);
    position[1] += 6.0f;
    SetSpectatorPose(*overhead, position, yaw, pitch + 35.0f);

    const std::vector<uint8_t> byFirst = PictureAt(kTime);
    EXPECT_EQ(scene->CurrentCamera(), first);
    Overlay();
    Overlay();
    ASSERT_EQ(panel.CameraRows().size(), 2u);
    Click(1);
    EXPECT_EQ(scene->CameraChoice(), 1);
    EXPECT_EQ(scene->CurrentCamera(), overhead) << "the choice counts at once";
    const std::vector<uint8_t> byOverhead = PictureAt(kTime);
    EXPECT_EQ(scene->CurrentCamera(), overhead);
    EXPECT_FALSE(byOverhead == byFirst);
    Overlay();
    EXPECT_TRUE(panel.CameraRows()[1].looking);

    Click(InspectorPanel::kDefaultCamera);
    EXPECT_EQ(scene->CameraChoice(), -1);
    EXPECT_EQ(scene->CurrentCamera(), first);
    EXPECT_TRUE(PictureAt(kTime) == byFirst);
}

float Distance(const float a[3], const float b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The eye and the direction a camera looks along (engine frame).
void Eye(const Camera& camera, float position[3], float ahead[3])
{
    Matrix43 eye = camera.viewMatrix;
    eye.Invert();
    for (int i = 0; i < 3; ++i) {
        position[i] = eye.m[3][i];
        ahead[i] = eye.m[2][i];
    }
}

// The free camera starts at the production camera's eye looking the same
// way, flies with the mouse over the picture, and leaves the production's
// camera, its choice and its picture as they were.
TEST_F(InspectorPanelTest, FreeCameraFliesAndLeavesTheProductionsCameraUntouched)
{
    Camera* production = scene->GetObject(0)->GetCamera(0);
    const std::vector<uint8_t> produced = PictureAt(kTime);
    const Matrix43 producedView = production->viewMatrix;
    Overlay();
    Overlay();
    Click(InspectorPanel::kFreeCamera);
    Camera* spectator = scene->SpectatorCamera();
    ASSERT_EQ(scene->CameraMode(), 0);
    EXPECT_EQ(scene->CurrentCamera(), spectator);
    float at[3], ahead[3], freeAt[3], freeAhead[3];
    Eye(*production, at, ahead);
    Eye(*spectator, freeAt, freeAhead);
    EXPECT_LT(Distance(at, freeAt), 1e-3f);
    EXPECT_LT(Distance(ahead, freeAhead), 1e-3f);

    // Right-drag to the right over the picture (away from the panel) turns
    // to the right; the wheel flies ahead along the new view.
    Mouse mouse;
    mouse.x = 100.0f;
    mouse.y = 400.0f;
    mouse.right = true;
    Overlay(mouse);
    mouse.x += 40.0f;
    Overlay(mouse);
    float turnedAt[3], turnedAhead[3];
    Eye(*spectator, turnedAt, turnedAhead);
    EXPECT_LT(Distance(turnedAt, at), 1e-3f);
    const float right[3] = {spectator->ownNode->worldMatrix.m[0][0], spectator->ownNode->worldMatrix.m[0][1],
                            spectator->ownNode->worldMatrix.m[0][2]};
    const float turnedRight = (turnedAhead[0] - ahead[0]) * right[0] + (turnedAhead[2] - ahead[2]) * right[2];
    EXPECT_GT(turnedRight, 0.05f) << "turned towards its right";
    mouse.right = false;
    mouse.wheel = 2.0f;
    Overlay(mouse);
    float flownAt[3], flownAhead[3];
    Eye(*spectator, flownAt, flownAhead);
    const float step = 2.0f * InspectorPanel::kFlySpeed;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(flownAt[i], turnedAt[i] + step * turnedAhead[i], 1e-3f) << i;

    const std::vector<uint8_t> flown = PictureAt(kTime);
    EXPECT_EQ(scene->CurrentCamera(), spectator);
    EXPECT_FALSE(flown == produced);
    // The production's camera was evaluated for the same time as before and
    // is where it was; its choice is the scene's own.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(production->viewMatrix.m[r][c], producedView.m[r][c]);
    EXPECT_EQ(scene->CameraChoice(), -1);
    Overlay();
    Click(InspectorPanel::kDefaultCamera);
    EXPECT_EQ(scene->CameraMode(), 1);
    EXPECT_TRUE(PictureAt(kTime) == produced);
}

// The panel's frame-time graph takes ImGui's frame time, and its log shows
// the log's kept lines, newest last, as they come.
TEST_F(InspectorPanelTest, FeedsTheFrameTimesAndShowsNewLogLines)
{
    Overlay();
    EXPECT_NEAR(panel.FrameTimes().Newest(), 1000.0f / 60.0f, 1e-3f);
    const uint64_t before = panel.LogTotal();
    LogLine(LogLevel::Yellow, "a warning from the test");
    LogLine(LogLevel::Error, "an error from the test");
    LogLine(LogLevel::Info, "progress, not shown");
    Overlay();
    EXPECT_EQ(panel.LogTotal(), before + 2);
    ASSERT_GE(panel.LogLineCount(), 2);
    const int last = panel.LogLineCount() - 1;
    EXPECT_STREQ(panel.LogLine(last - 1).text, "a warning from the test");
    EXPECT_EQ(panel.LogLine(last - 1).level, LogLevel::Yellow);
    EXPECT_STREQ(panel.LogLine(last).text, "an error from the test");
    EXPECT_EQ(panel.LogLine(last).level, LogLevel::Error);
}

} // namespace
} // namespace varneth
