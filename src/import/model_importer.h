#pragma once
// ModelImporter: turns a model from a modelling package (glTF 2.0, FBX,
// COLLADA, OBJ+MTL, 3DS and whatever else Assimp reads; see
// ImportOptions::everyReader) into one object file and the textures it
// uses, for varneth-import. Nodes keep their hierarchy
// and names, meshes become geometries (triangulated, split at the format's
// limits), materials are mapped to the fixed-function ones (PBR included),
// node animation of the clips that drive the nodes (ClipSelection) becomes
// curves at fps frames per second,
// cameras and lights are placed so that they see and shine as they did in
// the modelling package, and skins keep two joints per vertex. The object is
// written under a temporary name and renamed, so a failure leaves no
// partial file. Failures come back as one sentence in the result; nothing
// is thrown, and no input makes it read out of bounds.
// Capacities: kMaxNodes nodes, kMaxMeshes meshes, kMaxVertices vertices in
// one mesh, Object::kMaxCurves curves; larger models are refused.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varneth {

struct ImportOptions {
    std::string name;   // object name; "" takes the model file's lower-case stem
    float fps = 25.0f;  // animation frames per second of the model's time
    float scale = 1.0f; // multiplies every length after the unit conversion
    std::string clip;   // animation clip to take alone; "" takes every clip that drives the model's nodes
    // The production's screen: width over height of the window, and of
    // the picture between the letterbox bars (the window's without them).
    // ImportFile reads them from the production's engine.ini.
    float windowAspect = 4.0f / 3.0f;
    float pictureAspect = 2.3f;
    // A production made around the model (--new): its window takes the
    // first camera's aspect, so the lens is the file's own.
    bool cameraAspect = false;
    bool listClips = false;
    bool shadows = true; // closed meshes cast shadows (--shadows off: none do) // only list the model's clips (ImportResult::clips); nothing is written
    // false: only Assimp's readers that hold up against damaged files (glTF
    // 2.0, 3DS and STL), safe to run in process. true: every reader
    // Assimp has, some of which crash on damaged files: for a child process
    // (ImportProcess), as varneth-import runs them.
    bool everyReader = false;
};

struct ImportSummary {
    int nodes = 0;
    int geometries = 0;
    int triangles = 0;
    int materials = 0;
    int textures = 0;
    int cameras = 0;
    int lights = 0;
    int curves = 0;
    int skins = 0;
    int animatedNodes = 0;
    int shadowCasters = 0; // geometries that cast shadows
    float endFrame = 0.0f; // the last key of the animation taken, in animation frames
    float cameraAspect = 0.0f; // width over height of the first camera's picture (0: no camera)
};

struct ImportResult {
    bool ok = false;
    std::string error;                 // one sentence when not ok
    std::vector<std::string> warnings; // missing textures and the like
    ImportSummary summary;
    std::string name;       // the object's name
    std::string objectFile; // path written
    std::string sceneLine;  // the AddObject line for scene.ini
    std::vector<std::string> clips; // listClips: one line per clip of the model
    // ImportProcess: the reader's child process ended without a result;
    // readerSignal is the signal that ended it (0 when none did).
    bool readerFailed = false;
    int readerSignal = 0;
};

class ModelImporter {
public:
    static constexpr int kMaxNodes = 20000;
    static constexpr int kMaxMeshes = 20000;
    static constexpr unsigned kMaxVertices = 4000000;
    static constexpr float kMinFps = 0.01f;
    static constexpr float kMaxFps = 1000.0f;
    // The object file is written as NAME + this, then renamed to NAME.fob.
    static constexpr const char* kTemporaryExtension = ".fob.part";

    explicit ModelImporter(const ImportOptions& options) : options_(options) {}

    // Reads modelPath and writes productionDir/data/objects/NAME.fob and
    // productionDir/data/textures/NAME/.
    ImportResult ImportFile(const char* modelPath, const char* productionDir);
    // Converts a model held in memory (formatHint: its file extension, such
    // as "glb"); writes nothing and hands back the object file's bytes.
    ImportResult ImportMemory(const uint8_t* data, size_t size, const char* formatHint, std::vector<uint8_t>* objectBytes);

    // The lower-case stem of a path ("Models/Robot Arm.glb" -> "robot_arm").
    static std::string DefaultName(const char* modelPath);

private:
    ImportOptions options_;
};

} // namespace varneth
