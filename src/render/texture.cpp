/*
 * Turns decoded images into GL textures. Each Texture holds up to kMaxFrames frames, either
 * animation frames or cube faces, and each frame records a GL texture name, its size and its alpha
 * flags. LoadTexture and CreateTexture fill frames in order. AddFrame prepares the pixels, picks
 * an upload format from the owner's settings and passes them to UploadMipChain, which sends level
 * 0 through UploadLevel0 and then halved levels. A frame whose name, kind and strength are already
 * in the GpuResources cache is copied from there instead of uploaded. ownedFrames_ records which
 * GL textures this object made, HoldFrame retains each one, and ReleaseFrames gives them back.
 */
#include "render/texture.h"

#include "platform/gl_api.h"
#include "image/image_file.h"
#include "render/fbo_pbuffer.h"
#include "render/gpu_resources.h"
#include "render/render_state.h"
#include "resources/services.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace varneth {

namespace {

// GL targets of cube faces 1 to 6.
constexpr GLenum kFaceTargets[7] = {GL_TEXTURE_2D,
                                    GL_TEXTURE_CUBE_MAP_NEGATIVE_X,
                                    GL_TEXTURE_CUBE_MAP_POSITIVE_X,
                                    GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                                    GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                    GL_TEXTURE_CUBE_MAP_POSITIVE_Y,
                                    GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};

// A power of two has one bit set: 8 & 7 is 0, while 12 & 11 is 8; zero and negatives fail the
// first test.
bool IsPowerOfTwo(int v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// Reads four bytes as one value in the machine's byte order, which is the order ColourKeyRGBA's
// result is compared in.
uint32_t PixelAt(const uint8_t* pixels, size_t index)
{
    uint32_t v;
    memcpy(&v, pixels + index * 4, 4);
    return v;
}

void SetPixel(uint8_t* pixels, size_t index, uint32_t v)
{
    memcpy(pixels + index * 4, &v, 4);
}

// True when any pixel matches the key with the top byte of its 32-bit value masked off.
bool ContainsKey(const uint8_t* pixels, size_t count, uint32_t key)
{
    for (size_t i = 0; i < count; ++i)
        if ((PixelAt(pixels, i) & 0x00FFFFFFu) == key) return true;
    return false;
}

// Colour-keyed images: alpha 0 exactly on the key; images with neither key nor
// alpha: opaque.
void PrepareAlpha(uint8_t* pixels, size_t count, int colourKeyed, int hasAlpha, uint32_t key)
{
    if (colourKeyed) {
        for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = PixelAt(pixels, i) == key ? 0 : 255;
    } else if (!hasAlpha) {
        for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
    }
}

// A pixel is grey when no two channels differ by more than 10: (100, 105, 110) passes, (100, 120,
// 100) does not. An empty image counts as grey.
bool IsGrey(const uint8_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        int r = pixels[i * 4], g = pixels[i * 4 + 1], b = pixels[i * 4 + 2];
        if (std::abs(r - g) > 10 || std::abs(r - b) > 10 || std::abs(g - b) > 10) return false;
    }
    return true;
}

// Holds the GL internal format, the layout of the pixels handed to GL, and the internal format
// used when copying from the framebuffer.
struct FormatInfo {
    GLenum internal;
    GLenum source;
    GLenum copy;
};

// The compressed formats fall back to 16-bit uncompressed ones when the extension value is zero.
// RGBA8 copies from the framebuffer as RGB8.
FormatInfo Formats(UploadFormat format, const GLExtensions& ext)
{
    switch (format) {
    case UploadFormat::RGB5: return {GL_RGB5, GL_RGB, GL_RGB5};
    case UploadFormat::RGB8: return {GL_RGB8, GL_RGB, GL_RGB8};
    case UploadFormat::RGB5A1: return {GL_RGB5_A1, GL_RGBA, GL_RGB5_A1};
    case UploadFormat::RGBA4: return {GL_RGBA4, GL_RGBA, GL_RGBA4};
    case UploadFormat::RGBA8: return {GL_RGBA8, GL_RGBA, GL_RGB8};
    case UploadFormat::CompressedRGB: {
        GLenum f = ext.compressedRGB ? ext.compressedRGB : GL_RGB5;
        return {f, GL_RGB, f};
    }
    case UploadFormat::CompressedRGBA: {
        GLenum f = ext.compressedRGBA[0] ? ext.compressedRGBA[0] : GL_RGB5_A1;
        return {f, GL_RGBA, f};
    }
    case UploadFormat::CompressedRGBA2: {
        GLenum f = ext.compressedRGBA[1] ? ext.compressedRGBA[1] : GL_RGBA4;
        return {f, GL_RGBA, f};
    }
    }
    // Reached only for a value outside the enum's cases.
    return {GL_RGBA8, GL_RGBA, GL_RGB8};
}

} // namespace

// ---------------------------------------------------------------------------
// Image helpers

bool Texture::IsValidSize(int width, int height)
{
    // Both sides must be powers of two no larger than kMaxSize: 256x64 passes, 300x256 does not.
    return IsPowerOfTwo(width) && IsPowerOfTwo(height) && width <= kMaxSize && height <= kMaxSize;
}

uint32_t Texture::ColourKeyRGBA(int32_t colourKey)
{
    // For example, 0x123456 puts R 0x12, G 0x34 and B 0x56 into the value 0x563412.
    uint32_t key = static_cast<uint32_t>(colourKey);
    // 0xRRGGBB to bytes R, G, B, 0 in memory.
    return ((key >> 16) & 0xFF) | (key & 0xFF00) | ((key & 0xFF) << 16);
}

// Averages 2x2 blocks in place. A side of 1 stays 1 and reads its single row or column twice, so
// 4x1 becomes 2x1.
void Texture::HalveImage(uint8_t* pixels, int* width, int* height)
{
    int w = *width, h = *height;
    int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    for (int y = 0; y < nh; ++y) {
        int y0 = h > 1 ? y * 2 : 0, y1 = h > 1 ? y * 2 + 1 : 0;
        for (int x = 0; x < nw; ++x) {
            int x0 = w > 1 ? x * 2 : 0, x1 = w > 1 ? x * 2 + 1 : 0;
            // Each byte divided by 4 (rounded down) before the four are added.
            uint32_t sum = 0;
            const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
            // Masking after the shift stops bits moving between channels, and four quarters cannot
            // carry: four bytes of 255 sum to 4 * 63 = 252, so the average rounds down.
            for (int yy : ys)
                for (int xx : xs)
                    sum += (PixelAt(pixels, static_cast<size_t>(yy) * w + xx) >> 2) & 0x3F3F3F3Fu;
            // Written in place: the target index never passes the sources still to be read.
            SetPixel(pixels, static_cast<size_t>(y) * nw + x, sum);
        }
    }
    *width = nw;
    *height = nh;
}

// Overwrites red, green and blue with a normal taken from the brightness gradient; alpha is left
// alone.
void Texture::MakeNormalMap(uint8_t* pixels, int width, int height, float strength)
{
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<int> heights(count);
    // The height is the truncated average of red, green and blue.
    for (size_t i = 0; i < count; ++i) heights[i] = (pixels[i * 4] + pixels[i * 4 + 1] + pixels[i * 4 + 2]) / 3;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Neighbours wrap around the edges.
            int h = heights[static_cast<size_t>(y) * width + x];
            int hx = heights[static_cast<size_t>(y) * width + (x + 1) % width];
            int hy = heights[static_cast<size_t>((y + 1) % height) * width + x];
            // Forward differences: a drop of 255 towards the next pixel with strength 1 gives a
            // slope of 1.
            float dx = static_cast<float>(h - hx) / 255.0f * strength;
            float dy = static_cast<float>(h - hy) / 255.0f * strength;
            float length = std::sqrt(dx * dx + dy * dy + 1.0f);
            float n[3] = {dx / length, dy / length, 1.0f / length};
            uint8_t* p = pixels + (static_cast<size_t>(y) * width + x) * 4;
            // Components from -1 to 1 map to bytes 1 to 255, so a flat area becomes (128, 128,
            // 255).
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(128 - static_cast<int>(-127.0f * n[c]));
        }
    }
}

// ---------------------------------------------------------------------------
// Texture

Texture::Texture(int capacity, RenderState* owner, bool noMipmaps, bool matchScreenDepth)
    : owner_(owner), matchScreenDepth_(matchScreenDepth ? 1 : 0)
{
    const RenderSettings defaults;
    // Without an owner, the built-in default settings are used.
    const RenderSettings& settings = owner ? owner->Settings() : defaults;
    const int filter = settings.textureFilter;
    // noMipmaps forces mode 2, linear filtering without mipmaps; otherwise the setting is clamped
    // to modes 0 through 5, which index the filter tables.
    filterMode_ = noMipmaps ? 2 : (filter < 0 ? 0 : (filter > 5 ? 5 : filter));
    colourBits_ = settings.colourBits;
    textureBits_ = settings.textureBits;
    compression_ = settings.textureCompression;
    reduction_ = settings.textureReduction > 0 ? settings.textureReduction : 0;
    colourKey_ = settings.colourKey;
    // A zero or negative animation speed falls back to 25, so CurrentFrameIndex never divides by
    // zero.
    animationSpeed_ = settings.animationSpeed > 0.0f ? settings.animationSpeed : 25.0f;
    placement_ = std::make_unique<TexturePlacement>();
    placement_->textureLodBias = settings.textureLodBias;
    // ReserveFrames also clamps the capacity into 1..kMaxFrames.
    ReserveFrames(capacity);
}

Texture::~Texture()
{
    ReleaseFrames();
}

void Texture::ReleaseFrames()
{
    if (!owner_) return;
    GpuResources& resources = owner_->Resources();
    // Out of the cache first: a GL texture that others still use is handed
    // to one of them, never back to this one.
    resources.RemoveCachedTexture(this);
    inCache_ = 0;
    // The owner drops its references to these frames before their GL names are given back.
    owner_->ForgetFrames(frames_.get(), frameCount_);
    for (int i = 0; i < frameCount_; ++i) {
        // Cube faces after the first, and frames that never got a name, hold -1 and are skipped.
        if (frames_[i].glName < 0) continue;
        // The last argument tells the resources whether this object made the GL texture or only
        // shares it.
        resources.ReleaseGLTexture(static_cast<uint32_t>(frames_[i].glName), this, ownedFrames_[i] != 0);
        frames_[i].glName = -1;
    }
    // The arrays stay allocated; only the count is reset, so the slots can be filled again.
    frameCount_ = 0;
}

void Texture::HoldFrame(int index)
{
    // Every named frame is retained, shared or owned, so each release in ReleaseFrames has a
    // matching retain.
    if (!owner_ || frames_[index].glName < 0) return;
    owner_->Resources().RetainGLTexture(static_cast<uint32_t>(frames_[index].glName));
    // Users of a shared GL texture are in the cache too, so that one of them
    // can take it over when the texture that made it goes.
    if (!inCache_) inCache_ = owner_->Resources().AddCachedTexture(this) ? 1 : 0;
}

// Marks every frame that uses the given GL name as owned, so this object releases it as its maker.
// Returns whether any frame matched.
bool Texture::AdoptGLTexture(uint32_t name)
{
    bool adopted = false;
    for (int i = 0; i < frameCount_; ++i) {
        if (frames_[i].glName != static_cast<int32_t>(name)) continue;
        ownedFrames_[i] = 1;
        adopted = true;
    }
    return adopted;
}

bool Texture::ReserveFrames(int capacity)
{
    if (capacity < 1) capacity = 1;
    if (capacity > kMaxFrames) capacity = kMaxFrames;
    // Existing frames are released before their arrays are replaced; the new ownership flags start
    // at zero.
    ReleaseFrames();
    frames_ = std::make_unique<TextureFrame[]>(static_cast<size_t>(capacity));
    ownedFrames_ = std::make_unique<uint8_t[]>(static_cast<size_t>(capacity));
    frameCapacity_ = capacity;
    frameCount_ = 0;
    return true;
}

const TextureFrame* Texture::Frame(int index) const
{
    return (index >= 0 && index < frameCount_) ? &frames_[index] : nullptr;
}

UploadFormat Texture::ChooseUploadFormat(int colourKeyed, int hasAlpha) const
{
    // With matchScreenDepth_ set, the screen's colour depth applies and compression is never used.
    int depth = matchScreenDepth_ ? colourBits_ : textureBits_;
    bool compression = !matchScreenDepth_ && compression_;
    // Height maps always get 8-bit uncompressed formats.
    if (kind_ == kKindHeightMap) {
        depth = 32;
        compression = false;
    }
    // A colour key outranks alpha. At depth 16 without compression, keyed images get RGB5A1,
    // images with alpha RGBA4, others RGB5; any other depth gives RGBA8 or RGB8.
    if (colourKeyed) return compression ? UploadFormat::CompressedRGBA : (depth == 16 ? UploadFormat::RGB5A1 : UploadFormat::RGBA8);
    if (hasAlpha) return compression ? UploadFormat::CompressedRGBA2 : (depth == 16 ? UploadFormat::RGBA4 : UploadFormat::RGBA8);
    return compression ? UploadFormat::CompressedRGB : (depth == 16 ? UploadFormat::RGB5 : UploadFormat::RGB8);
}

int Texture::CurrentFrameIndex() const
{
    if (frameCount_ <= 1 || frameRate_ <= 0.0f) return 0;
    const float timeBase = animationSpeed_;
    // Placement time is in animation frames; the texture runs at its own rate.
    double frames = static_cast<double>(placement_->time) * frameRate_ / timeBase;
    if (!std::isfinite(frames)) return 0;
    long long index = static_cast<long long>(frames) % frameCount_;
    // A negative time wraps from the end: -3 with 8 frames gives 5.
    if (index < 0) index += frameCount_;
    return static_cast<int>(index);
}

void Texture::Bind(int unit)
{
    if (!owner_) return;
    int index = CurrentFrameIndex();
    // The index is 0 when there are no frames, which this test catches. The unit is then unbound
    // rather than left with an old texture.
    if (index >= frameCount_ || frames_[index].glName < 0) {
        owner_->SetTexture(unit, nullptr, nullptr);
        return;
    }
    owner_->SetTexture(unit, placement_.get(), &frames_[index]);
}

void Texture::SendLevel(int target, int level, const uint8_t* pixels, int width, int height, UploadFormat format)
{
    // owner_ must be set. RGB layouts are packed from 4 bytes per pixel down to 3, dropping the
    // fourth byte.
    FormatInfo info = Formats(format, owner_->Extensions());
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (info.source == GL_RGB) {
        std::vector<uint8_t> packed(count * 3);
        for (size_t i = 0; i < count; ++i) memcpy(&packed[i * 3], pixels + i * 4, 3);
        qgl.TexImage2D(static_cast<GLenum>(target), level, static_cast<GLint>(info.internal), width, height, 0, GL_RGB,
                       GL_UNSIGNED_BYTE, packed.data());
    } else {
        qgl.TexImage2D(static_cast<GLenum>(target), level, static_cast<GLint>(info.internal), width, height, 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, pixels);
    }
}

// Sends level 0 to one of three destinations. Same re-uploads into the existing name, New creates
// a name unless the cache already has the image, and CubeFace writes into the first frame's
// texture. The size limit is checked before any GL call.
bool Texture::UploadLevel0(TextureFrame* frame, const uint8_t* pixels, int width, int height, int face,
                           UploadTarget destination, UploadFormat format, bool* sharedHit)
{
    *sharedHit = false;
    const GLExtensions& ext = owner_->Extensions();
    bool cube = face >= 1 && face <= 6 && ext.cubeMap;
    GLenum target = cube ? kFaceTargets[face] : GL_TEXTURE_2D;
    GLenum bindTarget = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    int limit = cube ? owner_->Caps().maxCubeMapSize : owner_->Caps().maxTextureSize;
    if (width > limit || height > limit) return false;  // over the driver's limit: silently nothing

    if (destination == UploadTarget::Same) {
        // A reload: the GL texture keeps its name (a cube face's is the first frame's).
        const int32_t name = frame->glName >= 0 ? frame->glName : (frameCount_ > 0 ? frames_[0].glName : -1);
        if (name < 0) return false;
        qgl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        qgl.BindTexture(bindTarget, static_cast<GLuint>(name));
        // The binding went around the state layer, so its record of the unit's texture is dropped.
        owner_->ForgetUnitTexture();
    } else if (destination == UploadTarget::New) {
        int cachedIndex = 0;
        Texture* cached = owner_->Resources().FindCachedTexture(frame->name, kind_, strength_, &cachedIndex);
        // A cache hit copies the whole cached frame, size included, and uploads nothing.
        if (cached && cached != this) {
            *frame = cached->frames_[cachedIndex];
            *sharedHit = true;
            return true;
        }
        qgl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GLuint name = 0;
        qgl.GenTextures(1, &name);
        frame->glName = static_cast<int32_t>(name);
        qgl.BindTexture(bindTarget, name);
        owner_->ForgetUnitTexture();
    } else {
        // Further cube faces live in the first frame's texture.
        frame->glName = -1;
        // Faces after the first keep -1 as their name.
        qgl.BindTexture(bindTarget, frameCount_ > 0 ? static_cast<GLuint>(frames_[0].glName) : 0);
    }
    GLint wrap = repeat_ ? GL_REPEAT : GL_CLAMP;
    qgl.TexParameteri(bindTarget, GL_TEXTURE_WRAP_S, wrap);
    qgl.TexParameteri(bindTarget, GL_TEXTURE_WRAP_T, wrap);
    // Indexed by filterMode_: modes 1, 3, 4 and 5 use mipmaps, mode 2 is linear without them, and
    // mode 5 adds anisotropy when available.
    static constexpr GLint kMag[6] = {GL_NEAREST, GL_NEAREST, GL_LINEAR, GL_LINEAR, GL_LINEAR, GL_LINEAR};
    static constexpr GLint kMin[6] = {GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST,
                                      GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
    qgl.TexParameteri(bindTarget, GL_TEXTURE_MAG_FILTER, kMag[filterMode_]);
    qgl.TexParameteri(bindTarget, GL_TEXTURE_MIN_FILTER, kMin[filterMode_]);
    if (filterMode_ == 5 && ext.anisotropicFilter)
        qgl.TexParameterf(bindTarget, GL_TEXTURE_MAX_ANISOTROPY_EXT, owner_->Caps().maxAnisotropy);
    SendLevel(static_cast<int>(target), 0, pixels, width, height, format);
    return true;
}

// Halves the caller's pixels in place while uploading.
bool Texture::UploadMipChain(TextureFrame* frame, uint8_t* pixels, int width, int height, int face,
                             UploadTarget destination, UploadFormat format, int skip, bool* shared)
{
    *shared = false;
    bool mipmaps = filterMode_ == 1 || filterMode_ >= 3;
    // Without mipmaps, only level 0 is sent, and it can still be preceded by skipped halvings.
    int maxLevels = mipmaps ? kMaxMipLevels : 1;
    const GLExtensions& ext = owner_->Extensions();
    GLenum target = (face >= 1 && face <= 6 && ext.cubeMap) ? kFaceTargets[face] : GL_TEXTURE_2D;
    int uploaded = 0;
    for (int pass = 0; pass <= 13; ++pass) {
        // The first skip passes only halve the image, so reduction_ drops whole levels. For
        // 256x256 with skip 1, level 0 is 128x128, then 64, 32 and so on down to 1x1.
        if (uploaded == 0 && pass >= skip) {
            if (!UploadLevel0(frame, pixels, width, height, face, destination, format, shared)) return false;
            if (*shared) return true;
            frame->width = width;
            frame->height = height;
            uploaded = 1;
        }
        if (uploaded < maxLevels) {
            if (width == 1 && height == 1) break;
            HalveImage(pixels, &width, &height);
            if (uploaded >= 1) SendLevel(static_cast<int>(target), uploaded++, pixels, width, height, format);
        }
        // When skipping shrinks the image to 1x1 before level 0 is due, the loop ends with nothing
        // uploaded and false is returned.
        if (width == 1 && height == 1) break;
    }
    return uploaded > 0;
}

UploadFormat Texture::PreparePixels(TextureFrame* frame, ImagePixels* image)
{
    size_t count = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    uint32_t key = ColourKeyRGBA(colourKey_);
    // The key test and the format choice must run before PrepareAlpha rewrites the alpha bytes.
    frame->colourKeyed = ContainsKey(image->pixels.data(), count, key) ? 1 : 0;
    frame->hasAlpha = image->hasAlpha;
    UploadFormat format = ChooseUploadFormat(frame->colourKeyed, frame->hasAlpha);
    PrepareAlpha(image->pixels.data(), count, frame->colourKeyed, frame->hasAlpha, key);
    if (kind_ == kKindHeightMap) {
        // A height map ends up unkeyed even though the format was chosen as keyed; only grey
        // height maps become normal maps.
        frame->colourKeyed = 0;
        if (IsGrey(image->pixels.data(), count))
            MakeNormalMap(image->pixels.data(), image->width, image->height, strength_);
    }
    return format;
}

bool Texture::AddFrame(const char* name, ImagePixels* image, int face)
{
    if (frameCount_ >= frameCapacity_) return false;
    TextureFrame* frame = &frames_[frameCount_];
    *frame = TextureFrame{};
    snprintf(frame->name, sizeof frame->name, "%s", name);
    frame->face = face;
    if (!IsValidSize(image->width, image->height)) {
        LogText(LogLevel::Error, "txt_WrongTextureSize", name);
        return false;
    }
    const UploadFormat format = PreparePixels(frame, image);
    // A face on the first frame creates a new texture; faces on later frames go into that first
    // texture.
    const UploadTarget target = face != 0 && frameCount_ > 0 ? UploadTarget::CubeFace : UploadTarget::New;
    const int skip = reduction_;
    bool shared = false;
    // The upload result is not checked: the frame is counted even when nothing was sent.
    UploadMipChain(frame, image->pixels.data(), image->width, image->height, face, target, format, skip, &shared);
    // A frame is owned only when it got a GL name and that name was not shared from the cache.
    ownedFrames_[frameCount_] = (frame->glName >= 0 && !shared) ? 1 : 0;
    HoldFrame(frameCount_);
    frameCount_++;
    return true;
}

bool Texture::OwnsFrames() const
{
    for (int i = 0; i < frameCount_; ++i)
        if (ownedFrames_[i]) return true;
    return false;
}

bool Texture::ReloadFrame(int index, const char* fileName, int animationFrame)
{
    // index must be below frameCount_; the existing name is reused, so a reload never shares from
    // the cache.
    TextureFrame* frame = &frames_[index];
    ImagePixels image;
    const bool loaded = animationFrame >= 0 ? LoadAnimationFrame(fileName, &image, true, animationFrame)
                                            : LoadImage(fileName, &image, true);
    if (!loaded) return false;  // the reader said why; the old pixels stay
    if (!IsValidSize(image.width, image.height)) {
        LogText(LogLevel::Error, "txt_WrongTextureSize", fileName);
        return false;
    }
    const UploadFormat format = PreparePixels(frame, &image);
    const int skip = reduction_;
    bool shared = false;
    return UploadMipChain(frame, image.pixels.data(), image.width, image.height, frame->face, UploadTarget::Same,
                          format, skip, &shared);
}

bool Texture::ReloadFile(const char* fileName)
{
    if (!fileName || !owner_) return false;
    // A cube map's faces live in its first frame's GL texture: that one
    // counts as the owner of them all.
    auto owns = [this](int i) {
        // A later cube face with no name of its own counts as owned when frame 0 is owned.
        return ownedFrames_[i] || (i > 0 && frames_[i].face != 0 && frames_[i].glName < 0 && ownedFrames_[0]);
    };
    const bool animated = GetImageType(fileName) == kImageFAN;
    if (!animated) {
        bool reloaded = false;
        for (int i = 0; i < frameCount_; ++i) {
            // ReloadFrame is evaluated first, so every matching frame reloads even after an
            // earlier one has succeeded.
            if (owns(i) && strcmp(frames_[i].name, fileName) == 0) reloaded = ReloadFrame(i, fileName, -1) || reloaded;
        }
        return reloaded;
    }
    // An animated texture's frames are named after the file and their number.
    char frameName[TextureFrame::kNameSize];
    snprintf(frameName, sizeof frameName, "%s0", fileName);
    // Only an owned animation whose first frame is named after this file, for example "fire.fan0",
    // is reloaded.
    if (frameCount_ == 0 || !ownedFrames_[0] || strcmp(frames_[0].name, frameName) != 0) return false;
    int32_t count = 0, rate = 0;
    ReadAnimationInfo(fileName, &count, &rate);
    if (count != frameCount_) {
        LogText(LogLevel::Error, "txt_ReloadFrameCount", fileName, frameCount_, count);
        return false;
    }
    bool reloaded = false;
    for (int k = 0; k < frameCount_; ++k) {
        if (ownedFrames_[k]) reloaded = ReloadFrame(k, fileName, k) || reloaded;
    }
    // The frame rate follows the file even when some frames failed to reload.
    frameRate_ = static_cast<float>(rate);
    return reloaded;
}

bool Texture::LoadTexture(const char* name, int repeat, int face, int32_t kind, float strength)
{
    if (!name || !owner_) return false;
    // Kind, strength and repeat are set before any frame, because cache lookups and uploads read
    // them.
    kind_ = kind;
    strength_ = strength;
    repeat_ = repeat;
    // The file is read once: the animation's frames, or the one image after
    // the cache had no texture of that name, all decode from these bytes.
    ImageFileData file;
    bool animated = ImageTypeOfName(name) == kImageFAN;
    int frames = 1;
    if (animated) {
        int32_t count = 0, rate = 0;
        if (ReadImageFile(name, &file)) ReadAnimationInfo(file, &count, &rate);
        // A file that could not be read also leaves count at 0.
        if (count <= 0) return false;
        // An animation replaces all existing frames, and at most frameCapacity_ of its frames are
        // loaded after clamping.
        ReserveFrames(count);
        frames = frameCapacity_;
        frameRate_ = static_cast<float>(rate);
    }
    for (int k = 0; k < frames; ++k) {
        // A still image is appended after any frames already there, and fails when the capacity is
        // full.
        if (frameCount_ >= frameCapacity_) return false;
        char frameName[TextureFrame::kNameSize];
        if (animated) snprintf(frameName, sizeof frameName, "%s%d", name, k);
        else snprintf(frameName, sizeof frameName, "%s", name);
        // A texture already made from this file is shared, nothing uploaded.
        int cachedIndex = 0;
        Texture* cached = owner_->Resources().FindCachedTexture(frameName, kind_, strength_, &cachedIndex);
        if (cached && cached != this) {
            // The cached frame is copied as is and left unowned, but HoldFrame still retains its
            // GL name.
            frames_[frameCount_] = cached->frames_[cachedIndex];
            ownedFrames_[frameCount_] = 0;
            HoldFrame(frameCount_);
            frameCount_++;
            continue;
        }
        ImagePixels image;
        bool loaded = false;
        if (animated) {
            loaded = DecodeAnimationFrame(file, &image, true, k);
        } else {
            const int32_t type = ImageTypeOfName(name);
            const bool imageType = type == kImageBMP || type == kImageTGA || type == kImageJPEG;
            // Only BMP, TGA and JPEG names are read for still images, and the file is read only
            // after the cache lookup missed.
            loaded = imageType && ReadImageFile(name, &file) && DecodeImageFile(file, ImageTypeOf(file), &image, true);
        }
        // An early false keeps the frames already added.
        if (!loaded) return false;
        if (!AddFrame(frameName, &image, face)) return false;
    }
    return true;
}

bool Texture::CreateTexture(const char* name, int width, int height, int colourKeyed, int hasAlpha, int repeat,
                            int face, int32_t kind, float strength)
{
    if (!name || !owner_) return false;
    kind_ = kind;
    strength_ = strength;
    repeat_ = repeat;
    if (frameCount_ >= frameCapacity_) return false;
    if (!IsValidSize(width, height)) {
        LogText(LogLevel::Error, "txt_WrongTextureSize", name);
        return false;
    }
    TextureFrame* frame = &frames_[frameCount_];
    *frame = TextureFrame{};
    snprintf(frame->name, sizeof frame->name, "%s", name);
    // The caller's flags are used as given, since there are no real pixels to inspect.
    frame->colourKeyed = colourKeyed;
    frame->hasAlpha = hasAlpha;
    // Scratch pixels: the caller fills the frame afterwards.
    std::vector<uint8_t> scratch(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    UploadFormat format = ChooseUploadFormat(colourKeyed, hasAlpha);
    frame->face = face;
    const UploadTarget target = face != 0 && frameCount_ > 0 ? UploadTarget::CubeFace : UploadTarget::New;
    const int skip = reduction_;
    bool shared = false;
    // A New upload can still find a cached texture of the same name and share it instead of
    // uploading zeros.
    UploadMipChain(frame, scratch.data(), width, height, face, target, format, skip, &shared);
    ownedFrames_[frameCount_] = (frame->glName >= 0 && !shared) ? 1 : 0;
    HoldFrame(frameCount_);
    frameCount_++;
    return true;
}

bool Texture::CreateBlackTexture(const char* name, int width, int height)
{
    if (!CreateTexture(name, width, height, 0, 0, 0, 0, 0, 0.0f)) return false;
    // CreateTexture uploads zeros, and an opaque format keeps no alpha: a
    // texture made here is black already.
    const int index = frameCount_ - 1;
    // An unowned frame was shared from the cache, so black is written into that shared GL texture,
    // which every user of it shows.
    if (ownedFrames_[index]) return true;
    std::vector<uint8_t> black(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    return UpdateTexture(black.data(), index, 0);
}

bool Texture::UpdateTexture(const uint8_t* pixels, int frameIndex, int face)
{
    if (!pixels || frameIndex < 0 || frameIndex >= frameCount_ || !owner_) return false;
    TextureFrame* frame = &frames_[frameIndex];
    // The frame's size already reflects reduction_. The caller's pixels must cover width * height
    // * 4 bytes.
    int width = frame->width, height = frame->height;
    if (width <= 0 || height <= 0) return false;
    GLint name = frame->glName >= 0 ? frame->glName : (frameCount_ > 0 ? frames_[0].glName : -1);
    if (name < 0) return false;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A copy is made so that alpha preparation and halving never touch the caller's buffer.
    std::vector<uint8_t> work(pixels, pixels + count * 4);
    UploadFormat format = ChooseUploadFormat(frame->colourKeyed, frame->hasAlpha);
    PrepareAlpha(work.data(), count, frame->colourKeyed, frame->hasAlpha, ColourKeyRGBA(colourKey_));
    const GLExtensions& ext = owner_->Extensions();
    bool cube = face >= 1 && face <= 6 && ext.cubeMap;
    GLenum target = cube ? kFaceTargets[face] : GL_TEXTURE_2D;
    qgl.BindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, static_cast<GLuint>(name));
    qgl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The frame's size already has the skipped levels taken off.
    SendLevel(static_cast<int>(target), 0, work.data(), width, height, format);
    bool mipmaps = filterMode_ == 1 || filterMode_ >= 3;
    // Mip levels are rebuilt from the updated image while the filter mode uses them.
    for (int level = 1; mipmaps && level < kMaxMipLevels && (width > 1 || height > 1); ++level) {
        HalveImage(work.data(), &width, &height);
        SendLevel(static_cast<int>(target), level, work.data(), width, height, format);
    }
    // The state layer's binding cache no longer matches the active unit.
    owner_->ForgetUnitTexture();
    return true;
}

bool Texture::CopyFramebuffer(int frameIndex, int x, int y, int width, int height, int face)
{
    if (frameIndex < 0 || frameIndex >= frameCount_ || !owner_) return false;
    TextureFrame* frame = &frames_[frameIndex];
    // The copied region must fit within the frame's existing size; only level 0 is replaced, and
    // existing mip levels are not rebuilt.
    if (frame->width < width || frame->height < height || width <= 0 || height <= 0) return false;
    const GLExtensions& ext = owner_->Extensions();
    bool cube = face >= 1 && face <= 6 && ext.cubeMap;
    int limit = cube ? owner_->Caps().maxCubeMapSize : owner_->Caps().maxTextureSize;
    if (width > limit || height > limit) return false;
    GLint name = frame->glName >= 0 ? frame->glName : frames_[0].glName;
    if (name < 0) return false;
    qgl.BindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, static_cast<GLuint>(name));
    // The copy format drops alpha for RGBA8 frames.
    FormatInfo info = Formats(ChooseUploadFormat(frame->colourKeyed, frame->hasAlpha), ext);
    // x and y count from the window's top-left corner; GL's from its bottom-left.
    const int glY = owner_->Height() - y - height;
    // A multisampled frame is copied from its resolved picture.
    const bool resolved = FboBeginWindowRead(x, glY, width, height, false);
    // For example, a window 480 high with y 0 and height 128 copies from GL row 352.
    qgl.CopyTexImage2D(cube ? kFaceTargets[face] : GL_TEXTURE_2D, 0, info.copy, x, glY, width, height, 0);
    if (resolved) FboEndWindowRead();
    // The texture was bound around the state layer, so its record of the unit is dropped.
    owner_->ForgetUnitTexture();
    return true;
}

} // namespace varneth
