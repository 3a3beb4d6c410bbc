#include "object/texture_record.h"

namespace varneth {

TextureRecord::TextureRecord() = default;

// The texture manager's Texture is released here once it is wired in.
TextureRecord::~TextureRecord() = default;

} // namespace varneth
