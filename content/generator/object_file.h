#pragma once
// A description of one object file in the file's own frame, turned into
// bytes with the engine's ObjectWriter. Content code fills the tables and
// refers between them by index, as the format does.

#include "shapes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace varneth::content {

enum Infinity { kCycle = 0, kCycleRelative = 1, kOscillate = 2, kLinear = 3, kConstant = 4 };

struct Key {
    float time;      // animation frames
    float value;
    float inAngle = 0;   // degrees
    float outAngle = 0;
};

struct Curve {
    int channel;
    int pre = kConstant;
    int post = kConstant;
    std::vector<Key> keys;
};

// Channels.
enum Channel {
    kTranslateX = 0, kTranslateY, kTranslateZ, kRotateX, kRotateY, kRotateZ, kScaleX, kScaleY, kScaleZ, kVisibility,
    kFrameOffsetU = 10, kFrameOffsetV, kFrameRotation, kRepeatU, kRepeatV, kOffsetU, kOffsetV, kRotation,
    kLightRed = 20, kLightGreen, kLightBlue, kLightIntensity, kConeAngle, kConeFalloff,
    kFocalLength = 30, kNearClip, kFarClip, kTrail = 36, kEffect37, kGlow = 38, kEffect39,
    kDiffuse = 40, kTransparency, kAmbientR, kAmbientG, kAmbientB, kColourR, kColourG, kColourB,
    kSpecularR, kSpecularG, kSpecularB, kCosinePower,
};

struct TextureDesc {
    int kind = 0; // 0 plain, 1 sphere map, 2 cube map, 3 height map to normal map, 4 plain
    float strength = 1.0f;
    std::vector<std::string> files; // six for a cube map
    float placement[8] = {0, 0, 0, 1, 1, 0, 0, 0};
    std::vector<Curve> curves;
};

struct MaterialDesc {
    std::string name;
    int type = 0; // 1 with specular
    float diffuse = 0.8f;
    float transparency = 0.0f;
    float ambient[3] = {0.1f, 0.1f, 0.1f};
    int blendHint = 0; // 0 none, 1 alpha blend, 2 multiply, 4 additive
    std::vector<int> textures;  // references (at most two are kept)
    std::vector<int> layers;    // layer value per reference (used when more than one)
    int texture4 = -1;
    int texture3 = -1;          // specular-level map (type 1 only)
    float colour[3] = {1, 1, 1}; // used when there is no texture
    float specular[3] = {1, 1, 1};
    float cosinePower = 20.0f;
    std::vector<Curve> curves;
};

struct NodeDesc {
    std::string name;
    int parent = -1;
    int type = 0; // 1 joint
    Vec3 translate, rotate, jointOrient, scale{1, 1, 1};
    float visibility = 1.0f;
    Vec3 rotatePivot, scalePivot;
    std::vector<Curve> curves;
};

struct GeometryDesc {
    std::string name;
    int node = 0;
    bool castShadows = false;
    bool receiveShadows = true;
    float nearClip = -1, farClip = -1;
    float fogColour[3] = {-1, -1, -1};
    MeshData mesh;
    int uvSets = 1;         // a second set repeats the first scaled by secondUVScale
    float secondUVScale = 1.0f;
};

struct LodDesc {
    int node;
    std::vector<std::pair<int, float>> entries; // geometry node, near distance
};

struct SkinDesc {
    std::string name;
    int geometry;
    // Per vertex: up to two (joint, weight) influences.
    std::vector<std::vector<std::pair<int, float>>> influences;
};

struct ConstraintDesc {
    int type;   // 0 to 3
    int source;
    int target;
};

struct CameraDesc {
    std::string name;
    int node;
    float focalLength = 35.0f;
    float nearClip = 0.1f, farClip = 400.0f;
    float background[3] = {0.106f, 0.063f, 0.2f};
    std::vector<Curve> curves;
};

struct LightDesc {
    std::string name;
    int node;
    bool castShadows = false;
    int type = 2; // 0 directional, 1 ambient, 2 point, 3 spot
    int flareTexture = -1; // a flare when not -1
    float colour[3] = {1, 1, 1};
    float intensity = 1.0f;
    float ambientShade = 0.0f;
    int decay = 0;
    float coneAngle = 40.0f, coneFalloff = 8.0f;
    std::vector<Curve> curves;
};

struct ObjectDesc {
    std::vector<TextureDesc> textures;
    std::vector<MaterialDesc> materials;
    std::vector<NodeDesc> nodes;
    std::vector<GeometryDesc> geometries;
    std::vector<LodDesc> lods;
    std::vector<SkinDesc> skins;
    std::vector<ConstraintDesc> constraints;
    std::vector<CameraDesc> cameras;
    std::vector<LightDesc> lights;
    std::vector<std::pair<int, int>> instances; // geometry, node

    int AddNode(NodeDesc node) { nodes.push_back(std::move(node)); return static_cast<int>(nodes.size()) - 1; }
    int AddTexture(TextureDesc t) { textures.push_back(std::move(t)); return static_cast<int>(textures.size()) - 1; }
    int AddMaterial(MaterialDesc m) { materials.push_back(std::move(m)); return static_cast<int>(materials.size()) - 1; }
    int AddGeometry(GeometryDesc g) { geometries.push_back(std::move(g)); return static_cast<int>(geometries.size()) - 1; }
};

std::vector<uint8_t> WriteObjectFile(const ObjectDesc& object);

} // namespace varneth::content
