// The studio's sync track editor, driven frame by frame through a headless
// Dear ImGui context with the mouse, as an author would use it.
#include "config/engine_config.h"
#include "render/hud.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/sync_tracks.h"
#include "studio/track_panel.h"
#include "support/test_util.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;
using Control = TrackPanel::Control;

class TrackPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetConfigDefaults(&gConfig);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1000.0f, 700.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        panel.SetFileName(dir.File("data/scripts/tracks.ini").c_str());
        manager.Start();
        At(1500.0);
    }
    void TearDown() override { ImGui::DestroyContext(context); }

    // The demo clock to a time, as the studio's transport would move it.
    void At(double milliseconds) { manager.FrameAt(milliseconds); }
    void Frame(float x, float y, bool down)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        panel.Draw(manager);
        ImGui::Render();
    }
    void Idle() { Frame(-100.0f, -100.0f, false); }
    void Click(float x, float y)
    {
        Frame(x, y, false);
        Frame(x, y, true);
        Frame(x, y, false);
    }
    void Click(Control control)
    {
        Idle();
        const TrackPanel::Rect r = panel.ControlRect(control);
        ASSERT_GT(r.x1, r.x0) << "control " << static_cast<int>(control) << " not shown";
        Click(r.CentreX(), r.CentreY());
    }
    // Presses on a key, moves the mouse in steps and lets go.
    void Drag(int key, float dx, float dy)
    {
        Idle();
        float x = 0, y = 0;
        ASSERT_TRUE(panel.KeyPosition(key, &x, &y));
        Frame(x, y, false);
        Frame(x, y, true);
        for (int step = 1; step <= 4; ++step) Frame(x + dx * step / 4, y + dy * step / 4, true);
        Frame(x + dx, y + dy, false);
    }
    const SyncTrack* Track(const char* name)
    {
        const int t = manager.Tracks().Find(name);
        return t >= 0 ? &manager.Tracks().Track(t) : nullptr;
    }

    test::LogCapture log;
    test::ScratchDir dir;
    SceneManager manager{nullptr, nullptr, 800, 600, 0, false};
    TrackPanel panel;
    ImGuiContext* context = nullptr;
};

TEST_F(TrackPanelTest, PicksAParameterFromTheListAndKeysItsCurrentValueNow)
{
    // The list opens below its box; its first entry is the first target.
    Idle();
    const TrackPanel::Rect box = panel.ControlRect(Control::Parameter);
    ASSERT_GT(box.x1, box.x0);
    Click(box.CentreX(), box.CentreY());
    const float row = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    Click(box.x0 + 20.0f, box.y1 + ImGui::GetStyle().WindowPadding.y + row * 0.5f);
    EXPECT_EQ(panel.SelectedTarget(), "glow.size");

    // The letterbox bar as engine.ini has it, keyed at 1.5 s.
    panel.SelectTarget("letterbox");
    Click(Control::InsertKey);
    const SyncTrack* track = Track("letterbox");
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->keys.size(), 1u);
    EXPECT_EQ(track->keys[0].seconds, 1.5f);
    EXPECT_FLOAT_EQ(track->keys[0].value, manager.GetHud()->BarHeight());
    EXPECT_NEAR(track->keys[0].value, 0.21f, 0.01f);
    EXPECT_EQ(panel.SelectedKey(), 0);
    EXPECT_TRUE(panel.Unsaved());
    // Later, a second key with the value the track gives there.
    At(4000.0);
    Click(Control::InsertKey);
    ASSERT_EQ(track->keys.size(), 2u);
    EXPECT_EQ(track->keys[1].seconds, 4.0f);
    EXPECT_EQ(track->keys[1].value, track->keys[0].value);
    EXPECT_EQ(panel.SelectedKey(), 1);
}

TEST_F(TrackPanelTest, DraggingAKeyMovesItInTimeAndValueAndThePictureFollows)
{
    panel.SelectTarget("fade");
    Click(Control::InsertKey);  // 1.5 s, 1.0
    At(3000.0);
    Click(Control::InsertKey);  // 3.0 s, 1.0
    const SyncTrack* track = Track("fade");
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->keys.size(), 2u);
    // The second key down and a little later.
    Drag(1, 20.0f, 40.0f);
    ASSERT_EQ(track->keys.size(), 2u);
    EXPECT_GT(track->keys[1].seconds, 3.0f);
    EXPECT_LT(track->keys[1].value, 1.0f);
    EXPECT_EQ(track->keys[1].seconds * 1000.0f, std::round(track->keys[1].seconds * 1000.0f));  // whole milliseconds
    EXPECT_EQ(panel.SelectedKey(), 1);
    // The next frame shows it: linear from the first key down to the second.
    const TrackKey moved = track->keys[1];
    At(moved.seconds * 1000.0);
    EXPECT_NEAR(manager.GetHud()->Fade(), moved.value, 1e-4f);
    // Dragged past the first key: the keys stay in order and the dragged
    // one stays chosen.
    float x0 = 0, x1 = 0;
    ASSERT_TRUE(panel.KeyPosition(0, &x0, nullptr));
    ASSERT_TRUE(panel.KeyPosition(1, &x1, nullptr));
    Drag(1, x0 - x1 - 30.0f, 0.0f);
    ASSERT_EQ(track->keys.size(), 2u);
    EXPECT_LT(track->keys[0].seconds, 1.5f);
    EXPECT_EQ(track->keys[0].value, moved.value);
    EXPECT_EQ(track->keys[1].seconds, 1.5f);
    EXPECT_EQ(panel.SelectedKey(), 0);
    // A press away from every key picks none and moves nothing.
    const std::vector<TrackKey> before = track->keys;
    const TrackPanel::Rect curve = panel.ControlRect(Control::Curve);
    Click(curve.x1 - 3.0f, curve.y0 + 3.0f);
    EXPECT_EQ(panel.SelectedKey(), -1);
    EXPECT_EQ(track->keys, before);
}

TEST_F(TrackPanelTest, SetsInterpolationAndDeletesKeysAndTracks)
{
    panel.SelectTarget("glow.size");
    Click(Control::InsertKey);
    At(2000.0);
    Click(Control::InsertKey);
    const SyncTrack* track = Track("glow.size");
    ASSERT_NE(track, nullptr);
    // Chosen by a click on it in the curve.
    Idle();
    float x = 0, y = 0;
    ASSERT_TRUE(panel.KeyPosition(0, &x, &y));
    Click(x, y);
    EXPECT_EQ(panel.SelectedKey(), 0);
    EXPECT_EQ(track->keys[0].seconds, 1.5f);  // a click is no drag
    struct Case {
        Control button;
        Interpolation how;
    };
    for (const Case& c : {Case{Control::Ramp, Interpolation::Ramp}, Case{Control::Step, Interpolation::Step},
                          Case{Control::Smooth, Interpolation::Smooth}, Case{Control::Linear, Interpolation::Linear}}) {
        Click(c.button);
        EXPECT_EQ(track->keys[0].interpolation, c.how);
    }
    Click(Control::DeleteKey);
    ASSERT_EQ(track->keys.size(), 1u);
    EXPECT_EQ(track->keys[0].seconds, 2.0f);
    EXPECT_EQ(panel.SelectedKey(), -1);
    Click(Control::DeleteTrack);
    EXPECT_EQ(Track("glow.size"), nullptr);
    Idle();
    EXPECT_LE(panel.ControlRect(Control::Curve).x1, panel.ControlRect(Control::Curve).x0);  // no curve without a track
}

TEST_F(TrackPanelTest, SaveWritesTheFileWholeThatThePlayerReads)
{
    panel.SelectTarget("fade");
    Click(Control::InsertKey);
    const std::string file = dir.File("data/scripts/tracks.ini");
    // No folder to write into: nothing written, the edits still unsaved.
    Click(Control::Save);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(panel.Unsaved());
    EXPECT_GE(log.ErrorCount(), 1);
    fs::create_directories(dir.File("data/scripts"));
    Click(Control::Save);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file + ".part"));
    EXPECT_FALSE(panel.Unsaved());
    SyncTracks read;
    ASSERT_TRUE(read.Load(file.c_str()));
    EXPECT_EQ(read, manager.Tracks());
}

} // namespace
} // namespace varneth
