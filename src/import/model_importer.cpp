#include "import/model_importer.h"

#include "import/axis_frame.h"
#include "import/clip_selection.h"
#include "import/euler_angles.h"
#include "import/gltf_sampler_modes.h"
#include "import/mesh_conversion.h"
#include "import/node_motion.h"
#include "import/texture_export.h"
#include "config/engine_script.h"
#include "object/object.h"
#include "object/object_writer.h"
#include "resources/file_reader.h"
#include "resources/script_file.h"

#include <assimp/BaseImporter.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/importerdesc.h>
#include <assimp/Importer.hpp>
#include <assimp/cimport.h>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace varneth {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSameValue = 1e-4f;   // channel values closer than this are equal
constexpr float kDefaultFocal = 50.0f; // mm, for cameras without a usable angle
// Light brightness, one mapping for every format, through Blender's own
// units. A diffuse surface of albedo a lit head-on by a sun of S W/m^2 has
// the radiance a S / pi in Blender; the engine's directional light of
// intensity I lights it a I: I = S / pi. A point or spot lamp of P watts
// gives a P / (4 pi^2 d^2) at d metres; the engine's quadratic fall-off is
// I / (1 + d^2), equal from a few metres on: I = P / (4 pi^2).
// glTF keeps lamps in candela and suns in lux: Blender's standard lighting
// mode writes 683 P / (4 pi) and 683 S, its unitless mode P / (4 pi) and S.
// FBX keeps watts and W/m^2 (Assimp hands them over as the colour's
// strength).
constexpr double kLumensPerWatt = 683.0;
// The file does not say which mode wrote it. A glTF lamp of this many
// candela or more is read as the standard mode: the geometric middle of
// the two modes' readings of a 1000 W lamp, so every lamp between about
// 38 W (standard) and 26 kW (unitless) is read right. Suns likewise about
// a 3 W/m^2 sun: standard from 0.11 W/m^2, unitless below 78 W/m^2.
constexpr double kStandardModeCandela = 2066.0;
constexpr double kStandardModeLux = 78.0;
// Metres from a sun's node to where the engine sees it: past the far clip of
// Blender's cameras (100 m by default) and the player's own (1000 m), within
// the reach of a light without fall-off (5000 m), so that its shadows still
// reach the scene, nearly parallel.
constexpr float kSunDistance = 2000.0f;
// Gloss of the engine's specular: cosine power from roughness.
constexpr float kMaxCosinePower = 200.0f;
// Nesting deeper than this is refused (the walk is recursive).
constexpr int kMaxDepth = 1000;

// Assimp's messages while one model is read: warnings that mean the model
// is damaged are turned into a failure.
struct LogCapture {
    std::vector<std::string> lines;
};

void CaptureLog(const char* message, char* user)
{
    auto* capture = reinterpret_cast<LogCapture*>(user);
    if (capture && message && capture->lines.size() < 256) capture->lines.push_back(message);
}

std::string DamageIn(const LogCapture& log)
{
    for (const std::string& line : log.lines) {
        if (line.find("out-of-range") != std::string::npos || line.find("out of range") != std::string::npos) {
            std::string text = line;
            const size_t colon = text.find(": ");
            if (colon != std::string::npos && text.compare(0, 4, "Warn") == 0) text = text.substr(colon + 2);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            return text;
        }
    }
    return {};
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Assimp's error text for a read that failed; an allocation refused (an
// absurd count in the file, or the memory limit of the reader's process)
// comes back as the bare name of the exception.
std::string ReadError(const char* text)
{
    const std::string error = Trimmed(text ? text : "");
    if (error.find("bad_alloc") != std::string::npos) return "it asks for more memory than the reader may use (absurd counts?)";
    return error;
}

bool IsHelperName(const char* name) { return strstr(name, "$AssimpFbx$") != nullptr; }

bool NearlyIdentity(const aiMatrix4x4& m)
{
    const aiMatrix4x4 id;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (std::fabs(m[r][c] - id[r][c]) > 1e-5f) return false;
        }
    }
    return true;
}

bool Finite(const aiMatrix4x4& m)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(m[r][c])) return false;
        }
    }
    return true;
}

// A rotation that turns the engine's camera or light axes (looking down -z,
// up +y) onto forward and up given in the node's (converted) frame.
aiMatrix3x3 LensTurn(aiVector3D forward, aiVector3D up)
{
    if (forward.Length() < 1e-6f) forward = aiVector3D(0, 0, -1);
    forward.Normalize();
    if (up.Length() < 1e-6f || std::fabs(up.Normalize() * forward) > 0.999f) {
        up = std::fabs(forward.z) < 0.9f ? aiVector3D(0, 0, 1) : aiVector3D(0, 1, 0);
    }
    up = (up - forward * (up * forward)).Normalize();
    const aiVector3D right = forward ^ up;
    // Columns: images of +x (right), +y (up) and +z (-forward).
    return aiMatrix3x3(right.x, up.x, -forward.x, right.y, up.y, -forward.y, right.z, up.z, -forward.z);
}

// The engine's field of view (2 atan(18 / focal length)) is the vertical
// angle of the whole window: the projection takes it across the height and
// widens it by the window's aspect. Blender fits its sensor's angle across
// the longer side of the picture (sensor fit auto). The file gives the
// angles at Blender's render aspect; the angle along its longer side is the
// sensor's, laid across the longer side of the production's picture (its
// aspect with the letterbox bars, pictureAspect), and the vertical angle of
// the whole window (windowAspect) follows. 0 when the file has no usable
// angle.
double LensAngle(const aiCamera& c, bool gltf, double windowAspect, double pictureAspect)
{
    double aspect = c.mAspect > 0.0f && std::isfinite(c.mAspect) ? c.mAspect : 0.0;
    double horizontal = c.mHorizontalFOV;
    // Assimp hands glTF's vertical angle over multiplied by the aspect ratio.
    if (gltf && aspect > 0.0) horizontal = 2.0 * std::atan(aspect * std::tan(0.5 * (horizontal / aspect)));
    if (!(std::isfinite(horizontal) && horizontal > 1e-4 && horizontal < kPi)) return 0.0;
    if (aspect <= 0.0) aspect = pictureAspect;
    const double sensor = aspect >= 1.0 ? horizontal : 2.0 * std::atan(std::tan(0.5 * horizontal) / aspect);
    const double across = pictureAspect >= 1.0 ? sensor : 2.0 * std::atan(pictureAspect * std::tan(0.5 * sensor));
    return 2.0 * std::atan(std::tan(0.5 * across) / windowAspect);
}

void Decompose(const aiMatrix4x4& m, float out[9])
{
    aiVector3D s, t;
    aiQuaternion r;
    m.Decompose(s, r, t);
    const float zero[3] = {0, 0, 0};
    float euler[3];
    EulerFromRotation(r.Normalize().GetMatrix(), zero, euler);
    for (int k = 0; k < 3; ++k) {
        out[k] = t[k];
        out[3 + k] = euler[k];
        out[6 + k] = s[k];
    }
}

struct OutNode {
    std::string name;
    int parent = -1;
    std::vector<MotionLink> chain; // folded ancestors first, the node itself last (empty for added nodes)
    aiMatrix3x3 post;              // camera or light axes turned onto the engine's
    const aiNode* source = nullptr;
    bool joint = false;
    aiMatrix4x4 bind; // joints: bind pose in mesh space (object-file frame)
    bool hasBind = false;
    bool hasOffset = false; // added nodes: a fixed translation (object-file frame)
    aiVector3D offset;
};

class SceneConversion {
public:
    SceneConversion(const aiScene& scene, const AxisFrame& frame, const ImportOptions& options, TextureExport* textures,
                    const GltfSamplerModes& modes, ImportResult* result)
        : scene_(scene), frame_(frame), options_(options), textures_(textures), modes_(modes), result_(result)
    {
    }

    bool Run(Object* object);

private:
    bool Fail(const std::string& text)
    {
        if (result_->error.empty()) result_->error = text;
        return false;
    }
    bool PickClip();
    bool CollectNodes();
    bool Visit(const aiNode* node, int parent, std::vector<const aiNode*> pending, int depth);
    int AddOut(OutNode n);
    int FindNode(const char* name) const;
    bool Roles(const aiNode* node, bool* camera, bool* light) const;
    MotionLink LinkOf(const aiNode* node) const;
    int MaterialOf(unsigned index);
    bool BuildNodes();
    bool BuildMeshes();
    void BuildCameras();
    void BuildLights();
    bool AddCurves(TransformNode* node, const NodeChannels& channels, const float header[9]);
    std::unique_ptr<Material> ConvertMaterial(const aiMaterial& m);

    const aiScene& scene_;
    AxisFrame frame_;
    const ImportOptions& options_;
    TextureExport* textures_;
    const GltfSamplerModes& modes_;
    ImportResult* result_;
    ClipSelection clips_;
    double framesPerTick_ = 0.025;
    bool gltf_ = false;
    bool fbx_ = false;
    bool fromBlender_ = false; // the file names Blender as its writer

    std::vector<OutNode> out_;
    std::map<const aiNode*, int> outOf_;
    std::set<const aiNode*> seen_;
    std::set<std::string> boneNames_;
    std::map<unsigned, int> materialOf_;
    std::vector<std::string> openMeshes_; // geometries that are not closed and cast no shadow
    std::map<unsigned, int> cameraNode_; // camera index to the node that carries it
    std::map<unsigned, int> lightNode_;  // light index to the node that carries it

    std::vector<std::unique_ptr<TransformNode>> nodes_;
    std::vector<std::unique_ptr<AnimCurve>> curves_;
    std::vector<std::unique_ptr<Material>> materials_;
    std::vector<std::unique_ptr<TextureRecord>> textureRecords_;
    std::vector<std::unique_ptr<Geometrie>> geometries_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    std::vector<std::unique_ptr<Light>> lights_;
};

bool SceneConversion::PickClip()
{
    std::string error;
    if (!clips_.Select(scene_, options_.clip, &error)) return Fail(error);
    framesPerTick_ = clips_.FramesPerTick(options_.fps);
    for (const std::string& note : clips_.Notes()) result_->warnings.push_back(note);
    result_->summary.endFrame = static_cast<float>(clips_.LastTick() * framesPerTick_);
    return true;
}

int SceneConversion::FindNode(const char* name) const
{
    for (size_t i = 0; i < out_.size(); ++i) {
        if (out_[i].source && strcmp(out_[i].source->mName.C_Str(), name) == 0) return static_cast<int>(i);
    }
    return -1;
}

bool SceneConversion::Roles(const aiNode* node, bool* camera, bool* light) const
{
    *camera = *light = false;
    for (unsigned i = 0; i < scene_.mNumCameras; ++i) *camera = *camera || (scene_.mCameras[i] && scene_.mCameras[i]->mName == node->mName);
    for (unsigned i = 0; i < scene_.mNumLights; ++i) *light = *light || (scene_.mLights[i] && scene_.mLights[i]->mName == node->mName);
    return *camera || *light;
}

MotionLink SceneConversion::LinkOf(const aiNode* node) const
{
    MotionLink link;
    link.node = node;
    const ClipTrack found = clips_.Find(node->mName.C_Str());
    if (!found.track) return link;
    link.track = found.track;
    if (gltf_) {
        static const char* const kPaths[3] = {"translation", "rotation", "scale"};
        for (int k = 0; k < 3; ++k) link.shapes[k] = modes_.Find(found.clip->mName.C_Str(), node->mName.C_Str(), kPaths[k]);
    }
    return link;
}

int SceneConversion::AddOut(OutNode n)
{
    out_.push_back(std::move(n));
    return static_cast<int>(out_.size()) - 1;
}

bool SceneConversion::Visit(const aiNode* node, int parent, std::vector<const aiNode*> pending, int depth)
{
    if (!node) return true;
    if (depth > kMaxDepth) return Fail("its node hierarchy is deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!seen_.insert(node).second) return Fail("node \"" + std::string(node->mName.C_Str()) + "\" appears twice in the node graph (a cycle)");
    if (out_.size() >= static_cast<size_t>(ModelImporter::kMaxNodes)) return Fail("it has more than " + std::to_string(ModelImporter::kMaxNodes) + " nodes");
    if (!Finite(node->mTransformation)) return Fail("node \"" + std::string(node->mName.C_Str()) + "\" has a transform that is not a number");
    if (node->mNumChildren > 0 && !node->mChildren) return Fail("a node's child table is missing");
    if (node->mNumMeshes > 0 && !node->mMeshes) return Fail("a node's mesh table is missing");
    bool camera = false, light = false;
    Roles(node, &camera, &light);
    const bool bone = boneNames_.count(node->mName.C_Str()) > 0;
    const bool animated = LinkOf(node).track != nullptr;
    const bool isRoot = node == scene_.mRootNode;
    // Folded away: importer helpers, and a root the file itself does not
    // have (Assimp's own, or a glTF scene's several roots). A root that
    // carries nothing is folded too unless it is a glTF node.
    const bool plain = node->mNumMeshes == 0 && !camera && !light && !bone;
    const bool fold = plain && (IsHelperName(node->mName.C_Str()) ||
                                (isRoot && (!gltf_ || strcmp(node->mName.C_Str(), "ROOT") == 0) && (!animated || !gltf_)));
    pending.push_back(node);
    if (fold && node->mNumChildren > 0) {
        for (unsigned i = 0; i < node->mNumChildren; ++i) {
            if (!Visit(node->mChildren[i], parent, pending, depth + 1)) return false;
        }
        return true;
    }
    if (fold && isRoot) return true; // an empty root: nothing to keep
    OutNode n;
    n.name = node->mName.C_Str();
    n.parent = parent;
    for (const aiNode* p : pending) n.chain.push_back(LinkOf(p));
    n.source = node;
    n.joint = bone;
    const int index = AddOut(n);
    outOf_[node] = index;
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
        if (!Visit(node->mChildren[i], index, {}, depth + 1)) return false;
    }
    return true;
}

bool SceneConversion::CollectNodes()
{
    for (unsigned m = 0; m < scene_.mNumMeshes; ++m) {
        const aiMesh* mesh = scene_.mMeshes[m];
        if (!mesh) return Fail("a mesh is missing");
        if (mesh->mNumBones > 0 && !mesh->mBones) return Fail("a mesh's bone table is missing");
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            if (mesh->mBones[b]) boneNames_.insert(mesh->mBones[b]->mName.C_Str());
        }
    }
    if (!Visit(scene_.mRootNode, -1, {}, 0)) return false;
    // Bind poses: the inverse of each bone's offset, in mesh space.
    for (unsigned m = 0; m < scene_.mNumMeshes; ++m) {
        const aiMesh* mesh = scene_.mMeshes[m];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            if (!bone) continue;
            const int n = FindNode(bone->mName.C_Str());
            if (n < 0 || out_[static_cast<size_t>(n)].hasBind) continue;
            aiMatrix4x4 bind = bone->mOffsetMatrix;
            if (!Finite(bind) || std::fabs(bind.Determinant()) < 1e-12f) return Fail("bone \"" + std::string(bone->mName.C_Str()) + "\" has an unusable bind pose");
            bind.Inverse();
            out_[static_cast<size_t>(n)].bind = frame_.Local(bind);
            out_[static_cast<size_t>(n)].hasBind = true;
        }
    }
    // Cameras and lights: a node that carries nothing else turns its own
    // axes; one with children or meshes gets a child that does.
    // The node index that carries the turned axes.
    auto turnFor = [&](const aiNode* node, const aiMatrix3x3& turn, const char* suffix) -> int {
        auto found = outOf_.find(node);
        if (found == outOf_.end()) return -1;
        OutNode& n = out_[static_cast<size_t>(found->second)];
        if (node->mNumChildren == 0 && node->mNumMeshes == 0 && !n.joint) {
            n.post = turn;
            return found->second;
        }
        OutNode child;
        child.name = n.name + suffix;
        child.parent = found->second;
        child.post = turn;
        return AddOut(child);
    };
    for (unsigned i = 0; i < scene_.mNumCameras; ++i) {
        const aiCamera* c = scene_.mCameras[i];
        const aiNode* node = c ? scene_.mRootNode->FindNode(c->mName) : nullptr;
        if (node) cameraNode_[i] = turnFor(node, LensTurn(frame_.Direction(c->mLookAt), frame_.Direction(c->mUp)), "_camera");
    }
    for (unsigned i = 0; i < scene_.mNumLights; ++i) {
        const aiLight* l = scene_.mLights[i];
        const aiNode* node = l ? scene_.mRootNode->FindNode(l->mName) : nullptr;
        if (!node) continue;
        if (l->mType != aiLightSource_DIRECTIONAL) {
            lightNode_[i] = turnFor(node, LensTurn(frame_.Direction(l->mDirection), frame_.Direction(l->mUp)), "_light");
            continue;
        }
        // A directional light shines down its node's -z like the others, and
        // its node is where the engine sees the sun: its lens flare and flash
        // and the point its shadows are cast from. Blender's sun has no place
        // (its object's location means nothing, and in view it flooded the
        // picture with the flash); it stands kSunDistance back along its
        // light, past the far clip of the cameras, as the sun stands in the sky.
        const int turned = turnFor(node, LensTurn(frame_.Direction(l->mDirection), frame_.Direction(l->mUp)), "_light");
        if (turned < 0) continue;
        OutNode sun;
        sun.name = out_[static_cast<size_t>(turned)].name + "_sun";
        sun.parent = turned;
        sun.hasOffset = true;
        sun.offset = aiVector3D(0, 0, kSunDistance);
        lightNode_[i] = AddOut(sun);
    }
    return true;
}

bool SceneConversion::AddCurves(TransformNode* node, const NodeChannels& channels, const float header[9])
{
    // File channels: translate 0-2, rotate 3-5, scale 6-8.
    for (int c = 0; c < NodeChannels::kCount; ++c) {
        const CurveKeys& keys = channels.keys[c];
        CurveKeys still;
        const CurveKeys* use = &keys;
        if (keys.Empty() || keys.IsConstant(kSameValue)) {
            // No motion: a curve only where the value differs from the header
            // (a joint's rest pose against its bind pose).
            const float value = keys.Empty() ? channels.rest[c] : keys.Keys().front().value;
            if (std::fabs(value - header[c]) <= kSameValue * std::max(1.0f, std::fabs(value))) continue;
            still.Add(0.0f, value, KeyShape::Linear);
            use = &still;
        }
        if (curves_.size() >= static_cast<size_t>(Object::kMaxCurves))
            return Fail("its animation needs more than " + std::to_string(Object::kMaxCurves) + " curves");
        std::unique_ptr<AnimCurve> curve = use->Build(static_cast<uint32_t>(c));
        if (!curve) continue;
        const int slot = TransformNode::SlotOfChannel(static_cast<uint32_t>(c));
        node->curves[slot] = static_cast<int32_t>(curves_.size());
        if (curve->IsAnimated()) node->animated = 1;
        curves_.push_back(std::move(curve));
    }
    return true;
}

bool SceneConversion::BuildNodes()
{
    for (size_t i = 0; i < out_.size(); ++i) {
        OutNode& o = out_[i];
        auto node = std::make_unique<TransformNode>();
        snprintf(node->name, sizeof(node->name), "%s", o.name.c_str());
        node->parent = o.parent;
        NodeMotion motion(o.chain, frame_, framesPerTick_, o.post, o.parent < 0);
        NodeChannels channels;
        motion.Build(&channels);
        if (o.hasOffset) {
            for (int k = 0; k < 3; ++k) channels.rest[k] = o.offset[k];
        }
        float header[9];
        for (int k = 0; k < 9; ++k) header[k] = channels.rest[k];
        if (o.joint && o.hasBind) {
            // The header holds the bind pose relative to the nearest joint
            // above (the engine builds bind poses through joints only); the
            // pose the model rests or moves in comes from curves.
            aiMatrix4x4 local = o.bind;
            for (int p = o.parent; p >= 0; p = out_[static_cast<size_t>(p)].parent) {
                const OutNode& up = out_[static_cast<size_t>(p)];
                if (!up.joint || !up.hasBind) continue;
                aiMatrix4x4 inverse = up.bind;
                inverse.Inverse();
                local = inverse * o.bind;
                break;
            }
            Decompose(local, header);
            node->kind = static_cast<uint32_t>(NodeKind::Joint);
        } else if (o.joint) {
            o.joint = false; // a bone without a bind pose stays a transform
        }
        for (int k = 0; k < 3; ++k) {
            node->translate[k] = header[k];
            node->rotate[k] = header[3 + k];
            node->scale[k] = header[6 + k];
        }
        if (!AddCurves(node.get(), channels, header)) return false;
        if (node->animated) ++result_->summary.animatedNodes;
        nodes_.push_back(std::move(node));
    }
    return true;
}

std::unique_ptr<Material> SceneConversion::ConvertMaterial(const aiMaterial& m)
{
    auto out = std::make_unique<Material>();
    aiString name;
    if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) snprintf(out->name, sizeof(out->name), "%.255s", name.C_Str());
    aiColor4D base(0.8f, 0.8f, 0.8f, 1.0f);
    const bool pbr = m.Get(AI_MATKEY_BASE_COLOR, base) == AI_SUCCESS;
    if (!pbr) {
        aiColor3D diffuse(0.8f, 0.8f, 0.8f);
        m.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        base = aiColor4D(diffuse.r, diffuse.g, diffuse.b, 1.0f);
    }
    float opacity = 1.0f;
    if (m.Get(AI_MATKEY_OPACITY, opacity) != AI_SUCCESS) opacity = base.a;
    if (!std::isfinite(opacity)) opacity = 1.0f;
    out->colour[0] = base.r;
    out->colour[1] = base.g;
    out->colour[2] = base.b;
    out->diffuse = 1.0f;
    out->transparency = std::clamp(1.0f - opacity, 0.0f, 1.0f);
    out->transparencyMin = out->transparencyMax = out->transparency;
    // Ambient: the file's where it has one, else a quarter of the colour so
    // that sides away from the lights are not black; emission adds to it
    // (the format has no emissive colour of its own).
    aiColor3D ambient(0, 0, 0), emissive(0, 0, 0);
    if (m.Get(AI_MATKEY_COLOR_AMBIENT, ambient) != AI_SUCCESS || (ambient.r + ambient.g + ambient.b) <= 0.0f)
        ambient = aiColor3D(base.r * 0.25f, base.g * 0.25f, base.b * 0.25f);
    m.Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
    out->ambient[0] = std::min(1.0f, ambient.r + emissive.r);
    out->ambient[1] = std::min(1.0f, ambient.g + emissive.g);
    out->ambient[2] = std::min(1.0f, ambient.b + emissive.b);

    // Specular.
    aiColor3D specular(0, 0, 0);
    float power = 0.0f;
    if (pbr) {
        float roughness = 0.5f, metallic = 0.0f;
        m.Get(AI_MATKEY_ROUGHNESS_FACTOR, roughness);
        m.Get(AI_MATKEY_METALLIC_FACTOR, metallic);
        roughness = std::clamp(std::isfinite(roughness) ? roughness : 0.5f, 0.02f, 1.0f);
        metallic = std::clamp(std::isfinite(metallic) ? metallic : 0.0f, 0.0f, 1.0f);
        // Blinn-Phong exponent of the same highlight width (alpha = r^2),
        // as GL shininess, which is cosine power x 0.64.
        const float alpha = roughness * roughness;
        power = std::clamp((2.0f / (alpha * alpha) - 2.0f) / 0.64f, 1.0f, kMaxCosinePower);
        // Dielectrics reflect white at 4%, raised so the highlight shows on
        // the fixed-function path; metals reflect their colour. Rough
        // surfaces spread it thinner.
        const float level = (1.0f - roughness) * (1.0f - roughness);
        specular = aiColor3D((0.25f + (base.r - 0.25f) * metallic) * level, (0.25f + (base.g - 0.25f) * metallic) * level,
                             (0.25f + (base.b - 0.25f) * metallic) * level);
        // Metals are mostly specular: their diffuse falls with metalness.
        out->diffuse = 1.0f - 0.8f * metallic;
    } else {
        m.Get(AI_MATKEY_COLOR_SPECULAR, specular);
        float shininess = 0.0f, strength = 1.0f;
        m.Get(AI_MATKEY_SHININESS, shininess);
        if (m.Get(AI_MATKEY_SHININESS_STRENGTH, strength) == AI_SUCCESS && std::isfinite(strength)) specular = specular * strength;
        power = std::clamp(std::isfinite(shininess) ? shininess / 0.64f : 0.0f, 0.0f, kMaxCosinePower);
    }
    // Always with specular: a material without it is lit with a white
    // specular of power 0 by the fixed-function path, which washes it out.
    out->type = 1;
    out->specular[0] = std::clamp(specular.r, 0.0f, 1.0f);
    out->specular[1] = std::clamp(specular.g, 0.0f, 1.0f);
    out->specular[2] = std::clamp(specular.b, 0.0f, 1.0f);
    out->cosinePower = std::max(power, 1.0f);

    // Textures.
    auto textureIndex = [&](const std::string& fileName) -> int32_t {
        if (fileName.empty()) return -1;
        for (size_t i = 0; i < textureRecords_.size(); ++i) {
            if (fileName == textureRecords_[i]->names[0]) return static_cast<int32_t>(i);
        }
        auto t = std::make_unique<TextureRecord>();
        t->nameCount = 1;
        snprintf(t->names[0], sizeof(t->names[0]), "%s", fileName.c_str());
        textureRecords_.push_back(std::move(t));
        return static_cast<int32_t>(textureRecords_.size()) - 1;
    };
    auto path = [&](aiTextureType type, unsigned* uvSet) -> std::string {
        aiString p;
        unsigned uv = 0;
        if (m.GetTextureCount(type) == 0 || m.GetTexture(type, 0, &p, nullptr, &uv) != AI_SUCCESS) return {};
        if (uvSet) *uvSet = uv;
        return p.C_Str();
    };
    unsigned uv = 0;
    std::string colourMap = path(aiTextureType_BASE_COLOR, &uv);
    if (colourMap.empty()) colourMap = path(aiTextureType_DIFFUSE, &uv);
    const int32_t colourTexture = textureIndex(colourMap.empty() ? std::string() : textures_->Export(colourMap));
    if (uv == 1 && colourTexture >= 0) {
        out->textures[1] = colourTexture; // drawn with the second UV set
    } else {
        out->textures[0] = colourTexture;
    }
    // A second layer on the second UV set (light or occlusion maps).
    if (out->textures[1] == -1) {
        for (aiTextureType type : {aiTextureType_LIGHTMAP, aiTextureType_AMBIENT_OCCLUSION}) {
            unsigned set = 0;
            const std::string layer = path(type, &set);
            if (!layer.empty() && set == 1) {
                out->textures[1] = textureIndex(textures_->Export(layer));
                break;
            }
        }
    }
    // Specular level, third slot (materials with specular only).
    const std::string level = path(aiTextureType_SPECULAR, nullptr);
    if (!level.empty()) {
        out->textures[2] = textureIndex(textures_->Export(level));
        if (out->textures[2] >= 0) out->cosinePower = std::max(out->cosinePower, 20.0f);
    }
    // Normal map with gloss in alpha, fourth slot.
    std::string normal = path(aiTextureType_NORMALS, nullptr);
    if (normal.empty()) normal = path(aiTextureType_NORMAL_CAMERA, nullptr);
    if (!normal.empty()) {
        std::string gloss = path(aiTextureType_SHININESS, nullptr);
        bool roughness = false;
        int channel = 0;
        if (gloss.empty()) {
            // glTF keeps roughness in the green channel of its
            // metallic-roughness map; FBX and others in a map of its own.
            gloss = path(aiTextureType_DIFFUSE_ROUGHNESS, nullptr);
            if (gloss.empty()) gloss = path(aiTextureType_UNKNOWN, nullptr);
            roughness = !gloss.empty();
            channel = gltf_ ? 1 : 0;
        }
        out->textures[3] = textureIndex(gloss.empty() ? textures_->ExportNormalGloss(normal, "", 0, false)
                                                      : textures_->ExportNormalGloss(normal, gloss, channel, roughness));
    }
    if (out->textures[0] == -1 && out->textures[1] != -1) std::swap(out->textures[0], out->textures[1]);
    // Blending: glTF's BLEND mode or a translucent colour; otherwise the
    // engine decides from the picture's alpha when it loads.
    aiString alphaMode;
    const bool blend = (m.Get("$mat.gltf.alphaMode", 0, 0, alphaMode) == AI_SUCCESS && strcmp(alphaMode.C_Str(), "BLEND") == 0);
    out->blendMode = blend || out->transparency > 0.0f ? 3 : 1;
    return out;
}

int SceneConversion::MaterialOf(unsigned index)
{
    auto found = materialOf_.find(index);
    if (found != materialOf_.end()) return found->second;
    const aiMaterial* m = index < scene_.mNumMaterials && scene_.mMaterials ? scene_.mMaterials[index] : nullptr;
    std::unique_ptr<Material> material = m ? ConvertMaterial(*m) : std::make_unique<Material>();
    if (!m) snprintf(material->name, sizeof(material->name), "%s", "default");
    materials_.push_back(std::move(material));
    const int out = static_cast<int>(materials_.size()) - 1;
    materialOf_[index] = out;
    return out;
}

bool SceneConversion::BuildMeshes()
{
    MeshConversion conversion(frame_);
    int skinnedRoot = -1;
    for (size_t i = 0; i < out_.size(); ++i) {
        const aiNode* source = out_[i].source;
        if (!source) continue;
        for (unsigned k = 0; k < source->mNumMeshes; ++k) {
            const unsigned index = source->mMeshes[k];
            if (index >= scene_.mNumMeshes) return Fail("node \"" + out_[i].name + "\" names mesh " + std::to_string(index) + ", which does not exist");
            const aiMesh* mesh = scene_.mMeshes[index];
            if (mesh->mNumVertices > ModelImporter::kMaxVertices)
                return Fail("mesh \"" + std::string(mesh->mName.C_Str()) + "\" has more than " + std::to_string(ModelImporter::kMaxVertices) + " vertices");
            if (!mesh->mVertices || (mesh->mNumFaces > 0 && !mesh->mFaces)) return Fail("mesh \"" + std::string(mesh->mName.C_Str()) + "\" has no vertex or face table");
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                for (unsigned c = 0; c < face.mNumIndices; ++c) {
                    if (!face.mIndices || face.mIndices[c] >= mesh->mNumVertices)
                        return Fail("mesh \"" + std::string(mesh->mName.C_Str()) + "\" has a vertex index out of range");
                }
            }
            MeshSource s;
            s.mesh = mesh;
            s.name = mesh->mName.length > 0 ? mesh->mName.C_Str() : out_[i].name;
            if (source->mNumMeshes > 1 && mesh->mName.length == 0) s.name += "_" + std::to_string(k + 1);
            s.node = static_cast<int>(i);
            s.material = MaterialOf(mesh->mMaterialIndex);
            s.castShadows = options_.shadows;
            if (mesh->mNumBones > 0) {
                for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                    const int n = mesh->mBones[b] ? FindNode(mesh->mBones[b]->mName.C_Str()) : -1;
                    s.boneNodes.push_back(n >= 0 && out_[static_cast<size_t>(n)].joint ? n : -1);
                }
                // Skinned vertices come out of the skin in world space: the
                // geometry must hang on a node that stays at the identity.
                bool still = true;
                aiMatrix4x4 world;
                for (int p = static_cast<int>(i); p >= 0; p = out_[static_cast<size_t>(p)].parent) {
                    for (const MotionLink& l : out_[static_cast<size_t>(p)].chain) still = still && !l.track;
                    NodeMotion m(out_[static_cast<size_t>(p)].chain, frame_, framesPerTick_, out_[static_cast<size_t>(p)].post,
                                 out_[static_cast<size_t>(p)].parent < 0);
                    world = m.LocalAt(0.0) * world;
                }
                if (!still || !NearlyIdentity(world)) {
                    if (skinnedRoot < 0) {
                        OutNode root;
                        root.name = "skinned";
                        skinnedRoot = AddOut(root);
                        auto node = std::make_unique<TransformNode>();
                        snprintf(node->name, sizeof(node->name), "%s", "skinned");
                        nodes_.push_back(std::move(node));
                    }
                    s.node = skinnedRoot;
                }
            }
            const size_t before = geometries_.size();
            result_->summary.triangles += conversion.Convert(s, &geometries_);
            for (size_t g = before; g < geometries_.size(); ++g) {
                result_->summary.skins += geometries_[g]->skin ? 1 : 0;
                result_->summary.shadowCasters += geometries_[g]->castShadows ? 1 : 0;
                if (options_.shadows && !geometries_[g]->castShadows) openMeshes_.push_back(geometries_[g]->name);
            }
        }
    }
    return true;
}

void SceneConversion::BuildCameras()
{
    for (unsigned i = 0; i < scene_.mNumCameras; ++i) {
        const aiCamera* c = scene_.mCameras[i];
        const int owner = c ? FindNode(c->mName.C_Str()) : -1;
        if (owner < 0) {
            if (c) result_->warnings.push_back("camera \"" + std::string(c->mName.C_Str()) + "\" is on no node and is left out");
            continue;
        }
        // The camera sits on the node that turns its axes (the node itself or its added child).
        auto carried = cameraNode_.find(i);
        const int node = carried != cameraNode_.end() && carried->second >= 0 ? carried->second : owner;
        auto camera = std::make_unique<Camera>(0.1f, 1000.0f, false);
        snprintf(camera->name, sizeof(camera->name), "%.255s", c->mName.C_Str());
        camera->node = node;
        float focal = kDefaultFocal;
        double window = options_.windowAspect, picture = options_.pictureAspect;
        if (options_.cameraAspect && c->mAspect > 0.1f && c->mAspect < 10.0f) window = picture = c->mAspect;
        const double vertical = LensAngle(*c, gltf_, window, picture);
        if (vertical > 0.0) {
            focal = static_cast<float>(18.0 / std::tan(0.5 * vertical));
        } else {
            result_->warnings.push_back("camera \"" + std::string(c->mName.C_Str()) + "\" has no usable field of view (orthographic?); it gets a 50 mm lens");
        }
        camera->channels[Camera::kFocalLength] = focal;
        if (cameras_.empty() && c->mAspect > 0.0f && std::isfinite(c->mAspect)) result_->summary.cameraAspect = c->mAspect;
        const float nearClip = c->mClipPlaneNear * frame_.clipScale, farClip = c->mClipPlaneFar * frame_.clipScale;
        camera->channels[Camera::kNear] = std::isfinite(nearClip) && nearClip > 0.0f ? nearClip : 0.1f;
        camera->channels[Camera::kFar] = std::isfinite(farClip) && farClip > camera->channels[Camera::kNear] ? farClip : 1000.0f;
        // Blender's default world grey behind the model.
        camera->hasBackground = 1;
        camera->background = 0x404040;
        cameras_.push_back(std::move(camera));
    }
}

void SceneConversion::BuildLights()
{
    for (unsigned i = 0; i < scene_.mNumLights; ++i) {
        const aiLight* l = scene_.mLights[i];
        const int owner = l ? FindNode(l->mName.C_Str()) : -1;
        if (owner < 0) {
            if (l) result_->warnings.push_back("light \"" + std::string(l->mName.C_Str()) + "\" is on no node and is left out");
            continue;
        }
        auto carried = lightNode_.find(i);
        const int node = carried != lightNode_.end() && carried->second >= 0 ? carried->second : owner;
        auto light = std::make_unique<Light>();
        snprintf(light->name, sizeof(light->name), "%.255s", l->mName.C_Str());
        light->node = node;
        const aiColor3D c = l->mColorDiffuse;
        float strength = std::max({c.r, c.g, c.b});
        if (!std::isfinite(strength) || strength < 0.0f) strength = 0.0f;
        const float colour[3] = {strength > 0 ? c.r / strength : 1.0f, strength > 0 ? c.g / strength : 1.0f, strength > 0 ? c.b / strength : 1.0f};
        switch (l->mType) {
        case aiLightSource_DIRECTIONAL: light->type = Light::kDirectional; break;
        case aiLightSource_AMBIENT: light->type = Light::kAmbient; break;
        case aiLightSource_SPOT: light->type = Light::kSpot; break;
        case aiLightSource_AREA:
            light->type = Light::kPoint;
            result_->warnings.push_back("light \"" + std::string(l->mName.C_Str()) + "\" is an area light, which the engine has not: it shines as a point light");
            break;
        default: light->type = Light::kPoint; break;
        }
        if (light->type == Light::kAmbient) {
            for (int k = 0; k < 3; ++k) light->ambientColour[k] = colour[k];
            light->ambientShade = 0.0f;
        } else {
            for (int k = 0; k < 3; ++k) light->colour[k] = colour[k];
        }
        light->intensity = strength;
        light->directional = light->type == Light::kDirectional ? 1 : 0;
        // Blender's lamps cast shadows unless told not to, which neither
        // format carries; --shadows off leaves the whole model without.
        light->castShadows = options_.shadows && light->type != Light::kAmbient ? 1 : 0;
        if (light->type == Light::kPoint || light->type == Light::kSpot) {
            // Fall-off as the file gives it; glTF's is physical (quadratic,
            // intensity in candela).
            light->decay = l->mAttenuationQuadratic > 0.0f ? 2 : l->mAttenuationLinear > 0.0f ? 1 : 0;
            if (gltf_) {
                light->decay = 2;
                const double watts = strength * 4.0 * kPi / (strength >= kStandardModeCandela ? kLumensPerWatt : 1.0);
                light->intensity = static_cast<float>(watts / (4.0 * kPi * kPi));
            } else if (fbx_) {
                light->intensity = static_cast<float>(strength / (4.0 * kPi * kPi));
            }
        } else if (light->type == Light::kDirectional && gltf_) {
            const double perSquareMetre = strength / (strength >= kStandardModeLux ? kLumensPerWatt : 1.0);
            light->intensity = static_cast<float>(perSquareMetre / kPi);
        } else if (light->type == Light::kDirectional && fbx_) {
            light->intensity = static_cast<float>(strength / kPi);
        }
        if (light->type == Light::kSpot) {
            float outer = std::isfinite(l->mAngleOuterCone) ? l->mAngleOuterCone : 0.785f;
            float inner = std::isfinite(l->mAngleInnerCone) ? l->mAngleInnerCone : outer;
            outer = std::clamp(outer, 0.001f, static_cast<float>(kPi / 2));
            inner = std::clamp(inner, 0.0f, outer);
            // The engine keeps half the cone angle; the file holds the whole.
            light->coneAngle = static_cast<float>(outer * 180.0 / kPi);
            light->coneFalloff = static_cast<float>((outer - inner) * 180.0 / kPi);
        }
        lights_.push_back(std::move(light));
    }
}

bool SceneConversion::Run(Object* object)
{
    if (!scene_.mRootNode) return Fail("it has no node hierarchy");
    const aiMetadata* meta = scene_.mMetaData;
    if (meta) {
        aiString format;
        if (meta->Get("SourceAsset_Format", format)) {
            gltf_ = strstr(format.C_Str(), "glTF") != nullptr;
            fbx_ = strstr(format.C_Str(), "FBX") != nullptr;
        }
        aiString generator;
        if (meta->Get("SourceAsset_Generator", generator)) fromBlender_ = strstr(generator.C_Str(), "Blender") != nullptr;
    }
    if (scene_.mNumMeshes > static_cast<unsigned>(ModelImporter::kMaxMeshes)) return Fail("it has more than " + std::to_string(ModelImporter::kMaxMeshes) + " meshes");
    if ((scene_.mNumMeshes && !scene_.mMeshes) || (scene_.mNumCameras && !scene_.mCameras) || (scene_.mNumLights && !scene_.mLights) ||
        (scene_.mNumAnimations && !scene_.mAnimations))
        return Fail("one of its tables is missing");
    if (!PickClip() || !CollectNodes() || !BuildNodes() || !BuildMeshes()) return false;
    BuildCameras();
    BuildLights();
    for (const std::string& w : textures_->Warnings()) result_->warnings.push_back(w);

    ImportSummary& s = result_->summary;
    s.nodes = static_cast<int>(nodes_.size());
    s.geometries = static_cast<int>(geometries_.size());
    s.materials = static_cast<int>(materials_.size());
    s.textures = static_cast<int>(textureRecords_.size());
    s.cameras = static_cast<int>(cameras_.size());
    s.lights = static_cast<int>(lights_.size());
    s.curves = static_cast<int>(curves_.size());
    if (geometries_.empty()) result_->warnings.push_back("the model has no triangles");
    if (!openMeshes_.empty()) {
        std::string line = "meshes that are not closed cast no shadows (the engine's shadow volumes need a closed surface):";
        for (size_t k = 0; k < openMeshes_.size() && k < 8; ++k) line += (k ? ", " : " ") + openMeshes_[k];
        if (openMeshes_.size() > 8) line += " and " + std::to_string(openMeshes_.size() - 8) + " more";
        result_->warnings.push_back(line);
    }
    if (gltf_ && fromBlender_ && scene_.mNumCameras == 0 && scene_.mNumLights == 0)
        result_->warnings.push_back("the file has no camera and no light: Blender's glTF export leaves them out unless "
                                    "Include > Cameras and Punctual Lights are ticked");
    if (clips_.FileHasClips() && s.animatedNodes == 0)
        result_->warnings.push_back("the model's animation clips move none of its nodes: the object is written still");

    object->SetCapacity(Object::kTextures, static_cast<int>(textureRecords_.size()));
    object->SetCapacity(Object::kMaterials, static_cast<int>(materials_.size()));
    object->SetCapacity(Object::kNodes, static_cast<int>(nodes_.size()));
    object->SetCapacity(Object::kGeometries, static_cast<int>(geometries_.size()));
    object->SetCapacity(Object::kCameras, static_cast<int>(cameras_.size()));
    object->SetCapacity(Object::kLights, static_cast<int>(lights_.size()));
    object->SetCapacity(Object::kCurves, static_cast<int>(curves_.size()));
    for (auto& t : textureRecords_) object->AddTexture(std::move(t));
    for (auto& m : materials_) object->AddMaterial(std::move(m));
    for (auto& n : nodes_) object->AddNode(std::move(n));
    for (auto& g : geometries_) object->AddGeometrie(std::move(g));
    for (auto& c : cameras_) object->AddCamera(std::move(c));
    for (auto& l : lights_) object->AddLight(std::move(l));
    for (auto& c : curves_) object->AddCurve(std::move(c));
    return true;
}

unsigned ReadFlags()
{
    return aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals | aiProcess_SortByPType |
           aiProcess_ValidateDataStructure | aiProcess_FindInvalidData;
}

// Assimp's readers that hold up against damaged input (mutated and cut
// test models, and the fuzz target): glTF 2.0, 3DS and STL. Assimp picks a
// reader by content as well as by name, so in process every other reader is
// switched off, the glTF 1.0 reader (which takes the same file names) among
// them.
const char* const kSoundReaders[] = {"glTF2 Importer", "Discreet 3DS Importer", "Stereolithography (STL) Importer"};

void RestrictReaders(Assimp::Importer& importer)
{
    std::vector<Assimp::BaseImporter*> others;
    for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc* desc = importer.GetImporterInfo(i);
        bool sound = false;
        for (const char* name : kSoundReaders) sound = sound || (desc && desc->mName && strcmp(desc->mName, name) == 0);
        if (!sound) others.push_back(importer.GetImporter(i));
    }
    // A reader taken off the list is no longer the importer's to delete.
    for (Assimp::BaseImporter* other : others)
        if (importer.UnregisterLoader(other) == AI_SUCCESS) delete other;
}

void Configure(Assimp::Importer& importer, const ImportOptions& options)
{
    if (!options.everyReader) RestrictReaders(importer);
    // FBX pivots folded by Assimp where it can; the rest are folded here.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // COLLADA's up axis is read and applied here, with the other formats'.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, true);
    // Points and lines are dropped; only triangles are drawn.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
}

// Converts a read scene into object-file bytes.
bool Convert(const aiScene& scene, const char* path, const std::string& modelDir, const char* productionDir,
             const ImportOptions& options, const GltfSamplerModes& modes, ImportResult* result, std::vector<uint8_t>* bytes)
{
    AxisFrame frame = AxisFrame::FromScene(scene, path, options.scale);
    if (!std::isfinite(frame.unitScale) || frame.unitScale <= 0.0f) {
        result->error = "its unit or the --scale value is not usable";
        return false;
    }
    // Take out the unit Assimp put on the root itself (COLLADA): lengths
    // carry it instead.
    if (frame.rootScale != 1.0f && scene.mRootNode) {
        aiMatrix4x4 undo;
        aiMatrix4x4::Scaling(aiVector3D(1.0f / frame.rootScale), undo);
        const_cast<aiNode*>(scene.mRootNode)->mTransformation = scene.mRootNode->mTransformation * undo;
    }
    TextureExport textures(scene, modelDir, productionDir, result->name);
    Object object("", nullptr);
    SceneConversion conversion(scene, frame, options, &textures, modes, result);
    if (!conversion.Run(&object)) return false;
    ObjectWriter writer;
    writer.WriteObject(object);
    *bytes = writer.Bytes();
    return true;
}

// The window and picture aspects of the production's engine.ini
// (SetScreenMode's width, height and letterbox bars); the engine's defaults
// when it has none.
void ReadProductionScreen(const char* productionDir, ImportOptions* options)
{
    int width = 800, height = 600;
    bool border = true;
    std::ifstream in(std::filesystem::path(productionDir) / kEngineScriptFile, std::ios::binary);
    if (in) {
        std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FileReader reader("engine.ini", text.data(), static_cast<int32_t>(std::min<size_t>(text.size(), 1 << 20)));
        ScriptFile script;
        script.Declare(EngineScriptTable());
        script.CompileReader(&reader, kEngineScriptLines);
        while (const ScriptRecord* r = script.NextRecord()) {
            if (r->command != kSetScreenMode || r->paramCount < 7) continue;
            if (r->params[1].intValue > 0 && r->params[2].intValue > 0) {
                width = r->params[1].intValue;
                height = r->params[2].intValue;
            }
            border = r->params[6].boolValue != 0;
        }
    }
    options->windowAspect = static_cast<float>(width) / static_cast<float>(height);
    // The bars leave the picture 4:3 over 2.3 of the window's height.
    options->pictureAspect = border ? options->windowAspect * 2.3f / (4.0f / 3.0f) : options->windowAspect;
}

std::string Extension(const char* path)
{
    const char* dot = path ? strrchr(path, '.') : nullptr;
    std::string e = dot ? dot + 1 : "";
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

} // namespace

std::string ModelImporter::DefaultName(const char* modelPath)
{
    std::string base = modelPath ? modelPath : "";
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    std::string out;
    for (char c : base) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += std::isalnum(u) || c == '-' || c == '_' ? static_cast<char>(std::tolower(u)) : '_';
    }
    return out.empty() ? "model" : out.substr(0, 64);
}

ImportResult ModelImporter::ImportFile(const char* modelPath, const char* productionDir)
{
    ImportResult result;
    result.name = options_.name.empty() ? DefaultName(modelPath) : options_.name;
    if (!modelPath || !productionDir) {
        result.error = "no model or production folder given";
        return result;
    }
    if (!(options_.fps >= kMinFps && options_.fps <= kMaxFps) || !(options_.scale > 0.0f) || !std::isfinite(options_.scale)) {
        result.error = "--fps must lie between 0.01 and 1000 and --scale must be above 0";
        return result;
    }
    if (!options_.cameraAspect) ReadProductionScreen(productionDir, &options_);
    std::vector<uint8_t> fileBytes;
    {
        std::ifstream in(modelPath, std::ios::binary);
        if (!in) {
            result.error = "cannot open the file";
            return result;
        }
        fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    GltfSamplerModes modes;
    const std::string extension = Extension(modelPath);
    if (extension == "gltf" || extension == "glb") modes.Read(fileBytes.data(), fileBytes.size());

    LogCapture capture;
    aiLogStream stream;
    stream.callback = CaptureLog;
    stream.user = reinterpret_cast<char*>(&capture);
    aiAttachLogStream(&stream);
    Assimp::Importer importer;
    Configure(importer, options_);
    const aiScene* scene = importer.ReadFile(modelPath, ReadFlags());
    aiDetachLogStream(&stream);
    if (!scene) {
        result.error = ReadError(importer.GetErrorString());
        if (result.error.empty()) result.error = "Assimp cannot read it";
        return result;
    }
    const std::string damage = DamageIn(capture);
    if (!damage.empty()) {
        result.error = damage;
        return result;
    }
    if (options_.listClips) {
        result.clips = ClipSelection::List(*scene);
        result.ok = true;
        return result;
    }
    const std::string modelDir = std::filesystem::path(modelPath).parent_path().string();
    std::vector<uint8_t> bytes;
    if (!Convert(*scene, modelPath, modelDir.empty() ? "." : modelDir, productionDir, options_, modes, &result, &bytes)) return result;

    // The engine's own loader must take the file back before it is kept.
    {
        Object check("", nullptr);
        if (!check.LoadBytes(bytes.data(), bytes.size(), "")) {
            result.error = "the object file made from it does not load back (an importer fault)";
            return result;
        }
    }
    const std::filesystem::path dir = std::filesystem::path(productionDir) / "data" / "objects";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    const std::filesystem::path target = dir / (result.name + ".fob");
    const std::filesystem::path temporary = dir / (result.name + kTemporaryExtension);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::filesystem::remove(temporary, error);
            result.error = "cannot write " + temporary.string();
            return result;
        }
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        result.error = "cannot write " + target.string();
        return result;
    }
    result.objectFile = target.string();
    result.sceneLine = "AddObject(0, \"" + result.name + ".fob\", 0.0)";
    result.ok = true;
    return result;
}

ImportResult ModelImporter::ImportMemory(const uint8_t* data, size_t size, const char* formatHint, std::vector<uint8_t>* objectBytes)
{
    ImportResult result;
    result.name = options_.name.empty() ? "model" : options_.name;
    if (!data || size == 0) {
        result.error = "the model is empty";
        return result;
    }
    GltfSamplerModes modes;
    const std::string hint = formatHint ? formatHint : "";
    if (hint == "gltf" || hint == "glb") modes.Read(data, size);
    Assimp::Importer importer;
    Configure(importer, options_);
    const aiScene* scene = importer.ReadFileFromMemory(data, size, ReadFlags(), hint.c_str());
    if (!scene) {
        result.error = ReadError(importer.GetErrorString());
        return result;
    }
    std::vector<uint8_t> bytes;
    if (!Convert(*scene, nullptr, "", nullptr, options_, modes, &result, &bytes)) return result;
    if (objectBytes) *objectBytes = std::move(bytes);
    result.ok = true;
    return result;
}

} // namespace varneth
