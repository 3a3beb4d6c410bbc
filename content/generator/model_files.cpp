/*
 * Builds a glTF 2.0 document as one JSON string for a gem on a stand, with all binary data
 * base64-embedded in a single buffer. Mesh collects flat-shaded triangles from bands revolved
 * about y. Buffer appends each array four-byte aligned with one bufferView and one accessor, so
 * each index it returns names both. GemModel fills the meshes and animation keys, then splices
 * those indices and Buffer::Members into the text, so the order of the Floats and Indices calls
 * fixes every index the JSON refers to.
 */
#include "model_files.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace varneth::content {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Scene length and bar length in seconds; the animation keys below are timed from them.
constexpr float kSceneSeconds = 16.0f;
constexpr float kBarSeconds = 2.0f;

class Buffer {
public:
    // Appends the floats as an accessor of values.size() / components elements. With bounds it
    // also adds the per-component min and max, which glTF requires for positions and animation
    // times. 5126 is glTF's FLOAT component type, and 5123 below is UNSIGNED_SHORT.
    int Floats(const std::vector<float>& values, const char* type, int components, bool bounds)
    {
        std::string extra;
        if (bounds) {
            std::string lo = "[", hi = "[";
            for (int c = 0; c < components; ++c) {
                float mn = 1e30f, mx = -1e30f;
                for (size_t i = static_cast<size_t>(c); i < values.size(); i += static_cast<size_t>(components)) {
                    mn = std::fmin(mn, values[i]);
                    mx = std::fmax(mx, values[i]);
                }
                lo += c ? "," : "";
                lo += Number(mn);
                hi += c ? "," : "";
                hi += Number(mx);
            }
            extra = ",\"min\":" + lo + "],\"max\":" + hi + "]";
        }
        return Add(values.data(), values.size() * 4, 5126, values.size() / static_cast<size_t>(components), type, extra);
    }
    int Indices(const std::vector<uint16_t>& values)
    {
        return Add(values.data(), values.size() * 2, 5123, values.size(), "SCALAR", "");
    }
    // Call this last: it emits the buffer as it stands, length first, then the views and accessors
    // gathered so far.
    std::string Members() const
    {
        return "\"buffers\":[{\"byteLength\":" + std::to_string(bytes_.size()) + ",\"uri\":\"data:application/octet-stream;base64," +
               Base64() + "\"}],\"bufferViews\":[" + views_ + "],\"accessors\":[" + accessors_ + "]";
    }
    static std::string Number(double v)
    {
        char text[32];
        // Up to six significant digits, so 0.35 prints as 0.35. An accessor with no values would
        // print the 1e30 sentinels as 1e+30.
        snprintf(text, sizeof(text), "%.6g", v);
        return text;
    }

private:
    // Pads the buffer to four bytes first so every view starts aligned: three indices (6 bytes)
    // followed by floats put the floats at offset 8.
    int Add(const void* data, size_t size, int componentType, size_t count, const char* type, const std::string& extra)
    {
        while (bytes_.size() % 4) bytes_.push_back(0);
        const size_t offset = bytes_.size();
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        // count_ numbers views and accessors alike, because each Add makes one of each and
        // accessor k uses view k.
        const std::string comma = count_ ? "," : "";
        views_ += comma + "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(size) + "}";
        accessors_ += comma + "{\"bufferView\":" + std::to_string(count_) + ",\"componentType\":" + std::to_string(componentType) +
                      ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}";
        return count_++;
    }
    std::string Base64() const
    {
        // Every three bytes become four digits. A final lone byte yields two digits and '==', and
        // a final pair yields three digits and '='.
        static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < bytes_.size(); i += 3) {
            const uint32_t n = static_cast<uint32_t>(bytes_[i]) << 16 | (i + 1 < bytes_.size() ? bytes_[i + 1] << 8 : 0) |
                               (i + 2 < bytes_.size() ? bytes_[i + 2] : 0);
            out += kDigits[(n >> 18) & 63];
            out += kDigits[(n >> 12) & 63];
            out += i + 1 < bytes_.size() ? kDigits[(n >> 6) & 63] : '=';
            out += i + 2 < bytes_.size() ? kDigits[n & 63] : '=';
        }
        return out;
    }
    std::vector<uint8_t> bytes_;
    std::string views_, accessors_;
    int count_ = 0;
};

// Flat-shaded triangles (each with its own corners and face normal), y up.
struct Mesh {
    std::vector<float> positions, normals;
    std::vector<uint16_t> indices;
    void Triangle(const float a[3], const float b[3], const float c[3])
    {
        // The face normal is the cross product of b - a and c - a, normalised. Each triangle gets
        // three fresh vertices so no normal is shared, and with 16-bit indices a mesh holds at
        // most 65536 vertices.
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& k : n) k /= l;
        for (const float* p : {a, b, c}) {
            indices.push_back(static_cast<uint16_t>(positions.size() / 3));
            positions.insert(positions.end(), p, p + 3);
            normals.insert(normals.end(), n, n + 3);
        }
    }
    // A ring of `sides` around the y axis between two heights and radii.
    void Band(int sides, float y0, float r0, float y1, float r1)
    {
        for (int s = 0; s < sides; ++s) {
            const double a0 = 2 * kPi * s / sides, a1 = 2 * kPi * (s + 1) / sides;
            const float p0[3] = {static_cast<float>(r0 * std::cos(a0)), y0, static_cast<float>(r0 * std::sin(a0))};
            const float p1[3] = {static_cast<float>(r0 * std::cos(a1)), y0, static_cast<float>(r0 * std::sin(a1))};
            const float q0[3] = {static_cast<float>(r1 * std::cos(a0)), y1, static_cast<float>(r1 * std::sin(a0))};
            const float q1[3] = {static_cast<float>(r1 * std::cos(a1)), y1, static_cast<float>(r1 * std::sin(a1))};
            // Each side is two triangles. The triangle whose edge would collapse at a zero radius
            // is dropped, so a band closing to a point becomes a fan.
            if (r0 > 0.0f) Triangle(p0, q1, p1);
            if (r1 > 0.0f) Triangle(p0, q0, q1);
        }
    }
    std::string Primitive(Buffer& b, int material) const
    {
        // Positions, normals and indices take three consecutive accessors, in that order.
        const int p = b.Floats(positions, "VEC3", 3, true);
        const int n = b.Floats(normals, "VEC3", 3, false);
        const int i = b.Indices(indices);
        return "{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"NORMAL\":" + std::to_string(n) + "},\"indices\":" +
               std::to_string(i) + ",\"material\":" + std::to_string(material) + "}";
    }
};

} // namespace

std::string GemModel()
{
    Buffer b;
    Mesh gem, stand;
    // With the gem built first, its accessors are 0 to 2 and the stand's are 3 to 5, so the
    // animation data below lands at 6 to 9.
    gem.Band(8, 0.0f, 0.0f, 0.35f, 0.3f);   // lower point to the girdle
    gem.Band(8, 0.35f, 0.3f, 0.5f, 0.18f);  // crown
    gem.Band(8, 0.5f, 0.18f, 0.5f, 0.0f);   // table
    stand.Band(12, 0.0f, 0.35f, 0.1f, 0.3f);
    stand.Band(12, 0.1f, 0.3f, 0.1f, 0.0f);
    const std::string gemPrimitive = gem.Primitive(b, 0);
    const std::string standPrimitive = stand.Primitive(b, 1);

    // Turn: a key every quarter turn (spherical paths between them are the
    // short way round), four turns over the scene.
    std::vector<float> turnTimes, turns;
    const int quarterTurns = 16;
    for (int k = 0; k <= quarterTurns; ++k) {
        turnTimes.push_back(kSceneSeconds * k / quarterTurns);
        // A rotation about y as the quaternion (0, sin h, 0, cos h), with h half the angle. k = 1
        // gives h = pi/4, a quarter turn, as (0, 0.7071, 0, 0.7071). Keys k = 0 to 16, one second
        // apart, give four turns.
        const double h = 0.5 * (kPi / 2) * k;
        turns.insert(turns.end(), {0.0f, static_cast<float>(std::sin(h)), 0.0f, static_cast<float>(std::cos(h))});
    }
    // Bob: up and down a step every bar.
    std::vector<float> bobTimes, bobs;
    // Nine keys at 0, 2 ... 16 s alternate between heights 0.25 and 0.35. STEP holds each height
    // until the next key, and 0.25 matches the gem node's rest translation.
    for (int k = 0; k <= static_cast<int>(kSceneSeconds / kBarSeconds); ++k) {
        bobTimes.push_back(k * kBarSeconds);
        bobs.insert(bobs.end(), {0.0f, k % 2 ? 0.35f : 0.25f, 0.0f});
    }
    const int turnIn = b.Floats(turnTimes, "SCALAR", 1, true);
    const int turnOut = b.Floats(turns, "VEC4", 4, false);
    const int bobIn = b.Floats(bobTimes, "SCALAR", 1, true);
    const int bobOut = b.Floats(bobs, "VEC3", 3, false);

    // Node 0 is the stand and node 1, the gem, is its child, so the gem follows the stand's
    // placement while both animation channels move node 1 alone.
    return "{\"asset\":{\"version\":\"2.0\",\"generator\":\"varneth-content\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
           // The production's scenes are built y up while an imported object
           // stands z up, as in Blender: the stand lies tipped onto its back
           // in the model's own frame so that it stands up in the scene,
           // beside the finale's circle. The importer keeps Blender's frame,
           // whose x and y are the production's turned half round its
           // vertical axis: the stand's place and its tip are given in that
           // frame (a half turn about the model's y, then the tip back).
           "\"nodes\":[{\"name\":\"stand\",\"mesh\":1,\"children\":[1],\"translation\":[-6,-6,0],\"rotation\":[0,0.70710678,0.70710678,0]},{\"name\":\"gem\",\"mesh\":0,\"translation\":[0,0.25,0]}],"
           "\"meshes\":[{\"name\":\"gem\",\"primitives\":[" + gemPrimitive + "]},{\"name\":\"stand\",\"primitives\":[" + standPrimitive + "]}],"
           "\"materials\":[{\"name\":\"amber\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[1.0,0.62,0.18,1],\"metallicFactor\":0.2,\"roughnessFactor\":0.3}},"
           "{\"name\":\"slate\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.16,0.14,0.3,1],\"metallicFactor\":0,\"roughnessFactor\":0.8}}],"
           "\"animations\":[{\"name\":\"spin\",\"samplers\":["
           "{\"input\":" + std::to_string(turnIn) + ",\"output\":" + std::to_string(turnOut) + ",\"interpolation\":\"LINEAR\"},"
           "{\"input\":" + std::to_string(bobIn) + ",\"output\":" + std::to_string(bobOut) + ",\"interpolation\":\"STEP\"}],"
           "\"channels\":[{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}},{\"sampler\":1,\"target\":{\"node\":1,\"path\":\"translation\"}}]}],"
           + b.Members() + "}";
}

} // namespace varneth::content
