#pragma once
// NewProduction: the folder checks of varneth-import and the minimal
// production it makes with --new. A production is a folder holding
// data/scripts/scene.ini, as the player reads it; a model imported anywhere
// else would land where no player looks (an empty folder, a typing error,
// the production's data folder itself), so the tool refuses. With --new it
// makes one around the imported object: engine.ini (a window of the
// camera's aspect without letterbox bars, so the picture is the one
// Blender's camera framed; the animation rate as the physics rate) and
// scene.ini (the object in scene 0, whose camera the player then looks
// through, and the end at the animation's last key).

#include "import/model_importer.h"

#include <string>

namespace varneth {

class NewProduction {
public:
    static constexpr const char* kSceneScript = "data/scripts/scene.ini";
    static constexpr const char* kEngineScript = "data/scripts/engine.ini";
    static constexpr float kStillSeconds = 5.0f; // the end of a still model's production
    static constexpr int kWindowWidth = 800;

    // True when dir holds a production.
    static bool IsProduction(const char* dir);
    // The line that says why dir is refused ("" when it may be imported into).
    static std::string Refusal(const char* dir, bool makeNew);
    // Writes engine.ini and scene.ini for the imported object; false with
    // error set when a file cannot be written.
    static bool Write(const char* dir, const ImportResult& result, const ImportOptions& options, std::string* error);
    // The two scripts' text (for the tests and Write).
    static std::string EngineScript(const ImportResult& result, const ImportOptions& options);
    static std::string SceneScript(const ImportResult& result, const ImportOptions& options);
};

} // namespace varneth
