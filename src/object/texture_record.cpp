/*
 * Copies a record's evaluated placement into the placement block of its renderer texture; nothing
 * happens when there is no texture.
 */
#include "object/texture_record.h"

#include "render/texture.h"

namespace varneth {

TextureRecord::TextureRecord() = default;

TextureRecord::~TextureRecord() = default;

void TextureRecord::SyncPlacement()
{
    if (!texture || !texture->Placement()) return;
    TexturePlacement& gl = *texture->Placement();
    // The block's kind comes from texGenMode, not from the record's kind field.
    gl.kind = static_cast<uint32_t>(texGenMode);
    gl.animated = animated ? 1 : 0;
    gl.time = time;
    for (int s = 0; s < kSlotCount; ++s) gl.values[s] = placement[s];
    for (int r = 0; r < 4; ++r) {
        // The 4x3 matrix is flattened row by row: row 2, column 1 lands at index 7.
        for (int c = 0; c < 3; ++c) gl.textureMatrix[r * 3 + c] = textureMatrix.m[r][c];
    }
}

} // namespace varneth
