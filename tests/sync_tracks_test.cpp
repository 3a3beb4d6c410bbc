// The sync tracks: the model and its file, the targets they drive, the
// pictures they change, and their place in start-up, --watch and check.
#include "application/live_reload.h"
#include "application/production_check.h"
#include "config/engine_config.h"
#include "object/camera.h"
#include "object/light.h"
#include "object/object.h"
#include "platform/gl_api.h"
#include "render/hud.h"
#include "render/render_state.h"
#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "scene/sync_tracks.h"
#include "scene/track_targets.h"
#include "support/allocation_counter.h"
#include "support/gl_test_context.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

// The built sample production; tests that need it skip when its files are absent.
const std::string kProduction = std::string(VARNETH_BINARY_DIR) + "/production";

// Step is the default interpolation, so tests of equality can write a plain key in short form.
TrackKey K(float seconds, float value, Interpolation how = Interpolation::Step)
{
    return {seconds, value, how};
}

// Parses the text through LoadReader as if it came from a file named tracks.ini, without touching
// the disk.
SyncTracks Read(const std::string& text)
{
    SyncTracks tracks;
    FileReader file("tracks.ini", text.data(), static_cast<int32_t>(text.size()));
    tracks.LoadReader(&file);
    return tracks;
}

// ------------------------------------------------------------- the model

TEST(SyncTracks, EachInterpolationBetweenAndAtItsKeys)
{
    SyncTracks tracks;
    const int t = tracks.AddTrack("fade");
    // Given out of order: the keys sort themselves.
    tracks.InsertKey(t, K(3.0f, 1.0f, Interpolation::Ramp));
    tracks.InsertKey(t, K(0.0f, 1.0f, Interpolation::Step));
    tracks.InsertKey(t, K(4.0f, 7.0f, Interpolation::Smooth));
    tracks.InsertKey(t, K(1.0f, 3.0f, Interpolation::Linear));
    tracks.InsertKey(t, K(2.0f, 5.0f, Interpolation::Smooth));
    struct Case {
        double seconds;
        float value;
    };
    // A key's interpolation shapes the span from it to the next key, with u the fraction of the
    // span passed. In the smooth span from 5 at 2 s to 1 at 3 s, u = 0.25 gives 3u² − 2u³ =
    // 0.15625, so the value is 5 − 4 × 0.15625. In the ramp span from 1 at 3 s to 7 at 4 s, u =
    // 0.25 gives 1 + 6 × 0.0625.
    const Case cases[] = {
        {-5.0, 1.0f},   // before the first key: its value
        {0.0, 1.0f},    {0.999, 1.0f},  // step holds to the next key
        {1.0, 3.0f},    {1.25, 3.5f},   {1.5, 4.0f},  // linear
        {2.0, 5.0f},    {2.25, 5.0f - 4.0f * 0.15625f}, {2.5, 3.0f}, {2.75, 5.0f - 4.0f * 0.84375f},  // smoothstep
        {3.0, 1.0f},    {3.25, 1.0f + 6.0f * 0.0625f},  {3.5, 2.5f}, {3.9, 1.0f + 6.0f * 0.81f},  // ramp: u^2
        {4.0, 7.0f},    {100.0, 7.0f},  // the last key's value, whatever its interpolation
    };
    // Each case must match within 1e-5.
    for (const Case& c : cases) EXPECT_NEAR(tracks.Value(t, c.seconds), c.value, 1e-5f) << "at " << c.seconds;
    // Keys just before a step key still hold the old value; at it, the new one.
    EXPECT_EQ(tracks.Value(t, std::nextafter(1.0, 0.0)), 1.0f);
    EXPECT_EQ(tracks.Value(t, 1.0), 3.0f);
    // No keys, no track: 0.
    EXPECT_EQ(tracks.Value(tracks.AddTrack("letterbox"), 1.0), 0.0f);
    // Track index 7 was never added.
    EXPECT_EQ(tracks.Value(7, 1.0), 0.0f);
}

TEST(SyncTracks, EditingKeepsTheKeysInOrderAndReplacesAtTheSameTime)
{
    SyncTracks tracks;
    const int t = tracks.AddTrack("glow.size");
    EXPECT_EQ(tracks.AddTrack("glow.size"), t);  // one track per name
    // InsertKey returns the index the key has after sorting.
    EXPECT_EQ(tracks.InsertKey(t, K(1.0f, 1.0f)), 0);
    EXPECT_EQ(tracks.InsertKey(t, K(2.0f, 2.0f)), 1);
    EXPECT_EQ(tracks.InsertKey(t, K(3.0f, 3.0f)), 2);
    // Same time: replaced, not added.
    EXPECT_EQ(tracks.InsertKey(t, K(2.0f, 9.0f, Interpolation::Linear)), 1);
    ASSERT_EQ(tracks.Track(t).keys.size(), 3u);
    EXPECT_EQ(tracks.Track(t).keys[1], K(2.0f, 9.0f, Interpolation::Linear));
    // Moved past its neighbour: re-sorted, its interpolation kept.
    EXPECT_EQ(tracks.MoveKey(t, 1, 3.5f, 4.0f), 2);
    EXPECT_EQ(tracks.Track(t).keys[2], K(3.5f, 4.0f, Interpolation::Linear));
    // Moved onto another key's time: that key gives way.
    EXPECT_EQ(tracks.MoveKey(t, 2, 1.0f, 5.0f), 0);
    ASSERT_EQ(tracks.Track(t).keys.size(), 2u);
    EXPECT_EQ(tracks.Track(t).keys[0], K(1.0f, 5.0f, Interpolation::Linear));
    EXPECT_EQ(tracks.Track(t).keys[1], K(3.0f, 3.0f));
    EXPECT_TRUE(tracks.SetInterpolation(t, 1, Interpolation::Ramp));
    EXPECT_EQ(tracks.Track(t).keys[1].interpolation, Interpolation::Ramp);
    EXPECT_TRUE(tracks.DeleteKey(t, 0));
    EXPECT_EQ(tracks.Track(t).keys.size(), 1u);
    // Indices out of range and values that are no numbers are refused.
    EXPECT_EQ(tracks.MoveKey(t, 5, 1.0f, 1.0f), -1);
    // A NaN time is refused, and so is a track index (3) that does not exist.
    EXPECT_EQ(tracks.InsertKey(t, K(NAN, 1.0f)), -1);
    EXPECT_EQ(tracks.InsertKey(3, K(1.0f, 1.0f)), -1);
    EXPECT_FALSE(tracks.DeleteKey(t, 1));
    EXPECT_FALSE(tracks.SetInterpolation(t, -1, Interpolation::Step));
    EXPECT_TRUE(tracks.DeleteTrack(t));
    EXPECT_TRUE(tracks.Empty());
    // After the only track is deleted, index 0 no longer exists.
    EXPECT_FALSE(tracks.DeleteTrack(0));
}

TEST(SyncTracks, CapacitiesAndNamesAreHeld)
{
    test::LogCapture log;
    SyncTracks tracks;
    // The names refused are an empty one, one with a quote, and one that is kNameSize characters
    // long.
    EXPECT_EQ(tracks.AddTrack(""), -1);
    EXPECT_EQ(tracks.AddTrack("say \"x\""), -1);  // it could not be written back
    EXPECT_EQ(tracks.AddTrack(std::string(SyncTracks::kNameSize, 'a').c_str()), -1);
    // Tracks get indices 0, 1, 2 … in the order they are added, up to kMaxTracks.
    for (int i = 0; i < SyncTracks::kMaxTracks; ++i) ASSERT_EQ(tracks.AddTrack(("t" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(tracks.AddTrack("one more"), -1);
    // Track 0 is filled with keys at times 0, 1, 2 and so on; a key at the new time -1 is then
    // refused, but the key at time 5 is replaced in place at index 5.
    for (int i = 0; i < SyncTracks::kMaxKeys; ++i) ASSERT_GE(tracks.InsertKey(0, K(static_cast<float>(i), 1.0f)), 0);
    EXPECT_EQ(tracks.InsertKey(0, K(-1.0f, 1.0f)), -1);
    EXPECT_EQ(tracks.InsertKey(0, K(5.0f, 2.0f)), 5);  // replacing needs no room
    // At least five refusals are logged as errors: three bad names, the track past the limit and
    // the key past the limit.
    EXPECT_GE(log.ErrorCount(), 5);
}

// ------------------------------------------------------------- the file

TEST(SyncTracksFile, ReadWriteReadGivesEqualTracksAndExactTimes)
{
    SyncTracks tracks;
    const int a = tracks.AddTrack("light.finale.fob.lantern0.colour.g");
    const int b = tracks.AddTrack("camera");
    tracks.AddTrack("fade");  // a track without keys is kept
    // Times and values that a short decimal would not bring back.
    tracks.InsertKey(a, K(0.1f, 1.0f / 3.0f, Interpolation::Smooth));
    tracks.InsertKey(a, K(36.123457f, -2.5e-7f, Interpolation::Ramp));
    tracks.InsertKey(a, K(1e-6f, 3.0e30f, Interpolation::Linear));
    tracks.InsertKey(b, K(std::nextafter(40.0f, 41.0f), 2.0f));
    test::ScratchDir dir;
    const std::string file = dir.File("tracks.ini");
    ASSERT_TRUE(tracks.Save(file.c_str()));
    // No ".part" file is left beside the saved file.
    EXPECT_FALSE(fs::exists(file + ".part"));
    SyncTracks again;
    bool found = false;
    ASSERT_TRUE(again.Load(file.c_str(), &found));
    EXPECT_TRUE(found);
    // Both the whole model and its written text must come back equal.
    EXPECT_EQ(again, tracks);
    EXPECT_EQ(again.Track(b).keys[0].seconds, std::nextafter(40.0f, 41.0f));
    EXPECT_EQ(again.Text(), tracks.Text());
    EXPECT_EQ(again.Track(a).line, 2);  // after the heading comment
}

TEST(SyncTracksFile, AnAuthorsFileReadsWithCommentsAndKeysInAnyOrder)
{
    // Mixed CRLF and LF endings, full-line and trailing comments, a blank line, keys out of order,
    // and an upper-case interpolation name.
    const SyncTracks tracks = Read("; the glow on the beat\r\n"
                                   "Track(\"glow.size\")   ; a comment after a line\r\n"
                                   "\r\n"
                                   "Key(1.5, 2.0, \"smooth\")\r\n"
                                   "Key(1.0, 1.0, \"RAMP\")\r\n"
                                   "Track(\"fade\")\n"
                                   "Key(0, 0.5, \"linear\")\n");
    ASSERT_EQ(tracks.TrackCount(), 2);
    EXPECT_EQ(tracks.Track(0).name, "glow.size");
    ASSERT_EQ(tracks.Track(0).keys.size(), 2u);
    EXPECT_EQ(tracks.Track(0).keys[0], K(1.0f, 1.0f, Interpolation::Ramp));
    EXPECT_EQ(tracks.Track(0).keys[1], K(1.5f, 2.0f, Interpolation::Smooth));
    EXPECT_EQ(tracks.Track(1).keys[0], K(0.0f, 0.5f, Interpolation::Linear));
}

TEST(SyncTracksFile, ADamagedFileIsAnErrorWithFileAndLineAndKeepsTheOldTracks)
{
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* says;
    };
    const std::string track = "; tracks\nTrack(\"fade\")\n";
    // An empty "says" adds nothing beyond the file:line check, since every text contains the empty
    // string.
    const Case cases[] = {
        {"key before any track", "; tracks\nKey(1.0, 1.0, \"step\")\n", 2, "before any track"},
        {"unknown interpolation", track + "Key(1.0, 1.0, \"cubic\")\n", 3, "unknown interpolation"},
        {"two keys at one time", track + "Key(1.0, 1.0, \"step\")\nKey(1.0, 2.0, \"step\")\n", 4, "second key"},
        {"a track twice", track + "Track(\"fade\")\n", 3, "second track"},
        {"key of a refused track", track + "Track(\"fade\")\nKey(1.0, 1.0, \"step\")\n", 3, "second track"},
        {"unknown command", track + "Kye(1.0, 1.0, \"step\")\n", 3, "Kye"},
        {"missing parameter", track + "Key(1.0, 1.0)\n", 3, ""},
        {"not a number", track + "Key(one, 1.0, \"step\")\n", 3, ""},
    };
    test::TextTableScope texts;
    test::ScratchDir dir;
    // The file is named by the relative kFileName, so the test works inside the scratch directory.
    dir.ChangeInto();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(SyncTracks::kFileName, c.text);
        test::LogCapture log;
        SyncTracks tracks;
        const int kept = tracks.AddTrack("glow.size");
        tracks.InsertKey(kept, K(1.0f, 2.0f));
        // A copy is taken before the failed load so that the tracks can be compared with it
        // afterwards.
        const SyncTracks before = tracks;
        EXPECT_FALSE(tracks.Load(SyncTracks::kFileName));
        EXPECT_EQ(tracks, before);  // as they were: none at start-up, the old ones on a reload
        EXPECT_TRUE(log.Contains(std::string(SyncTracks::kFileName) + ":" + std::to_string(c.line) + ":"))
            << log.Dump();
        EXPECT_TRUE(log.Contains(c.says)) << log.Dump();
        // The checker reports the same line.
        log.Clear();
        // Check is static and returns the number of problems it found, at least one for each case.
        EXPECT_GE(SyncTracks::Check(SyncTracks::kFileName), 1);
        EXPECT_TRUE(log.Contains(std::string(SyncTracks::kFileName) + ":" + std::to_string(c.line) + ":"))
            << log.Dump();
    }
}

TEST(SyncTracksFile, NoFileIsNoTracksAndNoError)
{
    test::LogCapture log;
    test::ScratchDir dir;
    SyncTracks tracks;
    tracks.AddTrack("fade");
    bool found = true;
    // A missing file is a success: found becomes false and the "fade" track added before is
    // cleared.
    EXPECT_TRUE(tracks.Load(dir.File("tracks.ini").c_str(), &found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(tracks.Empty());
    EXPECT_EQ(log.ErrorCount(), 0);
    // Checking a missing file reports no problems.
    EXPECT_EQ(SyncTracks::Check(dir.File("tracks.ini").c_str()), 0);
}

TEST(SyncTracksFile, ASaveThatCannotBeWrittenLeavesTheFileAlone)
{
    test::LogCapture log;
    test::ScratchDir dir;
    const std::string file = dir.File("tracks.ini");
    test::WriteFile(file, "Track(\"fade\")\n");
    SyncTracks tracks;
    tracks.InsertKey(tracks.AddTrack("fade"), K(1.0f, 1.0f));
    {
        // A 16-byte limit makes the write fail partway through; the limit is lifted when the block
        // ends, before the file is read back.
        test::FileSizeLimit limit(16);
        EXPECT_FALSE(tracks.Save(file.c_str()));
    }
    // The old contents are still in place, so a failed Save has not truncated the target file.
    EXPECT_EQ(test::ReadFileText(file), "Track(\"fade\")\n");
    EXPECT_FALSE(fs::exists(file + ".part"));
    EXPECT_TRUE(log.Contains("tracks.ini")) << log.Dump();
}

// ------------------------------------------------------------- the targets

class TrackTargetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two objects, each with two lights; "gem.v2.fob" and "beacon.flare" contain dots, so a
        // target name cannot be resolved by splitting it at the dots alone.
        for (const char* name : {"valley.fob", "gem.v2.fob"}) {
            auto object = std::make_unique<Object>(name, nullptr);
            for (const char* light : {"sun", "beacon.flare"}) {
                auto l = std::make_unique<Light>();
                snprintf(l->name, sizeof l->name, "%s", light);
                object->lights.push_back(std::move(l));
            }
            // objectCount is used as the next slot and then incremented.
            content.objects[static_cast<size_t>(content.objectCount++)] = std::move(object);
        }
    }
    SceneContent content;
};

TEST_F(TrackTargetTest, NamesResolveToWhatTheyDrive)
{
    using T = TargetKind;
    struct Case {
        const char* name;
        bool ok;
        TargetKind kind;
        int component, object, light;
    };
    // The component picks r, g or b (0 to 2); object and light are indices into content, and -1
    // means none.
    const Case cases[] = {
        {"glow.size", true, T::GlowSize, 0, -1, -1},
        {"glow.strength", true, T::GlowStrength, 0, -1, -1},
        {"flare.blend", true, T::FlareBlend, 0, -1, -1},
        {"flare.reach", true, T::FlareReach, 0, -1, -1},
        {"fog.colour.b", true, T::FogColour, 2, -1, -1},
        {"fog.density", true, T::FogDensity, 0, -1, -1},
        {"fade", true, T::Fade, 0, -1, -1},
        {"letterbox", true, T::Letterbox, 0, -1, -1},
        {"camera", true, T::Camera, 0, -1, -1},
        {"object.valley.fob.visible", true, T::ObjectVisible, 0, 0, -1},
        {"object.gem.v2.fob.time_offset", true, T::ObjectTimeOffset, 0, 1, -1},
        {"object.gem.v2.fob.speed", true, T::ObjectSpeed, 0, 1, -1},
        {"light.valley.fob.sun.intensity", true, T::LightIntensity, 0, 0, 0},
        {"light.gem.v2.fob.beacon.flare.colour.g", true, T::LightColour, 1, 1, 1},
        // Unknown to the grammar or to this production.
        {"glow", false, T::None, 0, -1, -1},
        {"fog.colour.a", false, T::None, 0, -1, -1},
        {"object.hall.fob.visible", false, T::None, 0, -1, -1},
        {"object.valley.fob.size", false, T::None, 0, -1, -1},
        {"object..visible", false, T::None, 0, -1, -1},
        {"light.valley.fob.moon.intensity", false, T::None, 0, -1, -1},
        {"light.valley.fob.intensity", false, T::None, 0, -1, -1},
        {"light.sun.intensity", false, T::None, 0, -1, -1},
    };
    for (const Case& c : cases) {
        TrackTarget t;
        EXPECT_EQ(TrackTargets::Resolve(c.name, content, &t), c.ok) << c.name;
        EXPECT_EQ(t.kind, c.kind) << c.name;
        EXPECT_EQ(t.component, c.component) << c.name;
        EXPECT_EQ(t.object, c.object) << c.name;
        EXPECT_EQ(t.light, c.light) << c.name;
    }
    // The studio's list holds exactly the names that resolve.
    const std::vector<std::string> names = TrackTargets::Names(content);
    // Eleven names for the whole scene (glow size and strength, flare blend and reach, fog r, g
    // and b, fog density, fade, letterbox, camera), plus three per object and four per light
    // (intensity and r, g, b): 11 + 2 × (3 + 2 × 4) = 33.
    EXPECT_EQ(names.size(), 11u + 2u * (3u + 2u * 4u));
    for (const std::string& name : names) {
        TrackTarget t;
        EXPECT_TRUE(TrackTargets::Resolve(name.c_str(), content, &t)) << name;
    }
}

TEST_F(TrackTargetTest, ATrackOnNothingIsAWarningWithItsLine)
{
    test::LogCapture log;
    const SyncTracks tracks = Read("Track(\"fade\")\nKey(0, 1, \"step\")\nTrack(\"light.valley.fob.moon.intensity\")\n");
    ASSERT_EQ(tracks.TrackCount(), 2);
    // One warning for the track on a light this production does not have, with no error; the
    // "fade" track resolves.
    EXPECT_EQ(TrackTargets::Check(tracks, content, "data/scripts/tracks.ini"), 1);
    EXPECT_EQ(log.ErrorCount(), 0);
    EXPECT_TRUE(log.Contains("data/scripts/tracks.ini:3:")) << log.Dump();
    EXPECT_TRUE(log.Contains("light.valley.fob.moon.intensity")) << log.Dump();
}

TEST_F(TrackTargetTest, LightsAreSetOverTheAnimationWithTheirOutputs)
{
    SyncTracks tracks;
    tracks.InsertKey(tracks.AddTrack("light.valley.fob.sun.intensity"), K(0.0f, 0.5f));
    tracks.InsertKey(tracks.AddTrack("light.valley.fob.sun.colour.r"), K(0.0f, 0.8f));
    tracks.InsertKey(tracks.AddTrack("glow.strength"), K(2.0f, 0.75f));
    TrackTargets targets;
    // At 1 s the light keys at 0 s hold, and the glow track's only key, at 2 s, already gives 0.75
    // because a value before the first key is that key's value.
    targets.Evaluate(tracks, content, 1.0);
    Camera camera(0.1f, 100.0f, false);
    targets.ApplyAfterAnimation(content, &camera);
    const Light& sun = *content.objects[0]->lights[0];
    EXPECT_EQ(sun.intensity, 0.5f);
    EXPECT_EQ(sun.colour[0], 0.8f);
    // The output is the colour times the intensity: 0.8 × 0.5 = 0.4.
    EXPECT_FLOAT_EQ(sun.params.diffuse[0], 0.4f);
    // Glow strength reaches the picture through the camera channel kEffect2.
    EXPECT_EQ(camera.channels[Camera::kEffect2], 0.75f);
    EXPECT_TRUE(TrackValues::Driven(targets.Values().glowStrength));
    // Fade has no track, so it is not driven.
    EXPECT_FALSE(TrackValues::Driven(targets.Values().fade));
}

// ------------------------------------------------------------- in the scene manager

TEST(SyncTracksScene, ValuesFollowTheClockInFramesAndExportFrames)
{
    test::LogCapture log;
    SetConfigDefaults(&gConfig);
    SceneManager manager(nullptr, nullptr, 800, 600, 0, false);
    SyncTracks& tracks = manager.Tracks();
    // Track 0 (fade) goes linearly from 1 at 0 s to 0 at 2 s; track 1 (letterbox) steps from 0 to
    // 0.1 at 1 s.
    tracks.InsertKey(tracks.AddTrack("fade"), K(0.0f, 1.0f, Interpolation::Linear));
    tracks.InsertKey(0, K(2.0f, 0.0f));
    tracks.InsertKey(tracks.AddTrack("letterbox"), K(0.0f, 0.0f));
    tracks.InsertKey(1, K(1.0f, 0.1f));
    manager.Start();
    // Frame adds 500 ms to the clock: fade = 1 − 0.25 = 0.75, and the letterbox is still 0 because
    // its key is at 1 s.
    manager.Frame(500.0f);
    EXPECT_NEAR(manager.GetHud()->Fade(), 0.75f, 1e-5f);
    EXPECT_NEAR(manager.GetHud()->BarHeight(), 0.0f, 1e-5f);
    // FrameAt sets the clock to 1 s: fade 0.5, letterbox 0.1.
    manager.FrameAt(1000.0);
    EXPECT_NEAR(manager.GetHud()->Fade(), 0.5f, 1e-5f);
    EXPECT_NEAR(manager.GetHud()->BarHeight(), 0.1f, 1e-5f);
    // Back in time as well: a pure function of the time.
    manager.FrameAt(500.0);
    EXPECT_NEAR(manager.GetHud()->Fade(), 0.75f, 1e-5f);
    // CurrentValue reads the value of the named track as of the last frame.
    EXPECT_EQ(TrackTargets::CurrentValue(manager, "fade"), 0.75f);
}

TEST(SyncTracksScene, FramesWithTracksAllocateNothing)
{
    test::LogCapture log;
    SetConfigDefaults(&gConfig);
    SceneManager manager(nullptr, nullptr, 800, 600, 0, false);
    SyncTracks& tracks = manager.Tracks();
    // Names longer than a short string's own room, resolved every frame.
    for (const char* name : {"fade", "letterbox", "camera", "glow.strength", "fog.colour.g",
                             "light.a.long.object.name.fob.some.light.colour.r", "object.a.long.object.name.fob.speed"}) {
        const int t = tracks.AddTrack(name);
        tracks.InsertKey(t, K(0.0f, 0.5f, Interpolation::Smooth));
        tracks.InsertKey(t, K(2.0f, 1.0f, Interpolation::Ramp));
    }
    manager.Start();
    // The first frame runs before counting, so one-time work is left out of the count.
    manager.Frame(40.0f);
    // All three ways of moving the clock must allocate nothing.
    EXPECT_EQ(test::AllocationsDuring([&] {
                  manager.Frame(40.0f);
                  manager.FrameAt(1500.0);
                  manager.AdvanceTo(1600.0);
              }),
              0);
}

TEST(SyncTracksScene, TheCameraTrackAndTheStudiosChoicePickTheLookingCamera)
{
    if (!fs::exists(kProduction + "/data/objects/hall.fob")) GTEST_SKIP() << "the sample production is not built";
    test::TextTableScope texts;
    test::LogCapture log;
    SetConfigDefaults(&gConfig);
    SceneManager manager(nullptr, nullptr, 800, 600, 0, false);
    manager.SetObjectPath((kProduction + "/data/objects/").c_str());
    ASSERT_TRUE(manager.AddObject(0, "hall.fob", 0.0f, 1));
    // A second camera on the first one's node.
    Object& hall = *manager.GetObject(0);
    ASSERT_EQ(hall.cameras.size(), 1u);
    // The second camera shares the first one's node, so only which camera is chosen tells the two
    // apart.
    auto second = std::make_unique<Camera>(0.1f, 100.0f, false);
    second->node = hall.cameras[0]->node;
    hall.cameras.push_back(std::move(second));
    Camera* first = hall.GetCamera(0);
    Camera* other = hall.GetCamera(1);
    manager.Start();
    manager.FrameAt(100.0);
    // With no choice set, the first camera looks and the shown choice is 0.
    EXPECT_EQ(manager.CurrentCamera(), first);
    EXPECT_EQ(manager.CameraChoiceShown(), 0);
    manager.SetCameraChoice(1);
    manager.FrameAt(200.0);
    EXPECT_EQ(manager.CurrentCamera(), other);
    manager.SetCameraChoice(5);  // no such camera: the first
    manager.FrameAt(300.0);
    EXPECT_EQ(manager.CurrentCamera(), first);
    // A camera track chooses over the studio's choice while it drives.
    manager.SetCameraChoice(-1);
    SyncTracks& tracks = manager.Tracks();
    const int t = tracks.AddTrack("camera");
    tracks.InsertKey(t, K(0.0f, 0.0f));
    tracks.InsertKey(t, K(2.0f, 1.0f));
    // The camera track steps to 0 at 0 s, to 1 at 2 s and to -1 at 3 s; at -1 the first camera
    // looks again.
    tracks.InsertKey(t, K(3.0f, -1.0f));
    manager.FrameAt(1999.0);
    EXPECT_EQ(manager.CurrentCamera(), first);
    manager.FrameAt(2000.0);
    EXPECT_EQ(manager.CurrentCamera(), other);
    EXPECT_EQ(TrackTargets::CurrentValue(manager, "camera"), 1.0f);
    manager.FrameAt(3000.0);
    EXPECT_EQ(manager.CurrentCamera(), first);
}

TEST(SyncTracksScene, ADamagedTracksFileLeavesTheProductionPlayingWithoutThem)
{
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    dir.ChangeInto();
    // An empty archive is the global one for this test, and the previous archive is restored at
    // the end.
    Archive archive;
    Archive* previous = gArchive;
    gArchive = &archive;
    // The smallest scene script: one scene switch at 0 s, ending at 4 s.
    test::WriteFile("data/scripts/scene.ini", "AddSceneSwitch(0, 0.0, 0.0, 0.0)\nSetEnd(4.0)\n");
    test::WriteFile(SyncTracks::kFileName, "Track(\"fade\")\nKey(0.0, 0.0, \"step\")\nKey(1.0, 1.0, \"bouncy\")\n");
    {
        SceneManager manager(nullptr, nullptr, 800, 600, 0, false);
        EXPECT_TRUE(LoadScenes(&manager, ""));
        EXPECT_TRUE(manager.Tracks().Empty());
        EXPECT_TRUE(log.Contains("data/scripts/tracks.ini:3:")) << log.Dump();
        manager.Start();
        manager.Frame(40.0f);
        // A fade of 1.0 means no fade at all; the file's step key to 0 would have given black.
        EXPECT_EQ(manager.GetHud()->Fade(), 1.0f);  // not the file's black
    }
    // Whole again: read at start-up.
    log.Clear();
    test::WriteFile(SyncTracks::kFileName, "Track(\"fade\")\nKey(0.0, 0.0, \"step\")\n");
    {
        SceneManager manager(nullptr, nullptr, 800, 600, 0, false);
        EXPECT_TRUE(LoadScenes(&manager, ""));
        EXPECT_EQ(manager.Tracks().TrackCount(), 1);
        manager.Start();
        manager.Frame(40.0f);
        EXPECT_EQ(manager.GetHud()->Fade(), 0.0f);
        EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
    }
    gArchive = previous;
}

TEST(SyncTracksScene, WatchReadsAChangedTracksFileAgainAndKeepsTheOldOnAnError)
{
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    dir.ChangeInto();
    Archive archive;
    Archive* previous = gArchive;
    gArchive = &archive;
    fs::create_directories("data/scripts");
    {
        SceneManager manager(nullptr, nullptr, 800, 600, 0, false);
        // The watch covers the archive and the configuration, and SetScene ties the scene manager
        // to it.
        LiveReload reload(&archive, &gConfig);
        reload.SetScene(&manager, false);
        // The tracks file is watched even before it exists.
        EXPECT_TRUE(reload.Watch().Watching(SyncTracks::kFileName));
        manager.Start();
        // Written after start-up: picked up by the watch like an edit.
        test::WriteFile(SyncTracks::kFileName, "Track(\"fade\")\nKey(0.0, 0.25, \"step\")\n");
        // Poll returns the number of changed files it handled.
        EXPECT_EQ(reload.Poll(), 1);
        manager.Frame(40.0f);
        EXPECT_EQ(manager.GetHud()->Fade(), 0.25f);
        // A damaged edit keeps the tracks that were read.
        test::WriteFile(SyncTracks::kFileName, "Track(\"fade\")\nKey(0.0, 0.5, \"sideways\")\n");
        // Handle returns false when the file fails to load, and the tracks read before stay in
        // use.
        EXPECT_FALSE(reload.Handle(SyncTracks::kFileName));
        manager.Frame(40.0f);
        EXPECT_EQ(manager.GetHud()->Fade(), 0.25f);
        test::WriteFile(SyncTracks::kFileName, "Track(\"fade\")\nKey(0.0, 0.5, \"step\")\n");
        EXPECT_TRUE(reload.Handle(SyncTracks::kFileName));
        manager.Frame(40.0f);
        EXPECT_EQ(manager.GetHud()->Fade(), 0.5f);
        // Removed: nothing drives the fade any more.
        fs::remove(SyncTracks::kFileName);
        // Removing the file is handled as success and leaves no tracks, as at start-up with no
        // file.
        EXPECT_TRUE(reload.Handle(SyncTracks::kFileName));
        manager.Frame(40.0f);
        EXPECT_EQ(manager.GetHud()->Fade(), 1.0f);
    }
    gArchive = previous;
}

// ------------------------------------------------------------- check

TEST(SyncTracksCheck, ReportsABadLineAndATrackOnNothing)
{
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    dir.ChangeInto();
    test::WriteFile("data/scripts/scene.ini", "AddSceneSwitch(0, 0.0, 0.0, 0.0)\n");
    test::WriteFile(SyncTracks::kFileName, "Track(\"fade\")\nKey(0.0, 0.0, \"step\")\nKey(2.0, 1.0, \"wobbly\")\n");
    {
        // The check runs in the scratch directory, where no "none.far" was written.
        ProductionCheck check("none.far", nullptr);
        EXPECT_EQ(check.Run(), 1) << log.Dump();
        EXPECT_TRUE(log.Contains("data/scripts/tracks.ini:3:")) << log.Dump();
    }
    log.Clear();
    test::WriteFile(SyncTracks::kFileName, "Track(\"fade\")\nKey(0.0, 0.0, \"step\")\nTrack(\"object.gone.fob.visible\")\n");
    {
        ProductionCheck check("none.far", nullptr);
        // A track on an object the production lacks is only a warning, so Run returns 0 but still
        // logs the line.
        EXPECT_EQ(check.Run(), 0) << log.Dump();
        EXPECT_TRUE(log.Contains("data/scripts/tracks.ini:3:")) << log.Dump();
        EXPECT_TRUE(log.Contains("object.gone.fob.visible")) << log.Dump();
    }
}

TEST(SyncTracksCheck, AcceptsTheSampleProductionsTracks)
{
    if (!fs::exists(kProduction + "/data/scripts/tracks.ini")) GTEST_SKIP() << "the sample production is not built";
    test::TextTableScope texts;
    test::LogCapture log;
    const fs::path previous = fs::current_path();
    // The check runs from inside the production directory, and the previous directory is restored
    // after it.
    fs::current_path(kProduction);
    {
        ProductionCheck check("invitation.far", "bramwick!");
        EXPECT_EQ(check.Run(), 0) << log.Dump();
    }
    fs::current_path(previous);
    // Not a warning about the tracks either.
    for (const test::LogEntry& entry : log.Entries()) {
        // Yellow entries are warnings; neither warnings nor errors may mention tracks.ini.
        if (entry.colour == kColourYellow || entry.colour == kColourError) {
            EXPECT_EQ(entry.text.find("tracks.ini"), std::string::npos) << entry.text;
        }
    }
    EXPECT_TRUE(log.Contains("Reading script data/scripts/tracks.ini")) << log.Dump();
    // And it keys the glow on the soundtrack's beats (120 per minute).
    SyncTracks tracks;
    ASSERT_TRUE(tracks.Load((kProduction + "/data/scripts/tracks.ini").c_str()));
    const int glow = tracks.Find("glow.size");
    ASSERT_GE(glow, 0);
    // The glow falls between a beat at 36.0 s and 36.4 s; at 120 beats a minute the beats are 0.5
    // s apart, so 36.5 s and 37.5 s, both on beats, must give the same value.
    EXPECT_GT(tracks.Value(glow, 36.0), tracks.Value(glow, 36.4));
    EXPECT_EQ(tracks.Value(glow, 36.5), tracks.Value(glow, 37.5));
}

// ------------------------------------------------------------- pictures

// The sample's hall, drawn by a scene manager with its animation held
// still, so that between two frames only the tracks change.
class SyncTracksPictureTest : public ::testing::Test {
protected:
    static constexpr int kSize = 128;
    void SetUp() override
    {
        if (!fs::exists(kProduction + "/data/objects/valley.fob")) GTEST_SKIP() << "the sample production is not built";
        if (!test::EnsureGLContext()) GTEST_SKIP() << "no GL context";
        // Projection, viewport and both texture units are reset, so state left over from earlier
        // tests does not reach the pictures.
        qgl.MatrixMode(GL_PROJECTION);
        qgl.LoadIdentity();
        qgl.Viewport(0, 0, kSize, kSize);
        for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE0_ARB}) {
            // Without ActiveTextureARB, only the current unit is unbound, once for each pass of
            // the loop.
            if (qgl.ActiveTextureARB) qgl.ActiveTextureARB(unit);
            qgl.BindTexture(GL_TEXTURE_2D, 0);
            qgl.Disable(GL_TEXTURE_2D);
        }
        previousDir = fs::current_path();
        fs::current_path(kProduction);
        previousArchive = gArchive;
        gArchive = &archive;
        SetConfigDefaults(&gConfig);
        gConfig.animspeed = 0.0f;  // every frame the scene's first
        manager = std::make_unique<SceneManager>(nullptr, nullptr, kSize, kSize, 8);
        manager->SetObjectPath("data/objects/");
        manager->SetTexturePath("data/textures/");
        ASSERT_TRUE(manager->AddObject(0, "valley.fob", 0.0f, 1));
        manager->Start();
    }
    void TearDown() override
    {
        manager.reset();
        // The archive is restored only if it is still the one this fixture installed.
        if (gArchive == &archive) gArchive = previousArchive;
        // Defaults again, so the animspeed of 0 does not leak into later tests.
        SetConfigDefaults(&gConfig);
        if (!previousDir.empty()) fs::current_path(previousDir);
    }
    std::vector<uint8_t> Picture(double milliseconds)
    {
        manager->FrameAt(milliseconds);
        // Four bytes per pixel (RGBA), 128 × 128 pixels.
        std::vector<uint8_t> pixels(static_cast<size_t>(kSize * kSize * 4));
        qgl.ReadBuffer(GL_BACK);
        // Alignment 1 keeps the rows packed without padding.
        qgl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        qgl.ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static long Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        long sum = 0;
        // The sum of absolute byte differences over every channel; 0 means the pictures are
        // identical.
        for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
        return sum;
    }
    test::TextTableScope texts;
    test::LogCapture log;
    Archive archive;
    Archive* previousArchive = nullptr;
    fs::path previousDir;
    std::unique_ptr<SceneManager> manager;
};

TEST_F(SyncTracksPictureTest, AGlowAndALightTrackChangeThePictureAtTheirKeys)
{
    // The glow comes on at 2 s; at 3 s the sun goes out.
    SyncTracks& tracks = manager->Tracks();
    tracks.InsertKey(tracks.AddTrack("glow.strength"), K(0.0f, 0.0f));
    tracks.InsertKey(0, K(2.0f, 1.0f));
    // The sun's intensity before any track drives it; used as the first key, it changes nothing
    // until the key at 3 s.
    const float sun = TrackTargets::CurrentValue(*manager, "light.valley.fob.valleysun.intensity");
    EXPECT_GT(sun, 0.5f);
    const int light = tracks.AddTrack("light.valley.fob.valleysun.intensity");
    tracks.InsertKey(light, K(0.0f, sun));
    tracks.InsertKey(light, K(3.0f, 0.0f));
    Picture(0.0);  // the flares' fade settles on the first frames
    Picture(40.0);
    const std::vector<uint8_t> early = Picture(1960.0);
    const std::vector<uint8_t> before = Picture(1999.0);
    const std::vector<uint8_t> at = Picture(2000.0);
    const std::vector<uint8_t> lit = Picture(2999.0);
    const std::vector<uint8_t> dark = Picture(3000.0);

    // The animation is held and both tracks step, so nothing changes between 1960 and 1999 ms.
    EXPECT_EQ(Difference(early, before), 0);
    // The threshold, kSize × kSize / 4 = 4096, is a summed byte difference.
    EXPECT_GT(Difference(before, at), kSize * kSize / 4) << "the glow did not come on at 2 s";
    EXPECT_EQ(Difference(at, lit), 0);
    EXPECT_GT(Difference(lit, dark), kSize * kSize / 4) << "the sun did not go out at 3 s";
    // And back: the same time gives the same picture.
    EXPECT_EQ(Difference(Picture(1999.0), before), 0);
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

TEST_F(SyncTracksPictureTest, FogTracksColourAndThickenTheFogAtTheirKey)
{
    // Green fog, none until 1 s, then whole a quarter of the way into the
    // depth range: the ground (the far half of the picture) turns green.
    SyncTracks& tracks = manager->Tracks();
    // Red and blue at 0 with green at 1 make the fog pure green; the density steps from 0 to 4 at
    // 1 s.
    for (const char* name : {"fog.colour.r", "fog.colour.b"}) tracks.InsertKey(tracks.AddTrack(name), K(0.0f, 0.0f));
    tracks.InsertKey(tracks.AddTrack("fog.colour.g"), K(0.0f, 1.0f));
    const int density = tracks.AddTrack("fog.density");
    tracks.InsertKey(density, K(0.0f, 0.0f));
    tracks.InsertKey(density, K(1.0f, 4.0f));
    auto green = [](const std::vector<uint8_t>& p) {
        int count = 0;
        // A pixel counts as green when its green byte exceeds both red and blue by more than 10.
        for (size_t i = 0; i < p.size(); i += 4) count += p[i + 1] > p[i] + 10 && p[i + 1] > p[i + 2] + 10 ? 1 : 0;
        return count;
    };
    Picture(0.0);
    const std::vector<uint8_t> clear = Picture(999.0);
    const std::vector<uint8_t> foggy = Picture(1000.0);
    // At least 128 × 128 / 32 = 512 green pixels, and four times as many as in the clear picture.
    EXPECT_GT(green(foggy), kSize * kSize / 32);
    EXPECT_GT(green(foggy), 4 * green(clear)) << green(clear);
}

TEST_F(SyncTracksPictureTest, AnObjectsTimeOffsetAndSpeedMoveItsAnimation)
{
    // Animated at 25 frames a second: at 1 s, two seconds ahead or three
    // times as fast both show the valley as it is at 3 s.
    gConfig.animspeed = 25.0f;
    const std::vector<uint8_t> plainEarly = Picture(1000.0);
    const std::vector<uint8_t> plainLate = Picture(3000.0);
    // The threshold, kSize × kSize = 16384, is a summed byte difference.
    ASSERT_GT(Difference(plainEarly, plainLate), kSize * kSize);  // the camera moves
    SyncTracks& tracks = manager->Tracks();
    const int offset = tracks.AddTrack("object.valley.fob.time_offset");
    tracks.InsertKey(offset, K(0.0f, 2.0f));
    // An offset of 2 s at 1 s shows the valley as it is at 3 s.
    EXPECT_EQ(Difference(Picture(1000.0), plainLate), 0);
    tracks.DeleteTrack(offset);
    // A speed of 3 at 1 s shows the valley as it is at 1 × 3 = 3 s.
    tracks.InsertKey(tracks.AddTrack("object.valley.fob.speed"), K(0.0f, 3.0f));
    EXPECT_EQ(Difference(Picture(1000.0), plainLate), 0);
    // Clear removes every track, so 1 s shows the plain 1 s picture again.
    tracks.Clear();
    EXPECT_EQ(Difference(Picture(1000.0), plainEarly), 0);
}

TEST_F(SyncTracksPictureTest, AHiddenObjectLeavesThePictureAtItsKey)
{
    SyncTracks& tracks = manager->Tracks();
    const int t = tracks.AddTrack("object.valley.fob.visible");
    tracks.InsertKey(t, K(0.0f, 1.0f));
    tracks.InsertKey(t, K(1.0f, 0.0f));
    Picture(0.0);
    const std::vector<uint8_t> shown = Picture(999.0);
    const std::vector<uint8_t> hidden = Picture(1000.0);
    EXPECT_GT(Difference(shown, hidden), kSize * kSize);
    // Only the clear colour is left between the bars.
    const size_t middle = static_cast<size_t>((kSize / 2 * kSize + kSize / 2) * 4);
    for (int row : {kSize / 2 - 8, kSize / 2, kSize / 2 + 8}) {
        // A pixel a quarter of the way across on three rows near the middle must match the centre
        // pixel's colour.
        const size_t at = static_cast<size_t>((row * kSize + kSize / 4) * 4);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(hidden[at + static_cast<size_t>(c)], hidden[middle + static_cast<size_t>(c)]);
    }
}

} // namespace
} // namespace varneth
