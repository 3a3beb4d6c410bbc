// Configuration block, engine.ini, and the start-up stand-ins (single-instance
// lock, the install settings file, the installed production and the message
// box of a failed start).
#include "config/engine_config.h"
#include "config/engine_script.h"
#include "application/live_reload.h"
#include "object/camera.h"
#include "object/transform_node.h"
#include "platform/keyboard_mouse.h"
#include "resources/archive.h"
#include "scene/scene_manager.h"
#include "scene/scene_script.h"
#include "support/input_events.h"
#include "platform/install_settings.h"
#include "platform/installed_production.h"
#include "platform/instance_lock.h"
#include "platform/start_failure_box.h"
#include "resources/services.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace varneth {
namespace {

// A field's value by name, as a double, so tables can list ints and floats alike.
double FieldValue(EngineConfig* config, const char* name)
{
    // Walks the field table by name and reads through the field's own accessor, so int fields
    // arrive widened to double and float fields as their stored float value.
    const ConfigField* fields = ConfigFields();
    for (int i = 0; i < kConfigFieldCount; ++i) {
        if (strcmp(fields[i].name, name) != 0) continue;
        if (fields[i].type == ConfigFieldType::Float) return *ConfigFloat(config, fields[i]);
        return *ConfigInt(config, fields[i]);
    }
    // No entry matched: the test gets a non-fatal failure, and the NAN return makes any
    // EXPECT_NEAR on it fail too, so a misspelled name in a table can never pass silently.
    ADD_FAILURE() << "no field " << name;
    return NAN;
}

// One expected value per field name; the double holds both int and float expectations so one table
// can mix them.
struct FieldCase {
    const char* field;
    double value;
};

// Every case is checked, even after an earlier mismatch, and the context string tells which table
// row the failure belongs to.
void ExpectFields(EngineConfig* config, std::initializer_list<FieldCase> cases, const std::string& context)
{
    for (const FieldCase& c : cases) {
        double value = FieldValue(config, c.field);
        // The tolerance grows with the expected value: for farplane 1000 it is about 1.001e-3,
        // while near zero it stays about 1e-6, which still admits float rounding such as 0.05f
        // reading back as 0.0500000007.
        EXPECT_NEAR(value, c.value, 1e-6 * (1 + std::fabs(c.value))) << context << ": " << c.field;
    }
}

// Applies script text through a file, as start-up does.
bool ApplyText(EngineConfig* config, const std::string& text)
{
    // The text goes to a real engine.ini in a scratch folder, so the same file-reading path as
    // start-up is exercised rather than a string parser.
    test::ScratchDir dir;
    std::string file = dir.File("engine.ini");
    test::WriteFile(file, text);
    return ApplyEngineScript(config, file.c_str());
}

TEST(EngineConfig, FieldTableCoversTheBlockInDeclarationOrder)
{
    const ConfigField* fields = ConfigFields();
    // Size equal to four bytes per table entry, with entry i at offset 4*i, means each field is
    // four bytes, there is no padding, and no member of the block is missing from the table or
    // listed twice.
    EXPECT_EQ(kConfigFieldCount * 4, static_cast<int>(sizeof(EngineConfig)));
    for (int i = 0; i < kConfigFieldCount; ++i) EXPECT_EQ(fields[i].offset, static_cast<size_t>(i) * 4) << fields[i].name;
    // The first and last names pin the two ends of the declaration order.
    EXPECT_STREQ(fields[0].name, "keyForward");
    EXPECT_STREQ(fields[kConfigFieldCount - 1].name, "pntesselation");
}

TEST(EngineConfig, MissingEngineIniLeavesTheDefaults)
{
    test::TextTableScope texts;
    test::LogCapture log;
    EngineConfig config;
    // Filling every byte with 0x7f first means a listed field that SetConfigDefaults fails to
    // write shows up as garbage instead of passing because it happened to be zero.
    memset(&config, 0x7f, sizeof config);
    SetConfigDefaults(&config);
    // A missing engine.ini still counts as success.
    EXPECT_TRUE(ApplyEngineScript(&config, "no/such/engine.ini"));
    ExpectFields(&config,
                 {{"fullscreen", 0}, {"screenWidth", 800}, {"screenHeight", 600}, {"colorBits", 16}, {"depthBits", 16},
                  {"stencilBits", 0}, {"setupMenu", 0}, {"menuWidth", 1024}, {"menuHeight", 768}, {"vsync", 1},
                  {"border", 1}, {"keyForward", 38}, {"keyVerticalPos", 89}, {"movespeed", 0.05f},
                  {"mousespeed", 0.00075f}, {"invertmouse", 1}, {"nearplane", 0.1f}, {"farplane", 1000},
                  {"openangle", 60}, {"backgroundColor", 0x808080}, {"fogColor", 0x808080}, {"textureBits", 32},
                  {"textureSharing", 1}, {"textureFilter", 4}, {"textureLodBias", -0.8f}, {"colorKey", 65280},
                  {"lodbias", 1}, {"terrainbias", 0.01f}, {"shadows", 1}, {"closevolume", 1}, {"jointsize", 0.1f},
                  {"animspeed", 25}, {"gravity", 9.81f}, {"glowSize", 1}, {"lensBlendA", 1}, {"lensBlendB", 1},
                  {"pntesselation", 0}},
                 "defaults");
    // engine.ini is optional: its absence is no error.
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
    // The only trace of the missing file is this informational line, checked by its exact wording.
    EXPECT_TRUE(log.Contains("No no/such/engine.ini: its commands keep their defaults")) << log.Dump();
}

TEST(EngineConfig, EachCommandSetsItsFieldsInOrder)
{
    // Each row pairs one script line with the fields it must set. The SetScreenMode rows show its
    // seventh argument drives border and its eighth vsync, and SetFogging accepts both '$' and
    // '0x' hex colours.
    struct Case {
        const char* line;
        std::initializer_list<FieldCase> fields;
    } cases[] = {
        {"SetMenu(true, 640, 480)", {{"setupMenu", 1}, {"menuWidth", 640}, {"menuHeight", 480}}},
        {"SetScreenMode(true, 1280, 1024, 24, 24, 8, false, false)",
         {{"fullscreen", 1}, {"screenWidth", 1280}, {"screenHeight", 1024}, {"colorBits", 24}, {"depthBits", 24},
          {"stencilBits", 8}, {"border", 0}, {"vsync", 0}}},
        {"SetScreenMode(false, 640, 480, 32, 16, 0, true, false)", {{"border", 1}, {"vsync", 0}, {"colorBits", 32}}},
        {"SetCameraProperties(0.5, 2000, 75)", {{"nearplane", 0.5}, {"farplane", 2000}, {"openangle", 75}}},
        {"SetFogging(false, false, $102030, 0x405060, 0.25)",
         {{"clearScreen", 0}, {"fogEnabled", 0}, {"backgroundColor", 0x102030}, {"fogColor", 0x405060},
          {"fogintensity", 0.25}}},
        {"SetTextureProperties(16, 2, true, 3, -1.5, 255, false)",
         {{"textureBits", 16}, {"textureReduction", 2}, {"textureCompression", 1}, {"textureFilter", 3},
          {"textureLodBias", -1.5}, {"colorKey", 255}, {"textureSharing", 0}}},
        {"SetGeometrie(true, 2.5, 0.5, true, true, true, false)",
         {{"useStrips", 1}, {"lodbias", 2.5}, {"terrainbias", 0.5}, {"vertexBuffers", 1}, {"vertexExtensions", 1},
          {"useDisplayLists", 1}, {"shadows", 0}, {"wireframe", 0}, {"closevolume", 1}, {"pntesselation", 0}}},
        {"SetDebugStates(true, true, false, 0.75)",
         {{"stats", 1}, {"boundaryboxes", 1}, {"nodes", 0}, {"jointsize", 0.75}}},
        {"SetPhysics(50, 1.62)", {{"animspeed", 50}, {"gravity", 1.62}}},
        {"SetControls(87, 83, 65, 68, -68, 32, 0.1, 0.002, false)",
         {{"keyForward", 87}, {"keyBackward", 83}, {"keyLeft", 65}, {"keyRight", 68}, {"keyVerticalNeg", -68},
          {"keyVerticalPos", 32}, {"movespeed", 0.1}, {"mousespeed", 0.002}, {"invertmouse", 0}}},
    };
    // The log is captured across all rows so one error anywhere fails the final count.
    test::TextTableScope texts;
    test::LogCapture log;
    // Every row starts from fresh defaults, so only that single line's effect is compared, and the
    // CR LF ending checks Windows line ends are accepted.
    for (const Case& c : cases) {
        EngineConfig config;
        SetConfigDefaults(&config);
        EXPECT_TRUE(ApplyText(&config, std::string(c.line) + "\r\n")) << c.line;
        ExpectFields(&config, c.fields, c.line);
    }
    EXPECT_EQ(log.ErrorCount(), 0) << log.Dump();
}

// None of SetGeometrie's seven arguments maps to wireframe, closevolume or pntesselation, yet
// applying it still forces them to 0, 1 and 0.
TEST(EngineConfig, SetGeometrieResetsTheFieldsScriptsCannotSet)
{
    test::LogCapture log;
    EngineConfig config;
    SetConfigDefaults(&config);
    // These are set away from the reset values first so the reset is observable.
    config.wireframe = 1;
    config.closevolume = 0;
    config.pntesselation = 3;
    ApplyText(&config, "SetGeometrie(false, 1, 0.01, false, false, false, true)\n");
    ExpectFields(&config, {{"wireframe", 0}, {"closevolume", 1}, {"pntesselation", 0}}, "reset");
}

TEST(EngineConfig, ScriptAppliesInFileOrderAndKeepsRecordsBeforeAnError)
{
    // Each row gives a whole script, whether it must succeed, and the fields expected afterwards.
    struct Case {
        const char* what;
        std::string script;
        bool ok;
        std::initializer_list<FieldCase> fields;
    } cases[] = {
        {"the last of two lines wins",
         "SetScreenMode(false, 640, 480, 16, 16, 0, true, true)\nSetScreenMode(true, 1024, 768, 32, 24, 8, true, true)\n",
         true, {{"screenWidth", 1024}, {"fullscreen", 1}}},
        {"records before an error are applied",
         "SetPhysics(10, 2)\nSetMenu(true, 1)\nSetPhysics(99, 99)\n", false, {{"animspeed", 10}, {"setupMenu", 0}}},
        {"an unknown command stops the script",
         "SetPhysics(10, 2)\nSetSound(1)\nSetPhysics(99, 99)\n", false, {{"animspeed", 10}}},
        {"twenty command lines are the limit",
         [] {
             // The leading comment line does not count toward the limit: of the 21 SetPhysics
             // lines the 20th is applied, so animspeed ends at 20, and the 21st fails the script.
             std::string s = "; settings\n";
             for (int i = 1; i <= 21; ++i) s += "SetPhysics(" + std::to_string(i) + ", 1)\n";
             return s;
         }(),
         false, {{"animspeed", 20}}},
        {"the last line needs no line end", "SetPhysics(10, 2)", true, {{"animspeed", 10}, {"gravity", 2}}},
    };
    test::TextTableScope texts;
    // A fresh LogCapture per row lets each row demand exactly one logged error on failure and none
    // on success. In the "records before an error" row the too-short SetMenu is the error:
    // setupMenu stays 0, so a failing record changes nothing, while the record before it was
    // already applied.
    for (const Case& c : cases) {
        test::LogCapture log;
        EngineConfig config;
        SetConfigDefaults(&config);
        EXPECT_EQ(ApplyText(&config, c.script), c.ok) << c.what;
        ExpectFields(&config, c.fields, c.what);
        EXPECT_EQ(log.ErrorCount(), c.ok ? 0 : 1) << c.what << "\n" << log.Dump();
    }
}

TEST(EngineConfig, InspectToolPrintsEveryFieldAfterTheScript)
{
    // Runs the built inspect tool as a separate process and checks its printed dump; the test is
    // skipped when the executable is absent.
    std::string program = std::string(VARNETH_BINARY_DIR) + "/varneth-inspect";
    if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << "varneth-inspect not built";
    test::ScratchDir dir;
    test::WriteFile(dir.File("engine.ini"), "SetScreenMode(true, 1280, 1024, 24, 24, 8, true, true)\nSetPhysics(30, 1.5)\n");
    // stderr is discarded so only the printed fields are compared.
    FILE* pipe = popen((program + " config " + dir.File("engine.ini") + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    // Reads until end of file, in chunks of up to 512 bytes.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // pclose returns the tool's exit status, which must be 0.
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_FALSE(output.empty());
    // The output must begin with these two fields; the script never sets controls, so they show
    // the defaults.
    EXPECT_EQ(output.rfind("{\"keyForward\": 38, \"keyBackward\": 40, ", 0), 0u) << output;
    // Floats are printed with enough digits to expose their float rounding, as in 0.0500000007 for
    // 0.05.
    for (const char* part : {"\"screenWidth\": 1280,", "\"fullscreen\": 1,", "\"movespeed\": 0.0500000007,",
                             "\"animspeed\": 30,", "\"gravity\": 1.5,", "\"textureLodBias\": -0.800000012,",
                             "\"pntesselation\": 0}\n"})
        EXPECT_NE(output.find(part), std::string::npos) << part << "\n" << output;
    // Every field once, in declaration order.
    size_t position = 0;
    // Each search starts where the previous name was found, so a name printed out of declaration
    // order, or missing, is not found and stops the test.
    const ConfigField* fields = ConfigFields();
    for (int i = 0; i < kConfigFieldCount; ++i) {
        size_t found = output.find("\"" + std::string(fields[i].name) + "\": ", position);
        ASSERT_NE(found, std::string::npos) << fields[i].name;
        position = found;
    }
}

// ---------------------------------------------------------------- start-up stand-ins

// What --watch does with each changed file, given names made up by the test
// instead of the file watch: engine.ini's new key bindings steer from the
// next frame on, a new scene.ini moves the scene at the same demo time, and
// names nothing reads (or the menu's script) are left alone.
TEST(LiveReload, FileEventsReachTheirReaders)
{
    // The scratch folder becomes the working directory so the relative data/scripts paths land
    // inside it, and the global archive is swapped for a local one until the block ends.
    test::TextTableScope texts;
    test::LogCapture log;
    test::ScratchDir dir;
    dir.ChangeInto();
    Archive archive;
    Archive* previous = gArchive;
    gArchive = &archive;
    {
        EngineConfig config;
        SetConfigDefaults(&config);
        KeyboardMouse keyboard(64, 48);
        // The config is handed to the manager by pointer, which is how a reload of engine.ini can
        // reach its controls.
        SceneManager manager(nullptr, &keyboard, 64, 48, 0, false, &config);
        test::WriteFile("data/scripts/scene.ini", "AddSceneSwitch(1, 1.0, 0.0, 0.0)\r\n");
        ASSERT_TRUE(ApplySceneScript(&manager, "data/scripts/scene.ini"));
        LiveReload reload(&archive, &config);
        reload.SetScene(&manager, false);
        manager.Start();
        // 50 frames of 40 ms reach 2 s of demo time, past the switch to scene 1 at 1.0.
        for (int i = 0; i < 50; ++i) manager.Frame(40.0f);  // 2 s
        ASSERT_EQ(manager.CurrentScene(), 1);

        // The new bindings make key 87 forward; the next frame with SDLK_w held moves the camera
        // by movespeed times frame time, 0.05 * 100 = 5 along z.
        test::WriteFile("data/scripts/engine.ini", "SetControls(87, 83, 65, 68, 81, 69, 0.05, 0.00075, true)\r\n");
        EXPECT_TRUE(reload.Handle("data/scripts/engine.ini")) << log.Dump();
        EXPECT_EQ(config.keyForward, 87);
        test::Hold(keyboard, SDLK_w, true);
        manager.Frame(100.0f);
        test::Hold(keyboard, SDLK_w, false);
        EXPECT_NEAR(manager.SpectatorCamera()->ownNode->translateOffset[2], 0.05f * 100.0f, 1e-4f);

        // The second switch at 2.0 already lies in the past at about 2 s, so reloading must jump
        // to scene 2 while demo time stays unchanged.
        test::WriteFile("data/scripts/scene.ini", "AddSceneSwitch(1, 1.0, 0.0, 0.0)\r\nAddSceneSwitch(2, 2.0, 0.0, 0.0)\r\n");
        const float now = manager.DemoTime();
        EXPECT_TRUE(reload.Handle("data/scripts/scene.ini")) << log.Dump();
        EXPECT_EQ(manager.CurrentScene(), 2);
        EXPECT_FLOAT_EQ(manager.DemoTime(), now);

        // A file nothing reads, and the menu's own script, are not handled and return false.
        EXPECT_FALSE(reload.Handle("data/nothing.bmp"));
        EXPECT_FALSE(reload.Handle("data/scripts/setup.ini"));
        // The scene is detached before the block ends so the reload no longer points at the
        // manager.
        reload.SetScene(nullptr, false);
    }
    // Restores the global archive the test replaced.
    gArchive = previous;
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLets)
{
    test::ScratchDir dir;
    std::string path = dir.File("varneth.lock");
    // The first holder keeps its lock for the whole test.
    InstanceLock first;
    ASSERT_TRUE(first.AcquireFile(path.c_str()));
    // Another process, as a second copy of the player would be.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLock second;
        // Exit code 0 means the lock was refused, which is the expected outcome.
        _exit(second.AcquireFile(path.c_str()) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Any other status, including a crashed child, fails the check.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second copy got the lock";
    // Once the first holder releases it, a new holder in this process must get the lock.
    first.Release();
    InstanceLock third;
    EXPECT_TRUE(third.AcquireFile(path.c_str()));
}

TEST(InstanceLock, DefaultFileIsPerUserInTheRuntimeDirectory)
{
    // The variable is saved first and restored at the end, since setenv changes it for the rest of
    // the test run.
    const char* saved = getenv("XDG_RUNTIME_DIR");
    std::string previous = saved ? saved : "";
    char path[InstanceLock::kPathSize];
    std::string uid = std::to_string(getuid());
    // An absolute runtime directory is used as given, with the user id in the file name.
    setenv("XDG_RUNTIME_DIR", "/proc/self", 1);
    InstanceLock::DefaultPath(path, sizeof path);
    EXPECT_EQ(std::string(path), "/proc/self/varneth-" + uid + ".lock");
    // A relative value is not used; the path falls back to /tmp.
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    InstanceLock::DefaultPath(path, sizeof path);
    EXPECT_EQ(std::string(path), "/tmp/varneth-" + uid + ".lock");
    if (saved) setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceLock, SymlinkAtTheLockPathIsNotFollowed)
{
    test::ScratchDir dir;
    std::string target = dir.File("target"), link = dir.File("link.lock");
    test::WriteFile(target, "keep");
    // The lock path is a symlink to an existing file; acquiring through it must fail rather than
    // open the target.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    InstanceLock lock;
    EXPECT_FALSE(lock.AcquireFile(link.c_str()));
}

TEST(InstallSettings, ParsesKeyValueLinesWithDefaults)
{
    // Each row is a file text and the three fields expected after reading it. A null path means
    // the 255-character value built at the check.
    struct Case {
        const char* what;
        std::string text;
        const char* path;
        const char* archive;
        const char* password;
    } cases[] = {
        {"empty file keeps the defaults", "", "", "invitation.far", "bramwick!"},
        {"all three keys", "path = /opt/varneth\narchive=demo.far\npassword =  s3cret \n", "/opt/varneth", "demo.far",
         "s3cret"},
        {"comments, blanks, CR LF and unknown keys",
         "# install\r\n; note\r\n\r\ncolour = red\r\npath=/srv/v n\r\n", "/srv/v n", "invitation.far", "bramwick!"},
        {"the first '=' splits, later ones are the value", "password = a=b=c\n", "", "invitation.far", "a=b=c"},
        {"a line without '=' is ignored", "path /x\n", "", "invitation.far", "bramwick!"},
        {"an empty value clears the field", "password =\n", "", "invitation.far", ""},
        {"too long for its field: ignored", "archive = " + std::string(200, 'a') + "\n", "", "invitation.far",
         "bramwick!"},
        {"the longest value that fits", "path = /" + std::string(254, 'p') + "\n", nullptr, "invitation.far",
         "bramwick!"},
        {"a NUL byte in a value drops the line", std::string("path = /a\0b\n", 11), "", "invitation.far", "bramwick!"},
        {"the last of two lines wins, last line without end", "path = /one\npath = /two", "/two", "invitation.far",
         "bramwick!"},
    };
    // All rows reuse one settings file name in one scratch folder, rewriting it each time.
    test::ScratchDir dir;
    for (const Case& c : cases) {
        std::string file = dir.File("settings.ini");
        test::WriteFile(file, c.text);
        InstallSettings settings;
        // 0x55 in every byte means a field the reader fails to default or to terminate would not
        // compare equal.
        memset(&settings, 0x55, sizeof settings);
        EXPECT_TRUE(ReadInstallSettingsFile(file.c_str(), &settings)) << c.what;
        // Rows with a null path expect "/" followed by 254 'p', the longest path value the row
        // table treats as fitting.
        EXPECT_STREQ(settings.path, c.path ? c.path : ("/" + std::string(254, 'p')).c_str()) << c.what;
        EXPECT_STREQ(settings.archive, c.archive) << c.what;
        EXPECT_STREQ(settings.password, c.password) << c.what;
    }
    InstallSettings settings;
    // A missing file returns false but still leaves the defaults in place.
    EXPECT_FALSE(ReadInstallSettingsFile(dir.File("missing.ini").c_str(), &settings));
    EXPECT_STREQ(settings.archive, "invitation.far");
    // A directory path is refused as well.
    EXPECT_FALSE(ReadInstallSettingsFile(dir.Path().c_str(), &settings)) << "a directory is no settings file";
}

TEST(InstallSettings, FileLivesInTheXdgConfigDirectory)
{
    // Both variables are saved with whether they were set at all, so unset ones are unset again
    // afterwards rather than set to empty.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"XDG_CONFIG_HOME", "", false}, {"HOME", "", false}};
    for (Saved& s : saved) {
        const char* v = getenv(s.name);
        s.set = v != nullptr;
        if (v) s.value = v;
    }
    test::ScratchDir dir;
    // Two settings files, one under each candidate root, tell which root was read.
    test::WriteFile(dir.File("config/varneth/settings.ini"), "path = /from/xdg\n");
    test::WriteFile(dir.File("home/.config/varneth/settings.ini"), "path = /from/home\n");
    setenv("HOME", dir.File("home").c_str(), 1);
    InstallSettings settings;

    // An absolute XDG_CONFIG_HOME wins over HOME.
    setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    EXPECT_TRUE(ReadInstallSettings(&settings));
    EXPECT_STREQ(settings.path, "/from/xdg");
    // A relative value falls back to HOME/.config, the same as when the variable is unset.
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_TRUE(ReadInstallSettings(&settings));
    EXPECT_STREQ(settings.path, "/from/home");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(ReadInstallSettings(&settings));
    EXPECT_STREQ(settings.path, "/from/home");

    for (const Saved& s : saved) {
        if (s.set) setenv(s.name, s.value.c_str(), 1);
        else unsetenv(s.name);
    }
}

// The pictures folder as xdg-user-dir names it: the user-dirs.dirs line,
// else the environment, else ~/Pictures.
TEST(InstalledProduction, PicturesFolderFollowsTheUserDirsFile)
{
    // Each row gives the user-dirs.dirs text, an optional config-home folder, the environment
    // value and the expected folder.
    test::ScratchDir dir;
    const std::string home = dir.File("home");
    struct Case {
        const char* what;
        const char* userDirs;  // null: no file
        const char* configHome;
        const char* environment;
        std::string expected;
    } cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, home + "/Pictures"},
        {"the environment", nullptr, nullptr, "/srv/pics", "/srv/pics"},
        {"a relative environment value is no folder", nullptr, nullptr, "pics", home + "/Pictures"},
        {"$HOME in the file", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", nullptr, nullptr, home + "/Bilder"},
        {"the file wins over the environment", "XDG_PICTURES_DIR=\"/data/Fotos\"\n", nullptr, "/srv/pics",
         "/data/Fotos"},
        {"comments, other folders, the last line wins",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"$HOME/one\"\n  XDG_PICTURES_DIR=\"$HOME/two\"\n",
         nullptr, nullptr, home + "/two"},
        {"escaped characters", "XDG_PICTURES_DIR=\"$HOME/my \\\"pics\\\"\"\n", nullptr, nullptr,
         home + "/my \"pics\""},
        {"an unquoted or relative value does not count",
         "XDG_PICTURES_DIR=$HOME/bare\nXDG_PICTURES_DIR=\"rel/pics\"\nXDG_PICTURES_DIR=\"$HOMEx\"\n", nullptr,
         "/srv/pics", "/srv/pics"},
        {"XDG_CONFIG_HOME holds the file", "XDG_PICTURES_DIR=\"/cfg/pics\"\n", "cfg", nullptr, "/cfg/pics"},
    };
    // The whole scratch tree is rebuilt per row so a file from an earlier row cannot leak into the
    // next.
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir.Path());
        std::filesystem::create_directories(home);
        // A row's config home is a folder in the scratch tree; without one the file goes to
        // home/.config and null is passed, so the function must find that default on its own.
        std::string configHome = c.configHome ? dir.File(c.configHome) : home + "/.config";
        if (c.userDirs) test::WriteFile(configHome + "/user-dirs.dirs", c.userDirs);
        EXPECT_EQ(UserPicturesFolder(home.c_str(), c.configHome ? configHome.c_str() : nullptr, c.environment),
                  c.expected)
            << c.what;
    }
    // Without a home, or with a relative one, the result is empty even when the environment names
    // a folder.
    EXPECT_EQ(UserPicturesFolder(nullptr, nullptr, "/srv/pics"), "") << "no home";
    EXPECT_EQ(UserPicturesFolder("relative", nullptr, nullptr), "") << "a relative home";
}

// The installed production is played only where there is no production
// and no "path"; the player then works among the user's pictures, never in
// the install's folder.
TEST(InstalledProduction, PlayedOnlyWhereThereIsNoProduction)
{
    test::ScratchDir dir;
    // share stands in for the install's data folder, holding the installed archive.
    const std::string share = dir.File("prefix/share/varneth"), home = dir.File("home");
    test::WriteFile(share + "/invitation.far", "archive");
    const std::string work = dir.File("work");
    std::filesystem::create_directories(work);
    struct Case {
        const char* what;
        // here names a file in the working folder, path is the settings' path, inShare starts from
        // the install's own folder, and played is the expected result of Find.
        const char* here;  // a file in the working folder, or null
        const char* path;  // the settings' path
        bool inShare;      // started in the install's own folder
        bool played;
    } cases[] = {
        {"an empty folder", nullptr, "", false, true},
        {"an archive here", "invitation.far", "", false, false},
        {"a loose production here", "data/scripts/scene.ini", "", false, false},
        {"a path in the settings", nullptr, "/opt/demo", false, false},
        {"in the install's folder: its archive, pictures elsewhere", nullptr, "", true, true},
    };
    dir.ChangeInto();  // and back when the test ends
    for (const Case& c : cases) {
        // The working folder is emptied per row so only that row's file decides the outcome.
        std::filesystem::remove_all(work);
        std::filesystem::create_directories(work);
        if (c.here) test::WriteFile(work + "/" + c.here, "x");
        InstallSettings settings;
        SetInstallDefaults(&settings);
        snprintf(settings.path, sizeof settings.path, "%s", c.path);
        // The row's starting folder is entered before Find, which inspects the current folder.
        ASSERT_EQ(chdir((c.inShare ? share : work).c_str()), 0);
        InstalledProduction production;
        // Find must succeed only in the rows marked played, and then name the installed archive
        // and a varneth folder under the user's pictures.
        const bool found = production.Find(settings, share, home.c_str(), nullptr, nullptr);
        EXPECT_EQ(found, c.played) << c.what;
        if (found) {
            EXPECT_EQ(production.archive, share + "/invitation.far") << c.what;
            EXPECT_EQ(production.workFolder, home + "/Pictures/varneth") << c.what;
        }
    }
    InstallSettings settings;
    SetInstallDefaults(&settings);
    InstalledProduction production;
    // A share folder without the archive, or an empty share path, finds nothing.
    EXPECT_FALSE(production.Find(settings, dir.File("nowhere"), home.c_str(), nullptr, nullptr)) << "no install";
    EXPECT_FALSE(production.Find(settings, "", home.c_str(), nullptr, nullptr)) << "no executable";

    // Use makes the folder, moves in and names the archive with the
    // password it was packed with, whatever the user's settings said.
    ASSERT_EQ(chdir(work.c_str()), 0);
    // The user's own password is set after Find, so Use must overwrite it with the archive's.
    ASSERT_TRUE(production.Find(settings, share, home.c_str(), nullptr, nullptr));
    snprintf(settings.password, sizeof settings.password, "%s", "mine");
    ASSERT_TRUE(production.Use(&settings));
    EXPECT_EQ(std::filesystem::current_path(), home + "/Pictures/varneth");
    EXPECT_STREQ(settings.archive, (share + "/invitation.far").c_str());
    EXPECT_STREQ(settings.password, "bramwick!");
    // An archive name longer than the settings hold is refused, not cut.
    production.archive = "/" + std::string(sizeof settings.archive, 'a');
    EXPECT_FALSE(production.Use(&settings));
    EXPECT_STREQ(settings.archive, (share + "/invitation.far").c_str());
}

// What a failed start shows: the last lines written to stderr, the first
// part of an overlong line, and an unfinished last line.
TEST(StartFailureBox, KeepsTheLastLines)
{
    // A box built with false keeps nothing for display, yet Keep and KeptText are still exercised
    // below.
    StartFailureBox box(false);
    EXPECT_FALSE(box.Keeping()) << "a headless run keeps nothing";
    // Room for kKeptLines lines of kLineSize characters, each with its newline, plus the
    // terminator.
    char text[StartFailureBox::kKeptLines * (StartFailureBox::kLineSize + 1) + 1];
    box.KeptText(text, sizeof text);
    EXPECT_STREQ(text, "");
    std::string written;
    // kKeptLines + 3 numbered lines are written, then one line twice kLineSize long, then a tail
    // with no newline.
    for (int i = 0; i < StartFailureBox::kKeptLines + 3; ++i) written += "line " + std::to_string(i) + "\n";
    written += std::string(StartFailureBox::kLineSize * 2, 'x') + "\nlast, unfinished";
    // Written in pieces, as a stream hands them over.
    for (size_t at = 0; at < written.size(); at += 7) box.Keep(written.data() + at, std::min<size_t>(7, written.size() - at));
    box.KeptText(text, sizeof text);
    std::string expected;
    for (int i = 4; i < StartFailureBox::kKeptLines + 3; ++i) expected += "line " + std::to_string(i) + "\n";
    // The overlong line keeps only its first kLineSize - 1 characters.
    expected += std::string(StartFailureBox::kLineSize - 1, 'x') + "\nlast, unfinished";
    EXPECT_EQ(text, expected);
    char small[8];
    box.KeptText(small, sizeof small);
    EXPECT_STREQ(small, "line 4\n");
}

} // namespace
} // namespace varneth
