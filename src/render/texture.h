#pragma once
// Texture: the engine's unit of texturing. One or more TextureFrames (frames
// of an animated texture or faces of a cube map) with their GL textures, an
// owned TexturePlacement, and the upload policy taken from the texture
// settings (colour depth, skipped mip levels, compression, filter, colour
// key, sharing). Identical files are shared through the owner's texture
// cache; each GL texture is counted there and deleted when its last user
// goes. Pixels handled here are 32-bit, rows top-down, bytes R, G, B, A.
// Given: the owning RenderState (not owned). Capacity: frames fixed at
// creation (an animated file reallocates them to its frame count).

#include "render/texture_frame.h"
#include "render/texture_placement.h"

#include <cstdint>
#include <memory>

namespace varneth {

class RenderState;
struct ImagePixels;

// Magnification / minification filters and mip chains.
enum class FilterMode : int32_t { Nearest = 0, NearestMip, Linear, LinearMipNearest, LinearMipLinear, Anisotropic };

// Upload internal/source formats (see ChooseUploadFormat).
enum class UploadFormat : int32_t {
    RGB5 = 0,
    RGB8,
    RGB5A1,
    RGBA4,
    RGBA8,
    CompressedRGB,
    CompressedRGBA,
    CompressedRGBA2
};

class Texture {
public:
    static constexpr int kMaxFrames = 1024;
    static constexpr int kMaxSize = 4096;
    static constexpr int kMaxMipLevels = 13;
    static constexpr int32_t kKindNormal = 0;
    static constexpr int32_t kKindHeightMap = 3;

    Texture(int capacity, RenderState* owner, bool noMipmaps, bool matchScreenDepth);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Adds one image file (every frame of a ".fan" file). repeat: GL_REPEAT
    // or GL_CLAMP; face 0 = 2D image, 1-6 = cube faces -X, +X, -Z, +Z, +Y, -Y.
    bool LoadTexture(const char* name, int repeat, int face, int32_t kind, float strength);
    // Adds one frame of the given size whose pixels are filled later.
    bool CreateTexture(const char* name, int width, int height, int colourKeyed, int hasAlpha, int repeat, int face,
                       int32_t kind, float strength);
    // Adds one opaque frame of the given size, black in every level: a grab
    // target that is drawn with before the first copy into it. A new GL
    // texture is uploaded once, black from the start; one shared by name
    // (sharing on) may hold another picture and is cleared.
    bool CreateBlackTexture(const char* name, int width, int height);
    // Re-uploads frame's pixels (frame size, RGBA) with the texture's policy.
    bool UpdateTexture(const uint8_t* pixels, int frame, int face);
    // Decodes the image file again into the frames this texture made from
    // it, into the same GL textures (so every texture sharing them sees the
    // new pixels); its size may change. True when a frame took it; a file
    // that no longer decodes, or an animation whose frame count changed,
    // leaves the old pixels (logged).
    bool ReloadFile(const char* fileName);
    // Whether this texture made any GL texture itself (and reloads it).
    bool OwnsFrames() const;
    // The texture that made the GL texture name went while this one still
    // uses it: this one reloads it from now on. False when no frame uses it.
    bool AdoptGLTexture(uint32_t name);
    // Copies a window rectangle (x, y from the top-left corner) into frame.
    bool CopyFramebuffer(int frame, int x, int y, int width, int height, int face);
    // Binds the current frame (animated textures follow the placement time).
    void Bind(int unit);
    int CurrentFrameIndex() const;

    int32_t GetColourKeyed() const { return frameCount_ > 0 ? frames_[0].colourKeyed : 0; }
    int32_t GetHasAlpha() const { return frameCount_ > 0 ? frames_[0].hasAlpha : 0; }
    int FrameCount() const { return frameCount_; }
    int FrameCapacity() const { return frameCapacity_; }
    const TextureFrame* Frame(int index) const;
    TexturePlacement* Placement() { return placement_.get(); }
    const TexturePlacement* Placement() const { return placement_.get(); }
    float FrameRate() const { return frameRate_; }
    int32_t Kind() const { return kind_; }
    float Strength() const { return strength_; }
    FilterMode Filter() const { return static_cast<FilterMode>(filterMode_); }
    // Upload format from the texture policy and the flags of an image.
    UploadFormat ChooseUploadFormat(int colourKeyed, int hasAlpha) const;

    // Image helpers, exposed for tests and the sprite code.
    static bool IsValidSize(int width, int height);
    // Halves a 32-bit image in place with the engine's 2x2 box filter.
    static void HalveImage(uint8_t* pixels, int* width, int* height);
    // Replaces a grey height map by its normal map (alpha kept).
    static void MakeNormalMap(uint8_t* pixels, int width, int height, float strength);
    // The colour key in R, G, B byte order as a 32-bit value (alpha 0).
    static uint32_t ColourKeyRGBA(int32_t colourKey);

private:
    // Where a frame's pixels go: a GL texture of its own (or one shared from
    // the cache), the first frame's cube map, or the GL texture it has.
    enum class UploadTarget { New, CubeFace, Same };

    bool AddFrame(const char* name, ImagePixels* image, int face);
    // The colour key, alpha and height-map steps of a fresh image.
    UploadFormat PreparePixels(TextureFrame* frame, ImagePixels* image);
    bool UploadMipChain(TextureFrame* frame, uint8_t* pixels, int width, int height, int face, UploadTarget destination,
                        UploadFormat format, int skip, bool* shared);
    bool UploadLevel0(TextureFrame* frame, const uint8_t* pixels, int width, int height, int face, UploadTarget destination,
                      UploadFormat format, bool* sharedHit);
    bool ReloadFrame(int index, const char* fileName, int animationFrame);
    void SendLevel(int target, int level, const uint8_t* pixels, int width, int height, UploadFormat format);
    bool ReserveFrames(int capacity);
    // Gives back this texture's count on every GL texture its frames use.
    void ReleaseFrames();
    // Counts the frame's GL texture as used by this texture.
    void HoldFrame(int index);

    RenderState* owner_ = nullptr;
    int32_t filterMode_ = 4;
    int32_t matchScreenDepth_ = 0;
    int32_t kind_ = 0;
    float strength_ = 1.0f;
    // The upload policy, from the settings at creation.
    int32_t colourBits_ = 16;
    int32_t textureBits_ = 32;
    bool compression_ = false;
    int32_t reduction_ = 0;
    int32_t colourKey_ = 0;
    float animationSpeed_ = 25.0f;
    std::unique_ptr<TexturePlacement> placement_;
    int32_t frameCount_ = 0;
    int32_t frameCapacity_ = 0;
    float frameRate_ = 0.0f;
    std::unique_ptr<TextureFrame[]> frames_;
    std::unique_ptr<uint8_t[]> ownedFrames_;  // 1 where this texture made the GL texture (and deletes it)
    int32_t repeat_ = 1;
    int32_t inCache_ = 0;
};

} // namespace varneth
