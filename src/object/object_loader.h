#pragma once
// ObjectLoader: reads one object file held in memory into an Object, chunk
// by chunk, through a bounds-checked ByteCursor. Chunks carry no length, so
// each reader consumes exactly its own layout. Anything that would read or
// index outside what the file has provided so far (truncation, negative or
// oversized counts, indices outside the tables read so far, names without a
// NUL within 128 bytes, more than Object::kMaxCurves curves, a chunk given
// twice) ends loading with "txt_FOB_ChunkError"; records built before stay.

#include "resources/byte_cursor.h"

#include <cstddef>
#include <cstdint>

namespace varneth {

class Object;
struct Material;
struct TextureRecord;

class ObjectLoader {
public:
    static constexpr int kFileNameSize = 128; // names in the file, NUL included

    ObjectLoader(Object& object, const char* texturePath);
    // True on success (also for a file that ends the way it should after any
    // set of chunks); false after a logged error or an unknown chunk tag.
    bool Run(const uint8_t* bytes, size_t size);

private:
    struct CurveOwner {
        int32_t* slots;
        int (*slotOf)(uint32_t channel);
        uint32_t* animated;
        Material* material; // channel 41 also sets its transparency range
    };

    bool Fail();
    bool ReadName(char* out);
    // A count of items of at least minBytes each that the rest of the file
    // can hold; fails on negative counts.
    bool ReadCount(int32_t& out, size_t minBytes);
    // -1 or an index below limit.
    bool ReadIndex(int32_t& out, int32_t limit, bool allowNone);
    bool ReadCurveBlock(const CurveOwner* owner);
    // Hands the record's file(s) to the renderer's texture manager.
    void LoadPixels(TextureRecord& record);

    bool ReadTextures();
    bool ReadMaterials();
    bool ReadNodes();
    bool ReadGeometries();
    bool ReadLODGroups();
    bool ReadSkins();
    bool ReadConstraints();
    bool ReadCameras();
    bool ReadLights();
    bool ReadInstances();

    Object& object_;
    const char* texturePath_;
    ByteCursor cursor_;
    int32_t fileTextureCount_ = 0;
    uint32_t seenChunks_ = 0;
};

} // namespace varneth
