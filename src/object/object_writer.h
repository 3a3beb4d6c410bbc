#pragma once
// ObjectWriter: turns the records of an Object back into an object file,
// chunk by chunk in the order TEXT, MATL, NODE, GEOM, LODG, SKIN, CSTR,
// CAMR, LIGT, INST, ENDF, so that the loader reads the same records again.
// Tests, the content tools and converters build their files with it; the
// low-level emitters are public so that a test can write a damaged file.
// What the format cannot carry is not written: curves bound to no record,
// textures the object added itself (the particle texture), and a LOD entry
// that names an earlier one of two geometries sharing a node.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varneth {

class AnimCurve;
class Object;

class ObjectWriter {
public:
    static constexpr int32_t kVersion = 1;
    static constexpr int kMaxNameLength = 127; // NUL within 128 bytes

    // Appends the whole file for object (header, every chunk, "ENDF").
    void WriteObject(const Object& object);
    // Writes the bytes to disk through FileWriter; false when that fails.
    bool Save(const char* fileName) const;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    void Clear() { bytes_.clear(); }

    // Emitters: little-endian items and NUL-terminated names (cut to
    // kMaxNameLength characters).
    void Header();
    void Chunk(const char tag[4]);
    void I32(int32_t value);
    void F32(float value);
    void Name(const char* name);
    void Raw(const void* data, size_t size);
    // A curve block over the given curve indices of object (-1 entries and
    // repeated indices are skipped; written in ascending index order).
    void CurveBlock(const Object& object, const int32_t* slots, int slotCount);
    void Curve(const AnimCurve& curve);

private:
    void WriteTextures(const Object& object);
    void WriteMaterials(const Object& object);
    void WriteNodes(const Object& object);
    void WriteGeometries(const Object& object);
    void WriteLODGroups(const Object& object);
    void WriteSkins(const Object& object);
    void WriteConstraints(const Object& object);
    void WriteCameras(const Object& object);
    void WriteLights(const Object& object);
    void WriteInstances(const Object& object);

    std::vector<uint8_t> bytes_;
};

} // namespace varneth
