#pragma once
// The production's command scripts: engine.ini, scene.ini, specialfx.ini and
// the setup menu's setup.ini, written as an author would write them.

#include <string>
#include <vector>

namespace varneth::content {

struct SceneEntry {
    int scene;
    std::string object;     // file name under the object path
    float timeOffset;       // animation frames
};

struct SceneSwitchEntry {
    int scene;
    float timeSeconds;
    float fadeOut;
    float fadeIn;
};

struct ProductionPlan {
    std::vector<SceneEntry> objects;
    std::vector<SceneSwitchEntry> switches;
    std::string music;
    float musicOffsetMs = 0;
    float endSeconds = -1;  // SetEnd; none when negative
};

// The setup menu's sprites in pixels of its 800 x 600 design size: the
// script places them by these sizes and the textures are made at them.
constexpr int kMenuPanelWidth = 600;
constexpr int kMenuPanelHeight = 490;
constexpr int kMenuRadioSize = 18;
constexpr int kMenuButtonWidth = 150;
constexpr int kMenuButtonHeight = 40;

std::string EngineIni();
std::string SceneIni(const ProductionPlan& plan);
std::string SpecialFxIni();
std::string SetupIni();
// The sync tracks: the glow's sprites pulse on every beat from one time to
// another (seconds), harder on each bar's first beat.
std::string TracksIni(float fromSeconds, float toSeconds, double secondsPerBeat);

} // namespace varneth::content
