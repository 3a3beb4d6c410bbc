// Writes the peer scene (peer_scene.h) as a Varneth production: the engine,
// scene and effects scripts, the language file, the texture and one object
// file with every copy as a geometry of its own, the lights and the orbiting
// camera. The player then runs it like any production:
//
//   peer_production OUTDIR [--grid N] [--copies N] [--shadows on|off] [--orbit S]
//   cd OUTDIR && varneth --headless --frames N --stats stats.txt
#include "peer_scene.h"

#include "animation.h"
#include "file_set.h"
#include "image_writers.h"
#include "object_file.h"
#include "shapes.h"

#include <fstream>
#include <sstream>
#include <string>

using namespace varneth::content;

namespace {

constexpr float kFramesPerSecond = 25.0f;

std::string EngineIni(const peers::SceneParams& p)
{
    char text[1024];
    snprintf(text, sizeof text,
             "; The peer scene: %d copies of a %d x %d height field, shadows %s\r\n"
             "SetScreenMode(false, %d, %d, 32, 24, 8, false, false)\r\n"
             "SetMenu(false, 800, 600)\r\n"
             "SetCameraProperties(%.1f, %.1f, %.1f)\r\n"
             "SetFogging(true, false, $000000, $000000, 1.0)\r\n"
             "SetTextureProperties(32, 0, false, 4, 0.0, $00ff00, true)\r\n"
             "SetGeometrie(false, 1.0, 16.0, true, false, false, %s)\r\n"
             "SetDebugStates(false, false, false, 0.1)\r\n"
             "SetPhysics(25.0, 9.81)\r\n",
             p.copies, p.grid, p.grid, p.shadows ? "on" : "off", p.width, p.height, peers::kNearPlane,
             peers::FarPlane(p), peers::kFieldOfView, p.shadows ? "true" : "false");
    return text;
}

std::vector<uint8_t> PeerObject(const peers::SceneParams& p)
{
    ObjectDesc o;
    TextureDesc texture;
    texture.files = {"tiles.bmp"};
    const int tiles = o.AddTexture(texture);
    MaterialDesc material;
    material.name = "field";
    material.diffuse = 1.0f;
    material.textures = {tiles};
    material.ambient[0] = material.ambient[1] = material.ambient[2] = 0.0f;
    // The peers light the field with a diffuse term only. A material of
    // type 0 is lit with a white specular colour of cosine power 0, which
    // adds every light's full colour and computes a term the peers do not:
    // type 1 with a black specular colour lights it as they do.
    material.type = 1;
    material.specular[0] = material.specular[1] = material.specular[2] = 0.0f;
    const int field = o.AddMaterial(material);

    NodeDesc rootNode;
    rootNode.name = "peers";
    const int root = o.AddNode(rootNode);
    const float size = peers::FieldSize(p);
    for (int c = 0; c < p.copies; ++c) {
        float x = 0.0f, z = 0.0f;
        peers::CopyOrigin(p, c, &x, &z);
        NodeDesc node;
        node.name = "field" + std::to_string(c);
        node.parent = root;
        // The grid is made around its centre; the copy's corner goes to its origin.
        node.translate = {x + 0.5f * size, 0.0f, z + 0.5f * size};
        const int nodeIndex = o.AddNode(node);
        GeometryDesc g;
        g.name = node.name;
        g.node = nodeIndex;
        g.castShadows = p.shadows;
        g.receiveShadows = true;
        g.mesh = MakeGrid(size, size, p.grid - 1, p.grid - 1, 1.0f, [size](float gx, float gz) {
            return peers::Height(gx + 0.5f * size, gz + 0.5f * size);
        });
        g.mesh.SetMaterial(field);
        o.AddGeometry(std::move(g));
    }
    for (int l = 0; l < 2; ++l) {
        float at[3];
        peers::LightPosition(p, l, at);
        NodeDesc node;
        node.name = l == 0 ? "caster" : "fill";
        node.parent = root;
        node.translate = {at[0], at[1], at[2]};
        LightDesc light;
        light.name = node.name;
        light.node = o.AddNode(node);
        light.type = 2;
        light.castShadows = l == 0 && p.shadows;
        for (int k = 0; k < 3; ++k) light.colour[k] = peers::kLightColour[l][k];
        light.decay = 0;
        o.lights.push_back(light);
    }
    NodeDesc cameraNode;
    cameraNode.name = "orbit";
    cameraNode.parent = root;
    const float last = p.orbitSeconds * kFramesPerSecond;
    auto eyeAt = [&p](float frame) {
        float eye[3], target[3];
        peers::CameraAt(p, frame / kFramesPerSecond, eye, target);
        return Vec3{eye[0], eye[1], eye[2]};
    };
    CameraPath(&cameraNode, last, 5.0f, eyeAt, [](float) { return Vec3{0, 0, 0}; });
    CameraDesc camera;
    camera.name = "orbitcamera";
    camera.node = o.AddNode(cameraNode);
    // The engine's lens: a vertical field of view f is a focal length of
    // 18 / tan(f / 2).
    camera.focalLength = 18.0f / std::tan(peers::kFieldOfView * 0.5f * peers::kPi / 180.0f);
    camera.nearClip = peers::kNearPlane;
    camera.farClip = peers::FarPlane(p);
    camera.background[0] = camera.background[1] = camera.background[2] = 0.0f;
    o.cameras.push_back(camera);
    return WriteObjectFile(o);
}

} // namespace

int main(int argc, char** argv)
{
    peers::SceneParams p;
    if (argc < 2 || !peers::ParseSceneArgs(argc, argv, 2, &p)) {
        fprintf(stderr, "usage: peer_production OUTDIR [--grid N] [--copies N] [--shadows on|off] [--orbit S]\n");
        return 2;
    }
    FileSet files;
    std::ifstream language(VARNETH_SOURCE_DIR "/data/languages/language_eng.txt", std::ios::binary);
    std::stringstream text;
    text << language.rdbuf();
    files.AddText("data/languages/language_eng.txt", text.str());
    Image tiles = MakeImage(p.textureSize, p.textureSize);
    for (int y = 0; y < p.textureSize; ++y) {
        for (int x = 0; x < p.textureSize; ++x) {
            uint8_t* px = tiles.At(x, y);
            peers::TexturePixel(x, y, px);
            px[3] = 255;
        }
    }
    files.Add("data/textures/tiles.bmp", EncodeBmp24(tiles));
    files.Add("data/objects/peers.fob", PeerObject(p));
    files.AddText("data/scripts/engine.ini", EngineIni(p));
    files.AddText("data/scripts/scene.ini", "SetObjectPath(\"data/objects/\")\r\n"
                                            "SetTexturePath(\"data/textures/\")\r\n"
                                            "AddObject(0, \"peers.fob\", 0.0)\r\n");
    files.AddText("data/scripts/specialfx.ini", "; no glow, no flares\r\n");
    int count = 0;
    long long bytes = 0;
    return files.WriteAll(argv[1], &count, &bytes) ? 0 : 1;
}
