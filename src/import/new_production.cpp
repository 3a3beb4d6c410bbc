/*
 * Decides whether a folder is a production by looking for its scene script, phrases the refusal
 * for the import tool's folder argument, and writes a minimal engine and scene script for --new.
 * EngineScript and SceneScript turn the import result and options into script text. Write makes
 * data/scripts and then writes both scripts, using IsProduction's test file as the second one.
 */
#include "import/new_production.h"

#include "resources/file_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace varneth {

namespace {

// Writes the whole text to path; on failure it sets error to a message naming the path and returns
// false, and it leaves error untouched on success.
bool WriteText(const std::filesystem::path& path, const std::string& text, std::string* error)
{
    FileWriter out(path.string().c_str(), true, true);
    out.Write(text.data(), 1, text.size());
    if (!out.Close()) {
        *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

bool NewProduction::IsProduction(const char* dir)
{
    std::error_code ec;
    // A null dir gives false before any path is built. The error_code keeps unreadable paths from
    // throwing, and a directory that happens to be named like the scene script does not count.
    return dir && std::filesystem::is_regular_file(std::filesystem::path(dir) / kSceneScript, ec);
}

std::string NewProduction::Refusal(const char* dir, bool makeNew)
{
    // A null dir becomes an empty name so the messages can still be built.
    const std::string name = dir ? dir : "";
    if (makeNew) {
        // With --new, a folder that is already a production is refused so its scenes are never
        // overwritten; any other folder, even a missing one, is accepted.
        if (IsProduction(dir)) return name + " is a production already (it has " + kSceneScript + "); leave out --new to import into it";
        return {};
    }
    if (IsProduction(dir)) return {};
    return name + " is not a production: a production is a folder holding " + kSceneScript +
           " (the player's scenes), with the objects under data/objects/; name its folder, or give --new to make a production there";
}

std::string NewProduction::EngineScript(const ImportResult& result, const ImportOptions& options)
{
    // Aspects outside (0.1, 10), such as 0 from a model without a camera, fall back to 4:3.
    const float aspect = result.summary.cameraAspect > 0.1f && result.summary.cameraAspect < 10.0f ? result.summary.cameraAspect : 4.0f / 3.0f;
    // Height is width over aspect, rounded: 16:9 gives 800 / 1.778 = 450, and 4:3 gives 600.
    const int height = std::max(1, static_cast<int>(std::lround(kWindowWidth / aspect)));
    char text[1024];
    snprintf(text, sizeof(text),
             "; engine settings made by varneth-import --new\r\n"
             "; SetScreenMode(fullscreen, width, height, colour bits, depth bits, stencil bits, letterbox, vsync):\r\n"
             "; the window has the aspect of the model's camera and no letterbox, so the picture is the camera's\r\n"
             "SetScreenMode(false, %d, %d, 32, 24, 8, false, true)\r\n"
             "; SetCameraProperties(near, far, field of view) of the free camera (key 0)\r\n"
             "SetCameraProperties(0.1, 1000.0, 60.0)\r\n"
             "; SetPhysics(animation frames per second, gravity): the model's animation rate\r\n"
             "SetPhysics(%.3f, 9.81)\r\n",
             kWindowWidth, height, static_cast<double>(options.fps));
    return text;
}

std::string NewProduction::SceneScript(const ImportResult& result, const ImportOptions& options)
{
    // End in seconds is the last key frame over fps: frame 120 at 24 fps gives 5.000; a still
    // model with endFrame 0 gets kStillSeconds.
    const double end = result.summary.endFrame > 0.0f ? result.summary.endFrame / options.fps : kStillSeconds;
    char tail[256];
    snprintf(tail, sizeof(tail), "; SetEnd(seconds): the last key of the animation\r\nSetEnd(%.3f)\r\n", end);
    return "; scenes made by varneth-import --new: the object in scene 0, seen through its camera\r\n"
           "SetObjectPath(\"data/objects/\")\r\n"
           "SetTexturePath(\"data/textures/\")\r\n" +
           result.sceneLine + "\r\n" + tail;
}

bool NewProduction::Write(const char* dir, const ImportResult& result, const ImportOptions& options, std::string* error)
{
    const std::filesystem::path root(dir);
    std::error_code ec;
    // A failure here is not reported directly; it shows up as the first WriteText failing.
    std::filesystem::create_directories(root / "data" / "scripts", ec);
    // The && stops after a failed engine script, so no scene script is written and the folder is
    // still not a production.
    return WriteText(root / kEngineScript, EngineScript(result, options), error) &&
           WriteText(root / kSceneScript, SceneScript(result, options), error);
}

} // namespace varneth
