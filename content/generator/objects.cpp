#include "objects.h"

#include "animation.h"
#include "object_file.h"
#include "shapes.h"
#include "textures.h"

#include <cmath>

namespace varneth::content {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kFramesPerSecond = 25.0f;
constexpr float kSceneFrames = 16.0f * kFramesPerSecond; // 400 frames: eight bars
constexpr float kBarFrames = 2.0f * kFramesPerSecond;

float Colour(uint8_t c) { return c / 255.0f; }

NodeDesc Node(const std::string& name, int parent, Vec3 translate, Vec3 rotate = {}, Vec3 scale = {1, 1, 1})
{
    NodeDesc n;
    n.name = name;
    n.parent = parent;
    n.translate = translate;
    n.rotate = rotate;
    n.scale = scale;
    return n;
}

// Every material carries a specular colour of its own: a material without one
// is drawn with a white highlight of exponent 0 over its whole lit side.
void Sheen(MaterialDesc* m, float level, float power)
{
    m->type = 1;
    m->specular[0] = m->specular[1] = m->specular[2] = level;
    m->cosinePower = power;
}

MaterialDesc Plain(const std::string& name, Rgb colour, float diffuse = 0.9f)
{
    MaterialDesc m;
    m.name = name;
    m.diffuse = diffuse;
    Sheen(&m, 0.15f, 24.0f);
    m.colour[0] = Colour(colour.r);
    m.colour[1] = Colour(colour.g);
    m.colour[2] = Colour(colour.b);
    m.ambient[0] = m.colour[0] * 0.8f;
    m.ambient[1] = m.colour[1] * 0.8f;
    m.ambient[2] = m.colour[2] * 0.8f;
    return m;
}

MaterialDesc Textured(const std::string& name, int texture, float diffuse = 0.9f)
{
    MaterialDesc m;
    m.name = name;
    m.diffuse = diffuse;
    m.textures = {texture};
    m.ambient[0] = m.ambient[1] = m.ambient[2] = 0.8f;
    Sheen(&m, 0.15f, 24.0f);
    return m;
}

TextureDesc TextureFile(const std::string& file, int kind = 0)
{
    TextureDesc t;
    t.kind = kind;
    t.files = {file};
    return t;
}

GeometryDesc Geometry(const std::string& name, int node, MeshData mesh, int material, bool casts, bool receives = true)
{
    GeometryDesc g;
    g.name = name;
    g.node = node;
    g.castShadows = casts;
    g.receiveShadows = receives;
    mesh.SetMaterial(material);
    g.mesh = std::move(mesh);
    return g;
}

void Paint(MeshData* mesh, const std::function<std::array<float, 4>(Vec3)>& colour)
{
    for (size_t i = 0; i < mesh->positions.size(); ++i) mesh->colours[i] = colour(mesh->positions[i]);
}

// ---------------------------------------------------------------------------
// The dancer: a skinned figure shared by the garden and the finale. Its body
// and arms are tubes bent by a chain of joints.
// A light of the given kind (0 directional, 1 ambient, 2 point, 3 spot).
LightDesc MakeLight(const std::string& name, int node, int type, Rgb colour, float intensity)
{
    LightDesc light;
    light.name = name;
    light.node = node;
    light.type = type;
    light.colour[0] = Colour(colour.r);
    light.colour[1] = Colour(colour.g);
    light.colour[2] = Colour(colour.b);
    light.intensity = intensity;
    return light;
}

// An ambient light (the scene's fill).
void AddAmbient(ObjectDesc* o, const std::string& name, int node, Rgb colour, float level)
{
    o->lights.push_back(MakeLight(name, node, 1, colour, level));
}

std::vector<uint8_t> Dancer()
{
    ObjectDesc o;
    int skinTexture = o.AddTexture(TextureFile("skin.tga"));
    int bodyMaterial = o.AddMaterial(Textured("dancerskin", skinTexture));
    int headMaterial = o.AddMaterial(Plain("dancerhead", kCream));

    int root = o.AddNode(Node("dancer", -1, {0, 0, 0}));
    o.nodes[root].curves.push_back(LinearCurve(kRotateY, {{0, 0}, {kSceneFrames, 360}}, kCycleRelative, kCycleRelative));
    // Joint chain up the spine; each sways on its own beat-locked curve.
    auto joint = [&](const std::string& name, int parent, Vec3 at) {
        NodeDesc j = Node(name, parent, at);
        j.type = 1;
        return o.AddNode(j);
    };
    int hip = joint("hip", root, {0, 0.0f, 0});
    int chest = joint("chest", hip, {0, 1.0f, 0});
    int neck = joint("neck", chest, {0, 1.0f, 0});
    int leftShoulder = joint("leftshoulder", chest, {0.35f, 0.8f, 0});
    int leftElbow = joint("leftelbow", leftShoulder, {0.8f, 0, 0});
    int rightShoulder = joint("rightshoulder", chest, {-0.35f, 0.8f, 0});
    int rightElbow = joint("rightelbow", rightShoulder, {-0.8f, 0, 0});
    auto sway = [&](int node, int channel, float amplitude, float phase) {
        std::vector<std::pair<float, float>> keys;
        for (int i = 0; i <= 4; ++i) keys.push_back({i * kBarFrames / 4, amplitude * std::sin(phase + i * kPi / 2)});
        o.nodes[node].curves.push_back(SmoothCurve(channel, keys, kCycle, kCycle));
    };
    sway(hip, kRotateZ, 12, 0);
    sway(chest, kRotateZ, 18, 1.2f);
    sway(chest, kRotateX, 10, 0.4f);
    sway(neck, kRotateZ, 15, 2.0f);
    sway(leftShoulder, kRotateZ, 35, 0.0f);
    sway(leftElbow, kRotateZ, 40, 0.8f);
    sway(rightShoulder, kRotateZ, 35, kPi);
    sway(rightElbow, kRotateZ, 40, kPi + 0.8f);

    // Body: a tube from the hip to the neck, weighted between hip, chest and neck.
    MeshData body = MakeTube(0.3f, 2.0f, 8, 12);
    int bodyGeometry = o.AddGeometry(Geometry("dancerbody", root, body, bodyMaterial, true));
    SkinDesc bodySkin{"bodyskin", bodyGeometry, {}};
    for (const Vec3& p : o.geometries[bodyGeometry].mesh.positions) {
        float y = std::clamp(p.y, 0.0f, 2.0f);
        if (y < 1.0f) bodySkin.influences.push_back({{hip, 1.0f - y}, {chest, y}});
        else bodySkin.influences.push_back({{chest, 2.0f - y}, {neck, y - 1.0f}});
    }
    o.skins.push_back(bodySkin);

    // Arms: tubes along x from the shoulders, bent at the elbows.
    for (int side = 0; side < 2; ++side) {
        float sign = side == 0 ? 1.0f : -1.0f;
        MeshData arm = MakeTube(0.12f, 1.6f, 8, 8);
        arm.Transform([sign](Vec3 p) { return Vec3{sign * (0.35f + p.y), 1.8f + p.x, p.z}; });
        arm.OrientOutward([sign](Vec3 p) {
            float along = sign * p.x - 0.35f;
            if (along <= 1e-4f) return Vec3{-sign, 0, 0};
            if (along >= 1.6f - 1e-4f) return Vec3{sign, 0, 0};
            return Vec3{0, p.y - 1.8f, p.z};
        });
        int armGeometry = o.AddGeometry(Geometry(side == 0 ? "leftarm" : "rightarm", root, arm, bodyMaterial, true));
        int shoulder = side == 0 ? leftShoulder : rightShoulder;
        int elbow = side == 0 ? leftElbow : rightElbow;
        SkinDesc armSkin{side == 0 ? "leftarmskin" : "rightarmskin", armGeometry, {}};
        for (const Vec3& p : o.geometries[armGeometry].mesh.positions) {
            float along = std::clamp(sign * p.x - 0.35f, 0.0f, 1.6f);
            float w = std::clamp((along - 0.6f) / 0.4f, 0.0f, 1.0f); // blend zone around the elbow
            armSkin.influences.push_back({{shoulder, 1.0f - w}, {elbow, w}});
        }
        o.skins.push_back(armSkin);
    }
    // The head rides on the neck joint. A joint draws through its skin
    // matrix, so the head is modelled where it sits in the bind pose.
    MeshData head = MakeSphere(0.4f, 12, 16);
    head.Transform([](Vec3 p) { return Vec3{p.x, p.y + 2.45f, p.z}; });
    o.AddGeometry(Geometry("dancerhead", neck, head, headMaterial, true));
    return WriteObjectFile(o);
}

// ---------------------------------------------------------------------------
// Scene 0, the hall: a tiled floor, marble pillars with a level of detail and
// instances, a chrome torus, a bouncing ball followed by an aimed spot light.
std::vector<uint8_t> Hall()
{
    ObjectDesc o;
    int tiles = o.AddTexture(TextureFile("tiles.bmp"));
    int marble = o.AddTexture(TextureFile("marble.jpg"));
    int bricks = o.AddTexture(TextureFile("bricks16.bmp"));
    int stripes = o.AddTexture(TextureFile("stripes8.bmp"));
    int chrome = o.AddTexture(TextureFile("chrome.bmp", 1));
    o.textures[tiles].placement[3] = 6; // repeatU
    o.textures[tiles].placement[4] = 6; // repeatV
    o.textures[bricks].placement[3] = 3;
    o.textures[bricks].placement[4] = 2;

    int floorMaterial = o.AddMaterial(Textured("floor", tiles));
    int marbleMaterial = o.AddMaterial(Textured("marble", marble));
    int wallMaterial = o.AddMaterial(Textured("wall", bricks, 0.8f));
    int ballMaterial = o.AddMaterial(Textured("ball", stripes));
    MaterialDesc chromeMaterial = Textured("chrome", chrome, 1.0f);
    chromeMaterial.type = 1;
    chromeMaterial.cosinePower = 60;
    int chromeIndex = o.AddMaterial(chromeMaterial);

    int world = o.AddNode(Node("hall", -1, {0, 0, 0}));
    int floorNode = o.AddNode(Node("floor", world, {0, 0, 0}));
    o.AddGeometry(Geometry("floor", floorNode, MakeGrid(40, 40, 16, 16, 1, nullptr), floorMaterial, false));
    int wallNode = o.AddNode(Node("backwall", world, {0, 4, -14}));
    o.AddGeometry(Geometry("backwall", wallNode, MakeBox({30, 8, 1}), wallMaterial, true));

    // Pillars: one LOD group (a detailed and a plain cylinder on two nodes
    // under the group node), then instances of the detailed one.
    int pillarGroup = o.AddNode(Node("pillar_lod", world, {-6, 0, -6}));
    int pillarHigh = o.AddNode(Node("pillar_high", pillarGroup, {0, 0, 0}));
    int pillarLow = o.AddNode(Node("pillar_low", pillarGroup, {0, 0, 0}));
    int highGeometry = o.AddGeometry(Geometry("pillar_high", pillarHigh, MakeCylinder(0.6f, 7, 24, true), marbleMaterial, true));
    o.AddGeometry(Geometry("pillar_low", pillarLow, MakeCylinder(0.6f, 7, 6, true), marbleMaterial, true));
    o.lods.push_back({pillarGroup, {{pillarHigh, 0.0f}, {pillarLow, 28.0f}}});
    const Vec3 pillarSpots[] = {{6, 0, -6}, {-6, 0, 2}, {6, 0, 2}, {-6, 0, 10}, {6, 0, 10}};
    for (const Vec3& spot : pillarSpots) {
        int n = o.AddNode(Node("pillar_instance", world, spot));
        o.instances.push_back({highGeometry, n});
    }

    // The chrome torus turns forever (cycle-relative rotation) on a pedestal
    // whose pivot sits at its base so its scale pulse grows it upwards.
    NodeDesc pedestal = Node("pedestal", world, {0, 0, -3});
    pedestal.scalePivot = {0, 0, 0};
    pedestal.rotatePivot = {0, 0, 0};
    pedestal.curves.push_back(SmoothCurve(kScaleY, {{0, 1.0f}, {kBarFrames / 2, 1.15f}, {kBarFrames, 1.0f}}, kCycle, kCycle));
    int pedestalNode = o.AddNode(pedestal);
    o.AddGeometry(Geometry("pedestal", pedestalNode, MakeCylinder(1.0f, 1.0f, 32, true), marbleMaterial, true));
    NodeDesc torus = Node("torus", pedestalNode, {0, 2.6f, 0}, {20, 0, 0});
    torus.curves.push_back(LinearCurve(kRotateY, {{0, 0}, {kBarFrames * 2, 360}}, kCycleRelative, kCycleRelative));
    int torusNode = o.AddNode(torus);
    o.AddGeometry(Geometry("torus", torusNode, MakeTorus(1.3f, 0.45f, 48, 20), chromeIndex, true));

    // A ball bouncing on every beat (oscillating height).
    NodeDesc ball = Node("ball", world, {3.5f, 0.6f, 0});
    ball.curves.push_back(SmoothCurve(kTranslateY, {{0, 0.6f}, {kBarFrames / 8, 2.4f}}, kOscillate, kOscillate));
    ball.curves.push_back(SmoothCurve(kTranslateX, {{0, 3.5f}, {kBarFrames * 2, -3.5f}}, kOscillate, kOscillate));
    int ballNode = o.AddNode(ball);
    o.AddGeometry(Geometry("ball", ballNode, MakeSphere(0.6f, 16, 24), ballMaterial, true));

    // Lights: an ambient fill, a shadow-casting lamp and a spot aimed at the ball.
    int ambientNode = o.AddNode(Node("ambientlight", world, {0, 5, 0}));
    AddAmbient(&o, "ambient", ambientNode, kTeal, 0.35f);
    NodeDesc lampNode = Node("lamp", world, {-3, 7, 4});
    lampNode.curves.push_back(SmoothCurve(kTranslateX, {{0, -4}, {kSceneFrames / 2, 4}}, kOscillate, kOscillate));
    int lamp = o.AddNode(lampNode);
    LightDesc lampLight = MakeLight("lamp", lamp, 2, kCream, 1.0f);
    lampLight.castShadows = true;
    lampLight.curves.push_back(SmoothCurve(kLightIntensity, {{0, 0.2f}, {kBarFrames * 2, 1.0f}}));
    o.lights.push_back(lampLight);
    int spotNode = o.AddNode(Node("spot", world, {0, 8, 6}));
    o.constraints.push_back({3, ballNode, spotNode}); // aim the spot at the ball
    LightDesc spot = MakeLight("spot", spotNode, 3, kAmber, 1.2f);
    spot.decay = 1;
    spot.coneAngle = 30;
    spot.coneFalloff = 6;
    o.lights.push_back(spot);

    // Camera: a slow dolly down the hall, zooming in on the torus.
    NodeDesc cameraNode = Node("hallcam", world, {});
    CameraPath(&cameraNode, kSceneFrames, 25,
               [](float t) { float a = t / kSceneFrames; return Vec3{9.0f - 14.0f * a, 3.5f + 1.5f * std::sin(a * kPi), 14.0f - 6.0f * a}; },
               [](float t) { float a = t / kSceneFrames; return Vec3{0.0f, 2.0f + 0.5f * a, -3.0f}; });
    int cameraNodeIndex = o.AddNode(cameraNode);
    CameraDesc camera;
    camera.name = "hallcamera";
    camera.node = cameraNodeIndex;
    camera.focalLength = 28;
    camera.curves.push_back(SmoothCurve(kFocalLength, {{0, 24}, {kSceneFrames * 0.75f, 24}, {kSceneFrames, 40}}));
    o.cameras.push_back(camera);
    return WriteObjectFile(o);
}

// ---------------------------------------------------------------------------
// Scene 1, the garden: a normal-mapped, specular wall, leaves cut out by
// alpha, an animated plasma screen, vertex-coloured flowers and a glass orb.
std::vector<uint8_t> Garden()
{
    ObjectDesc o;
    int marble = o.AddTexture(TextureFile("marble.jpg"));
    int bumps = o.AddTexture(TextureFile("bumps.bmp", 3));
    o.textures[bumps].strength = 2.0f;
    int speclevel = o.AddTexture(TextureFile("speclevel.jpg"));
    int bricks = o.AddTexture(TextureFile("bricks16.bmp"));
    int leaf = o.AddTexture(TextureFile("leaf.tga"));
    int plasma = o.AddTexture(TextureFile("plasma.fan"));
    o.textures[marble].placement[3] = 4;
    o.textures[marble].placement[4] = 4;
    // The plasma scrolls slowly (texture placement curve).
    o.textures[plasma].curves.push_back(LinearCurve(kOffsetU, {{0, 0}, {kSceneFrames, 1}}, kCycleRelative, kCycleRelative));

    int groundMaterial = o.AddMaterial(Textured("ground", marble, 0.7f));
    MaterialDesc wall = Textured("bumpwall", bricks);
    wall.type = 1;
    wall.textures = {bricks, bumps};
    wall.layers = {0, 1};
    wall.texture4 = bumps;        // normal map for the per-pixel lighting path
    wall.texture3 = speclevel;    // specular level
    wall.cosinePower = 40;
    int wallMaterial = o.AddMaterial(wall);
    int leafMaterial = o.AddMaterial(Textured("leaf", leaf));
    MaterialDesc screen = Textured("screen", plasma, 1.0f);
    screen.ambient[0] = screen.ambient[1] = screen.ambient[2] = 1.0f;
    int screenMaterial = o.AddMaterial(screen);
    MaterialDesc flower = Plain("flower", {255, 255, 255});
    int flowerMaterial = o.AddMaterial(flower);
    MaterialDesc glass = Plain("glass", kTeal, 1.0f);
    glass.type = 1;
    glass.cosinePower = 80;
    glass.transparency = 0.3f;
    glass.curves.push_back(SmoothCurve(kTransparency, {{0, 0.1f}, {kBarFrames * 2, 0.7f}}, kOscillate, kOscillate));
    int glassMaterial = o.AddMaterial(glass);

    int world = o.AddNode(Node("garden", -1, {0, 0, 0}));
    int groundNode = o.AddNode(Node("ground", world, {0, 0, 0}));
    o.AddGeometry(Geometry("ground", groundNode, MakeGrid(40, 40, 20, 20, 1,
                  [](float x, float z) { return 0.3f * std::sin(x * 0.3f) * std::cos(z * 0.25f); }), groundMaterial, false));
    int wallNode = o.AddNode(Node("wall", world, {0, 3, -8}));
    GeometryDesc wallGeometry = Geometry("bumpwall", wallNode, MakeBox({16, 6, 0.8f}), wallMaterial, true);
    wallGeometry.uvSets = 2;
    wallGeometry.secondUVScale = 2.0f;
    o.AddGeometry(std::move(wallGeometry));

    // Leaves on stems around the scene, each a double-sided pair of quads.
    for (int i = 0; i < 7; ++i) {
        float a = i * 2 * kPi / 7;
        NodeDesc stem = Node("leaf", world, {7 * std::cos(a), 1.5f + 0.4f * (i % 3), 7 * std::sin(a) - 2}, {0, -a * 57.3f, 0});
        stem.curves.push_back(SmoothCurve(kRotateZ, {{0, -8.0f}, {kBarFrames / 2, 8.0f}}, kOscillate, kOscillate));
        int n = o.AddNode(stem);
        MeshData quad = MakeGrid(2.0f, 2.0f, 1, 1, 1, nullptr);
        quad.Transform([](Vec3 p) { return Vec3{p.x, p.z, 0}; });
        MeshData back = quad;
        for (MeshTriangle& t : back.triangles) {
            std::swap(t.corners[1], t.corners[2]);
            std::swap(t.uv[1], t.uv[2]);
        }
        quad.Append(back);
        quad.BuildEdges(nullptr);
        o.AddGeometry(Geometry("leaf", n, quad, leafMaterial, false));
    }

    // The plasma screen on a stand.
    int screenNode = o.AddNode(Node("screen", world, {-5, 2.5f, -4}, {0, 30, 0}));
    o.AddGeometry(Geometry("screen", screenNode, MakeBox({3.2f, 2.0f, 0.2f}), screenMaterial, true));

    // Vertex-coloured flowers: cones painted from coral at the base to amber at the tip.
    for (int i = 0; i < 5; ++i) {
        int n = o.AddNode(Node("flower", world, {-4.0f + 2.0f * i, 0, 3.0f + (i % 2)}));
        MeshData cone = MakeCone(0.5f, 1.5f + 0.2f * i, 12);
        Paint(&cone, [](Vec3 p) {
            float t = std::clamp(p.y / 1.8f, 0.0f, 1.0f);
            return std::array<float, 4>{1.0f, Colour(kCoral.r) + (Colour(kAmber.r) - Colour(kCoral.r)) * t,
                                        Colour(kCoral.g) + (Colour(kAmber.g) - Colour(kCoral.g)) * t,
                                        Colour(kCoral.b) + (Colour(kAmber.b) - Colour(kCoral.b)) * t};
        });
        o.AddGeometry(Geometry("flower", n, cone, flowerMaterial, true));
    }

    // A glass orb circling the dancer.
    NodeDesc orb = Node("orb", world, {3, 2.5f, 0});
    SamplePath(&orb.curves, kTranslateX, kBarFrames * 2, kBarFrames / 8,
               [](float t) { float a = t / (kBarFrames * 2) * 2 * kPi; return Vec3{3.2f * std::cos(a), 2.5f + 0.5f * std::sin(2 * a), 3.2f * std::sin(a)}; });
    for (Curve& c : orb.curves) c.pre = c.post = kCycle;
    int orbNode = o.AddNode(orb);
    o.AddGeometry(Geometry("orb", orbNode, MakeSphere(0.7f, 16, 24), glassMaterial, false));

    // Lights: a cool fill, a sun from the side and a warm point light casting shadows.
    AddAmbient(&o, "gardenfill", world, kTeal, 0.45f);
    int sunNode = o.AddNode(Node("sun", world, {0, 10, 0}, {-50, 30, 0}));
    LightDesc sun;
    sun.name = "gardensun";
    sun.node = sunNode;
    sun.type = 0;
    sun.colour[0] = 0.6f;
    sun.colour[1] = 0.55f;
    sun.colour[2] = 0.7f;
    sun.intensity = 0.8f;
    o.lights.push_back(sun);
    int warmNode = o.AddNode(Node("warm", world, {2, 6, 4}));
    LightDesc warm = MakeLight("warm", warmNode, 2, kAmber, 1.3f);
    warm.castShadows = true;
    o.lights.push_back(warm);

    // Camera: circles the dancer; a fast whip pan halfway leaves a trail.
    NodeDesc cameraNode = Node("gardencam", world, {});
    CameraPath(&cameraNode, kSceneFrames, 20,
               [](float t) { float a = t / kSceneFrames * 1.5f * kPi + 0.3f; return Vec3{10 * std::sin(a), 3.0f + std::cos(a), 10 * std::cos(a)}; },
               [](float) { return Vec3{0, 1.8f, 0}; });
    int cameraNodeIndex = o.AddNode(cameraNode);
    CameraDesc camera;
    camera.name = "gardencamera";
    camera.node = cameraNodeIndex;
    camera.focalLength = 30;
    camera.curves.push_back(SmoothCurve(kTrail, {{0, 0}, {kSceneFrames * 0.45f, 0}, {kSceneFrames * 0.5f, 0.6f}, {kSceneFrames * 0.6f, 0}}));
    o.cameras.push_back(camera);
    return WriteObjectFile(o);
}

// ---------------------------------------------------------------------------
// Scene 2, the valley: the terrain (from scene.ini) under a low sun with lens
// flares, a flare light, a cube-mapped mirror sphere and a comet trailing sparks.
std::vector<uint8_t> Valley()
{
    ObjectDesc o;
    TextureDesc sky;
    sky.kind = 2;
    sky.files = {"sky_px.bmp", "sky_nx.bmp", "sky_py.bmp", "sky_ny.bmp", "sky_nz.bmp", "sky_pz.bmp"};
    int skyTexture = o.AddTexture(sky);
    int flareTexture = o.AddTexture(TextureFile("fx/flarelight.bmp"));
    int stripes = o.AddTexture(TextureFile("stripes8.bmp"));
    MaterialDesc mirror = Textured("mirror", skyTexture, 1.0f);
    mirror.type = 1;
    mirror.cosinePower = 90;
    int mirrorMaterial = o.AddMaterial(mirror);
    int rockMaterial = o.AddMaterial(Plain("rock", {0x5a, 0x4a, 0x6a}, 0.9f));
    int cometMaterial = o.AddMaterial(Textured("comet", stripes, 1.0f));
    MaterialDesc beacon = Plain("beacon", kAmber, 1.0f);
    beacon.blendHint = 4; // additive
    int beaconMaterial = o.AddMaterial(beacon);

    int world = o.AddNode(Node("valley", -1, {0, 0, 0}));
    NodeDesc sphere = Node("mirrorsphere", world, {0, 3, 0});
    sphere.curves.push_back(SmoothCurve(kTranslateY, {{0, 2.6f}, {kBarFrames, 3.4f}}, kOscillate, kOscillate));
    int sphereNode = o.AddNode(sphere);
    o.AddGeometry(Geometry("mirrorsphere", sphereNode, MakeSphere(1.8f, 24, 32), mirrorMaterial, true));
    for (int i = 0; i < 6; ++i) {
        float a = i * kPi / 3 + 0.4f;
        int n = o.AddNode(Node("rock", world, {6 * std::cos(a), 0.5f, 6 * std::sin(a)}, {10.0f * i, 25.0f * i, 5}, {1.0f + 0.2f * (i % 3), 1.4f, 1.2f}));
        o.AddGeometry(Geometry("rock", n, MakeBox({1.2f, 1.6f, 1.0f}), rockMaterial, true));
    }
    int floorNode = o.AddNode(Node("valleyfloor", world, {0, 0, 0}));
    o.AddGeometry(Geometry("valleyfloor", floorNode, MakeGrid(30, 30, 10, 10, 1, nullptr), rockMaterial, false));

    // The comet: its name makes it a spark emitter; it dives through the
    // emission height band on every pass.
    NodeDesc comet = Node("comet_particlespark", world, {});
    SamplePath(&comet.curves, kTranslateX, kBarFrames * 2, kBarFrames / 4,
               [](float t) { float a = t / (kBarFrames * 2) * 2 * kPi; return Vec3{8 * std::cos(a), -0.7f + 0.5f * std::sin(3 * a), 8 * std::sin(a)}; });
    for (Curve& c : comet.curves) c.pre = c.post = kCycle;
    int cometNode = o.AddNode(comet);
    o.AddGeometry(Geometry("comet", cometNode, MakeSphere(0.3f, 8, 12), cometMaterial, false));

    // A warm fill, and the sun: directional, low on the horizon, for the lens flares.
    AddAmbient(&o, "valleyfill", world, kCoral, 0.35f);
    int sunNode = o.AddNode(Node("valleysun", world, {0, 20, -60}, {-15, 0, 0}));
    o.lights.push_back(MakeLight("valleysun", sunNode, 0, kAmber, 1.0f));
    // A flare light on a beacon pole.
    int poleNode = o.AddNode(Node("beacon", world, {-9, 0, -9}));
    o.AddGeometry(Geometry("beaconpole", poleNode, MakeCylinder(0.15f, 5, 8, true), beaconMaterial, false));
    int flareNode = o.AddNode(Node("beaconflare", poleNode, {0, 5.3f, 0}));
    LightDesc flare;
    flare.name = "beaconflare";
    flare.node = flareNode;
    flare.type = 2;
    flare.flareTexture = flareTexture;
    flare.intensity = 1.0f;
    flare.curves.push_back(SmoothCurve(kLightIntensity, {{0, 0.4f}, {kBarFrames / 4, 1.0f}}, kOscillate, kOscillate));
    o.lights.push_back(flare);

    // Camera: a low glide towards the sun; the glow swells as it faces it.
    NodeDesc cameraNode = Node("valleycam", world, {});
    CameraPath(&cameraNode, kSceneFrames, 25,
               [](float t) { float a = t / kSceneFrames; return Vec3{12 - 18 * a, 2.0f + 2.5f * a, 16 - 10 * a}; },
               [](float t) { float a = t / kSceneFrames; return Vec3{-2 * a, 2.5f, -30 * a}; });
    int cameraNodeIndex = o.AddNode(cameraNode);
    CameraDesc camera;
    camera.name = "valleycamera";
    camera.node = cameraNodeIndex;
    camera.focalLength = 22;
    camera.background[0] = Colour(kCoral.r) * 0.5f;
    camera.background[1] = Colour(kCoral.g) * 0.5f;
    camera.background[2] = Colour(kCoral.b) * 0.5f;
    camera.curves.push_back(SmoothCurve(kGlow, {{0, 0}, {kSceneFrames * 0.5f, 0.2f}, {kSceneFrames, 0.8f}}));
    o.cameras.push_back(camera);
    return WriteObjectFile(o);
}

// ---------------------------------------------------------------------------
// Scene 3, the finale: five orbiting lanterns, one per infinity mode, a
// two-texture floor, a specular crown, the dancer in the middle.
std::vector<uint8_t> Finale()
{
    ObjectDesc o;
    int tiles = o.AddTexture(TextureFile("tiles.bmp"));
    int marble = o.AddTexture(TextureFile("marble.jpg"));
    int chrome = o.AddTexture(TextureFile("chrome.bmp", 1));
    int plasma = o.AddTexture(TextureFile("plasma.fan"));
    o.textures[marble].placement[3] = 3;
    o.textures[marble].placement[4] = 3;
    o.textures[tiles].placement[7] = 45; // rotated tiles
    MaterialDesc floor = Textured("finalefloor", tiles);
    floor.textures = {tiles, marble};
    floor.layers = {0, 2};
    int floorMaterial = o.AddMaterial(floor);
    MaterialDesc crown = Textured("crown", chrome, 1.0f);
    crown.type = 1;
    crown.cosinePower = 50;
    crown.specular[0] = Colour(kAmber.r);
    crown.specular[1] = Colour(kAmber.g);
    crown.specular[2] = Colour(kAmber.b);
    int crownMaterial = o.AddMaterial(crown);
    MaterialDesc lantern = Textured("lantern", plasma, 1.0f);
    lantern.ambient[0] = lantern.ambient[1] = lantern.ambient[2] = 0.8f;
    // Colour pulses on the beat.
    lantern.curves.push_back(SmoothCurve(kDiffuse, {{0, 0.6f}, {kBarFrames / 8, 1.0f}}, kOscillate, kOscillate));
    int lanternMaterial = o.AddMaterial(lantern);

    int world = o.AddNode(Node("finale", -1, {0, 0, 0}));
    int floorNode = o.AddNode(Node("finalefloor", world, {0, 0, 0}));
    o.AddGeometry(Geometry("finalefloor", floorNode, MakeGrid(36, 36, 18, 18, 1, nullptr), floorMaterial, false));
    NodeDesc crownNode = Node("crown", world, {0, 5.5f, 0});
    crownNode.curves.push_back(LinearCurve(kRotateY, {{0, 0}, {kBarFrames, -90}}, kCycleRelative, kCycleRelative));
    int crownIndex = o.AddNode(crownNode);
    MeshData crownMesh = MakeTorus(2.2f, 0.25f, 48, 12);
    for (int i = 0; i < 8; ++i) {
        MeshData spike = MakeCone(0.25f, 0.9f, 8);
        float a = i * kPi / 4;
        spike.Transform([a](Vec3 p) { return Vec3{p.x + 2.2f * std::cos(a), p.y + 0.2f, p.z + 2.2f * std::sin(a)}; });
        crownMesh.Append(spike);
    }
    o.AddGeometry(Geometry("crown", crownIndex, crownMesh, crownMaterial, true));

    // Five lanterns: the same two-key height curve under each infinity mode.
    const int modes[5] = {kCycle, kCycleRelative, kOscillate, kLinear, kConstant};
    const char* names[5] = {"lantern_cycle", "lantern_cyclerelative", "lantern_oscillate", "lantern_linear", "lantern_constant"};
    for (int i = 0; i < 5; ++i) {
        float a = i * 2 * kPi / 5;
        NodeDesc arm = Node("lanternarm", world, {0, 0, 0});
        arm.curves.push_back(LinearCurve(kRotateY, {{0, a * 57.2958f}, {kSceneFrames, a * 57.2958f + 180}}, kLinear, kLinear));
        int armNode = o.AddNode(arm);
        NodeDesc lanternNode = Node(names[i], armNode, {6, 1, 0});
        Curve height = LinearCurve(kTranslateY, {{0, 1.0f}, {kBarFrames, 2.5f}}, modes[i], modes[i]);
        if (modes[i] == kCycleRelative || modes[i] == kLinear) {
            // Rising modes climb slowly so the lanterns stay in view.
            height = LinearCurve(kTranslateY, {{0, 1.0f}, {kBarFrames, 1.35f}}, modes[i], modes[i]);
        }
        lanternNode.curves.push_back(height);
        int n = o.AddNode(lanternNode);
        o.AddGeometry(Geometry(names[i], n, MakeSphere(0.6f, 12, 16), lanternMaterial, true));
    }

    // Lights: a cream fill and two shadow casters circling in opposite directions.
    AddAmbient(&o, "finalefill", world, kCream, 0.4f);
    for (int i = 0; i < 2; ++i) {
        NodeDesc lightNode = Node(i == 0 ? "finalelight0" : "finalelight1", world, {});
        SamplePath(&lightNode.curves, kTranslateX, kSceneFrames, kBarFrames / 2, [i](float t) {
            float a = (i == 0 ? 1.0f : -1.0f) * t / kSceneFrames * 2 * kPi + i * kPi;
            return Vec3{5 * std::cos(a), 8.0f, 5 * std::sin(a)};
        });
        int n = o.AddNode(lightNode);
        LightDesc light = MakeLight(lightNode.name, n, 2, i == 0 ? kCoral : kTeal, 1.1f);
        light.castShadows = true;
        o.lights.push_back(light);
    }

    // Camera: a crane shot rising over the circle; glow swells to the end.
    NodeDesc cameraNode = Node("finalecam", world, {});
    CameraPath(&cameraNode, kSceneFrames, 20,
               [](float t) { float a = t / kSceneFrames; return Vec3{14 * std::sin(a * kPi * 0.8f), 2.0f + 9.0f * a, 14 * std::cos(a * kPi * 0.8f)}; },
               [](float) { return Vec3{0, 2.5f, 0}; });
    int cameraNodeIndex = o.AddNode(cameraNode);
    CameraDesc camera;
    camera.name = "finalecamera";
    camera.node = cameraNodeIndex;
    camera.focalLength = 26;
    camera.curves.push_back(SmoothCurve(kGlow, {{0, 0.1f}, {kSceneFrames, 0.9f}}));
    o.cameras.push_back(camera);
    return WriteObjectFile(o);
}

} // namespace

bool AddObjects(FileSet* files, ProductionPlan* plan)
{
    files->Add("data/objects/dancer.fob", Dancer());
    files->Add("data/objects/hall.fob", Hall());
    files->Add("data/objects/garden.fob", Garden());
    files->Add("data/objects/valley.fob", Valley());
    files->Add("data/objects/finale.fob", Finale());
    plan->objects = {
        {0, "hall.fob", 0.0f},
        {1, "garden.fob", 0.0f},
        {1, "dancer.fob", 0.0f},
        {2, "valley.fob", 0.0f},
        {3, "finale.fob", 0.0f},
        {3, "dancer.fob", 100.0f}, // shared with the garden, two bars further into its dance
    };
    return true;
}

} // namespace varneth::content
