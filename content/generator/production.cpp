#include "production.h"

#include "file_set.h"
#include "image_writers.h"
#include "model_files.h"
#include "objects.h"
#include "scripts.h"
#include "soundtrack.h"
#include "textures.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace varneth::content {

namespace {

constexpr float kSceneSeconds = 16.0f; // eight bars of the soundtrack

void AddTextures(FileSet& files)
{
    // Object textures, one of each file kind the engine reads.
    files.Add("data/textures/tiles.bmp", EncodeBmp24(MakeTiles(256, kIndigo, kTeal, kCream, 8)));
    files.Add("data/textures/marble.jpg", EncodeJpeg(MakeMarble(256, kCream, kIndigo, 5), 90));
    files.Add("data/textures/bricks16.bmp", EncodeBmp16(MakeBricks(128, kCoral, kCream)));
    files.Add("data/textures/stripes8.bmp", EncodeBmp8(MakeStripes(64, kAmber, kIndigo, 8)));
    files.Add("data/textures/leaf.tga", EncodeTga32(MakeLeafCutout(128, kTeal), true));
    files.Add("data/textures/skin.tga", EncodeTga32(MakeCharacterSkin(128), false));
    files.Add("data/textures/bumps.bmp", EncodeBmp24(MakeBumpHeight(128, 17)));
    files.Add("data/textures/speclevel.jpg", EncodeJpeg(MakeSpecularLevel(128, 23), 92));
    files.Add("data/textures/chrome.bmp", EncodeBmp24(MakeChromeSphereMap(128)));
    static const char* const kFaces[6] = {"px", "nx", "py", "ny", "nz", "pz"};
    for (int face = 0; face < 6; ++face)
        files.Add(std::string("data/textures/sky_") + kFaces[face] + ".bmp", EncodeBmp24(MakeSkyFace(64, face)));
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 8; ++i) frames.push_back(EncodeBmp24(MakePlasmaFrame(64, i, 8)));
    files.Add("data/textures/plasma.fan", EncodeFan(frames, 12, 1));
    files.Add("data/textures/fx/flarelight.bmp", EncodeBmp24(MakeRadialSprite(64, kAmber, 2.0f, true)));

    // Terrain.
    files.Add("data/textures/terrain/height.bmp", EncodeBmp24(MakeTerrainHeight(128, 31)));
    files.Add("data/textures/terrain/colour.jpg", EncodeJpeg(MakeTerrainColour(256, 37), 88));
    files.Add("data/textures/terrain/detail.bmp", EncodeBmp8(MakeDetail(64, 41)));

    // Effects: sparks, glow and flare sprites (additive, on black).
    files.Add("data/textures/particles/spark6.bmp", EncodeBmp24(MakeRadialSprite(32, kCream, 2.5f, false)));
    files.Add("data/textures/fx/glow0.bmp", EncodeBmp24(MakeRadialSprite(64, kCream, 1.5f, false)));
    files.Add("data/textures/fx/glow1.bmp", EncodeBmp24(MakeRadialSprite(64, kAmber, 3.0f, true)));
    files.Add("data/textures/fx/flare_disc.bmp", EncodeBmp24(MakeRadialSprite(64, kCream, 0.6f, false)));
    files.Add("data/textures/fx/flare_ring.bmp", EncodeBmp24(MakeRing(64, kCream, 0.7f, 0.15f)));

    // Heads-up display bars.
    files.Add("data/textures/hud/topbar.bmp", EncodeBmp24(MakeBar(256, 16, {0, 0, 0}, {0x10, 0x08, 0x20}, kAmber)));
    files.Add("data/textures/hud/bottombar.bmp", EncodeBmp24(MakeBar(256, 16, {0x10, 0x08, 0x20}, {0, 0, 0}, kAmber)));
    files.Add("data/textures/hud/progress.bmp", EncodeBmp24(MakeBar(256, 8, kAmber, kCoral, kCream)));

    // Setup menu sprites. The radio buttons are opaque discs, so a click
    // anywhere on one selects it, like a click on its label.
    const Rgb kPanelTop = {0x2a, 0x1d, 0x52}, kPanelBottom = {0x16, 0x0d, 0x2b};
    const Rgb kRadioFill = {0x12, 0x0a, 0x24};
    files.Add("data/textures/menu/panel.bmp",
              EncodeBmp24(MakePanel(kMenuPanelWidth, kMenuPanelHeight, kPanelTop, kPanelBottom, kAmber, 2)));
    files.Add("data/textures/menu/radio_off.bmp", EncodeBmp24(KeyOut(MakeRadio(kMenuRadioSize, kCream, kRadioFill, nullptr), 0.25f)));
    files.Add("data/textures/menu/radio_on.bmp", EncodeBmp24(KeyOut(MakeRadio(kMenuRadioSize, kCream, kRadioFill, &kAmber), 0.25f)));
    files.Add("data/textures/menu/radio_hover.bmp", EncodeBmp24(KeyOut(MakeRadio(kMenuRadioSize, kAmber, kRadioFill, nullptr), 0.25f)));
    files.Add("data/textures/menu/radio_hoveron.bmp", EncodeBmp24(KeyOut(MakeRadio(kMenuRadioSize, kAmber, kRadioFill, &kCoral), 0.25f)));
    files.Add("data/textures/menu/button_off.bmp",
              EncodeBmp24(MakePanel(kMenuButtonWidth, kMenuButtonHeight, kTeal, kIndigo, kCream, 1)));
    files.Add("data/textures/menu/button_on.bmp",
              EncodeBmp24(MakePanel(kMenuButtonWidth, kMenuButtonHeight, kAmber, kCoral, kCream, 1)));
    files.Add("data/textures/menu/button_hover.bmp",
              EncodeBmp24(MakePanel(kMenuButtonWidth, kMenuButtonHeight, kTeal, kTeal, kAmber, 1)));
}

bool AddLanguageFile(FileSet& files)
{
    std::ifstream in(VARNETH_SOURCE_DIR "/data/languages/language_eng.txt", std::ios::binary);
    if (!in) {
        fprintf(stderr, "varneth-content: cannot read the language file\n");
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    files.AddText("data/languages/language_eng.txt", text.str());
    return true;
}

bool AddSoundtrack(FileSet& files)
{
    // Eight bars per scene: calm intro, drums, full, breakdown into the
    // valley, finale.
    std::vector<SongSection> sections = {{4, 0}, {4, 1}, {8, 2}, {4, 3}, {4, 1}, {8, 4}};
    std::vector<int16_t> samples = RenderSong(sections);
    std::vector<uint8_t> ogg;
    if (!EncodeOggVorbis(samples, 0.2f, &ogg)) {
        fprintf(stderr, "varneth-content: Vorbis encoding failed\n");
        return false;
    }
    files.Add("data/music/soundtrack.ogg", std::move(ogg));
    return true;
}

} // namespace

bool GenerateProduction(const char* outDir, GenerationReport* report, const char* modelDir)
{
    // Options never get here: the command line hands over a name that
    // starts with "-" only after "--", which means it is one.
    if (!outDir || !outDir[0]) {
        fprintf(stderr, "varneth-content: no output folder\n");
        return false;
    }
    FileSet files;
    ProductionPlan plan;
    plan.music = "data/music/soundtrack.ogg";
    plan.musicOffsetMs = 0.0f;
    for (int scene = 1; scene < 4; ++scene)
        plan.switches.push_back({scene, kSceneSeconds * scene, 0.5f, 0.5f});
    // The first scene fades in from black; after the last one the picture
    // fades out to the empty fifth scene.
    plan.switches.insert(plan.switches.begin(), {0, 0.0f, 0.0f, 1.5f});
    plan.switches.push_back({4, kSceneSeconds * 4, 2.0f, 0.0f});
    // The end: the closing fade is black at the last switch, and the
    // soundtrack's last second rings out over the black.
    plan.endSeconds = kSceneSeconds * 4 + static_cast<float>(kTailSeconds);

    if (!AddLanguageFile(files)) return false;
    AddTextures(files);
    if (!AddSoundtrack(files)) return false;
    if (!AddObjects(&files, &plan)) return false;
    // One object comes from a model file through the importer: a small gem
    // turning beside the finale's circle.
    plan.objects.push_back({3, "gem.fob", 0.0f});
    if (modelDir) {
        FileSet models;
        models.AddText("gem.gltf", GemModel());
        if (!models.WriteAll(modelDir, &report->files, &report->bytes)) return false;
    }
    files.AddText("data/scripts/engine.ini", EngineIni());
    files.AddText("data/scripts/scene.ini", SceneIni(plan));
    files.AddText("data/scripts/specialfx.ini", SpecialFxIni());
    files.AddText("data/scripts/setup.ini", SetupIni());
    // The valley's beacon flare and the sun's lens flare pulse on the beats.
    files.AddText("data/scripts/tracks.ini",
                  TracksIni(kSceneSeconds * 2, kSceneSeconds * 3, 60.0 / kBeatsPerMinute));
    return files.WriteAll(outDir, &report->files, &report->bytes);
}

} // namespace varneth::content
