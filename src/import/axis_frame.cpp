#include "import/axis_frame.h"

#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace varneth {

namespace {

// Reads an integer or floating metadata entry as a double; false when absent.
bool MetaNumber(const aiScene& scene, const char* key, double* out)
{
    const aiMetadata* meta = scene.mMetaData;
    if (!meta) return false;
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
        if (strcmp(meta->mKeys[i].C_Str(), key) != 0) continue;
        const aiMetadataEntry& e = meta->mValues[i];
        if (!e.mData) return false;
        switch (e.mType) {
        case AI_INT32: *out = *static_cast<const int32_t*>(e.mData); return true;
        case AI_UINT64: *out = static_cast<double>(*static_cast<const uint64_t*>(e.mData)); return true;
        case AI_FLOAT: *out = *static_cast<const float*>(e.mData); return true;
        case AI_DOUBLE: *out = *static_cast<const double*>(e.mData); return true;
        default: return false;
        }
    }
    return false;
}

std::string MetaString(const aiScene& scene, const char* key)
{
    const aiMetadata* meta = scene.mMetaData;
    if (!meta) return {};
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
        if (strcmp(meta->mKeys[i].C_Str(), key) != 0) continue;
        const aiMetadataEntry& e = meta->mValues[i];
        if (e.mType == AI_AISTRING && e.mData) return static_cast<const aiString*>(e.mData)->C_Str();
    }
    return {};
}

// The up axis and unit a COLLADA file declares in its asset header (the
// first few kilobytes): 0 x, 1 y, 2 z; metres per unit.
void ReadColladaAsset(const char* path, int* upAxis, double* metres)
{
    *upAxis = 1;
    *metres = 1.0;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return;
    char head[16384];
    const size_t n = fread(head, 1, sizeof(head) - 1, f);
    fclose(f);
    head[n] = 0;
    const char* end = strstr(head, "</asset>");
    const std::string asset(head, end ? static_cast<size_t>(end - head) : n);
    if (asset.find("Z_UP") != std::string::npos) *upAxis = 2;
    if (asset.find("X_UP") != std::string::npos) *upAxis = 0;
    const size_t unit = asset.find("<unit");
    if (unit != std::string::npos) {
        const size_t meter = asset.find("meter=\"", unit);
        if (meter != std::string::npos) {
            const double value = atof(asset.c_str() + meter + 7);
            if (value > 0.0 && std::isfinite(value)) *metres = value;
        }
    }
}

} // namespace

aiMatrix3x3 AxisFrame::BasisFromAxes(int rightAxis, int rightSign, int upAxis, int upSign, int frontAxis, int frontSign)
{
    // Row r of the basis says which file component feeds object-file axis r:
    // x from the right axis, y from minus the front axis, z from the up axis.
    aiMatrix3x3 m(0, 0, 0, 0, 0, 0, 0, 0, 0);
    m[0][rightAxis] = static_cast<ai_real>(rightSign);
    m[1][frontAxis] = static_cast<ai_real>(-frontSign);
    m[2][upAxis] = static_cast<ai_real>(upSign);
    return m;
}

AxisFrame AxisFrame::FromScene(const aiScene& scene, const char* path, float userScale)
{
    AxisFrame frame;
    // y up, front +z, right +x: glTF, OBJ and most y-up formats.
    frame.basis = BasisFromAxes(0, 1, 1, 1, 2, 1);
    double metres = 1.0;
    const std::string format = MetaString(scene, "SourceAsset_Format");
    double up = 0, upSign = 0, front = 0, frontSign = 0, coord = 0, coordSign = 0;
    if (MetaNumber(scene, "UpAxis", &up) && MetaNumber(scene, "UpAxisSign", &upSign) &&
        MetaNumber(scene, "FrontAxis", &front) && MetaNumber(scene, "FrontAxisSign", &frontSign) &&
        MetaNumber(scene, "CoordAxis", &coord) && MetaNumber(scene, "CoordAxisSign", &coordSign)) {
        const int u = static_cast<int>(up), f = static_cast<int>(front), c = static_cast<int>(coord);
        // Three different axes, or the declaration is not usable.
        if (u >= 0 && u < 3 && f >= 0 && f < 3 && c >= 0 && c < 3 && u != f && u != c && f != c) {
            frame.basis = BasisFromAxes(c, coordSign < 0 ? -1 : 1, u, upSign < 0 ? -1 : 1, f, frontSign < 0 ? -1 : 1);
        }
    }
    double unitScale = 0;
    if (format.find("FBX") != std::string::npos && MetaNumber(scene, "UnitScaleFactor", &unitScale) && unitScale > 0 &&
        std::isfinite(unitScale)) {
        metres = unitScale / 100.0; // FBX units are centimetres times the factor
    }
    if (format.find("Collada") != std::string::npos) {
        int upAxis = 1;
        ReadColladaAsset(path, &upAxis, &metres);
        frame.rootScale = static_cast<float>(metres);
        if (upAxis == 2) frame.basis = BasisFromAxes(0, 1, 2, 1, 1, -1);
        if (upAxis == 0) frame.basis = BasisFromAxes(1, -1, 0, 1, 2, 1);
    }
    frame.unitScale = static_cast<float>(metres) * userScale;
    // The engine turns the file's positions half round z into its world
    // ((x, y, z) becomes (-x, -y, z), rotations alike): the file holds
    // Blender's frame turned half round, so that the engine's world, what
    // varneth-inspect prints and scene.ini places, is Blender's own.
    const aiMatrix3x3 halfTurn(-1, 0, 0, 0, -1, 0, 0, 0, 1);
    frame.basis = halfTurn * frame.basis;
    if (format.find("FBX") != std::string::npos && MetaString(scene, "SourceAsset_Generator").find("Blender") != std::string::npos) {
        // Roots: R' = s (B H^-1) (H R H^-1) = s B R H^-1, the file's turn and
        // unit s on the roots alone (B the full basis, H the half turn).
        aiMatrix3x3 undoHalf = halfTurn;
        undoHalf.Transpose();
        aiMatrix3x3 turn = frame.basis * undoHalf;
        const float s = static_cast<float>(metres);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) turn[r][c] *= s;
        frame.rootTurn = aiMatrix4x4(turn);
        frame.basis = halfTurn;
        frame.unitScale = userScale;
    }
    frame.clipScale = static_cast<float>(metres) * userScale;
    frame.mirrored = frame.basis.Determinant() < 0;
    return frame;
}

aiVector3D AxisFrame::Point(const aiVector3D& p) const
{
    return (basis * p) * unitScale;
}

aiVector3D AxisFrame::Direction(const aiVector3D& d) const
{
    return basis * d;
}

aiVector3D AxisFrame::Scale(const aiVector3D& s) const
{
    aiVector3D out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (basis[r][c] != 0) out[r] = s[c];
        }
    }
    return out;
}

aiQuaternion AxisFrame::Rotation(const aiQuaternion& q) const
{
    aiMatrix3x3 t = basis;
    t.Transpose();
    const aiMatrix3x3 m = basis * q.GetMatrix() * t;
    return aiQuaternion(m);
}

aiMatrix4x4 AxisFrame::Local(const aiMatrix4x4& m) const
{
    const aiMatrix4x4 c(basis);
    aiMatrix3x3 t = basis;
    t.Transpose();
    aiMatrix4x4 out = c * m * aiMatrix4x4(t);
    out.a4 *= unitScale;
    out.b4 *= unitScale;
    out.c4 *= unitScale;
    return out;
}

} // namespace varneth
