#pragma once
// AxisFrame: how a model file's coordinates turn into the object file's
// frame: right-handed, z up, metres, the frame Blender works in turned half
// round z, which the engine turns back when it places nodes in its world. The file
// declares its up axis and unit (glTF: y up, metres; FBX: its axis and
// unit-scale settings; COLLADA: up_axis and unit); the basis maps the file's
// right, up and front axes onto +x, +z and -y of Blender's frame (then the
// half turn), and every length is scaled to
// metres and by the author's --scale. Node transforms are conjugated by the
// basis (C L C^-1), so a model exported from Blender comes back with the
// translations, rotations and scales Blender showed, not merely with the
// same world positions.

#include <assimp/types.h> // vectors, matrices and quaternions with their operators

struct aiScene;

namespace varneth {

struct AxisFrame {
    aiMatrix3x3 basis;     // file axes to object-file axes: a signed permutation
    float unitScale = 1.0f; // metres per file unit times the author's scale
    float clipScale = 1.0f; // the same for lengths outside the nodes (camera clip distances)
    bool mirrored = false; // the basis flips handedness: triangle winding turns round
    // Uniform scale Assimp itself put on the root node (COLLADA's unit),
    // taken out again so that lengths, not node scales, carry the unit.
    float rootScale = 1.0f;
    // Put in front of the local transform of every root node. Blender's FBX
    // writer turns and scales only the root objects into the file's axes and
    // unit (its "Apply Scalings" choices differ only in where the unit
    // goes); what lies below them, meshes and children, keeps Blender's own
    // axes and metres. For such a file the basis is only the half turn and
    // this undoes the roots' turn and unit.
    aiMatrix4x4 rootTurn;

    // Reads the scene's metadata (and, for COLLADA, the file's asset header
    // at path, which Assimp is told not to apply itself).
    static AxisFrame FromScene(const aiScene& scene, const char* path, float userScale);
    // Basis from the file's right, up and front axes: 0 x, 1 y, 2 z, sign +-1.
    static aiMatrix3x3 BasisFromAxes(int rightAxis, int rightSign, int upAxis, int upSign, int frontAxis, int frontSign);

    aiVector3D Point(const aiVector3D& p) const;      // positions: turned and scaled
    aiVector3D Direction(const aiVector3D& d) const;  // directions and normals: turned only
    aiVector3D Scale(const aiVector3D& s) const;      // per-axis scale factors: permuted
    aiQuaternion Rotation(const aiQuaternion& q) const; // C R C^-1
    aiMatrix4x4 Local(const aiMatrix4x4& m) const;    // C M C^-1, translation scaled
};

} // namespace varneth
