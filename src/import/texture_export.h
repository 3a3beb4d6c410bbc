#pragma once
// TextureExport: brings the pictures a model's materials name into the
// production, under data/textures/NAME/, and says the name the object file
// gives each (relative to data/textures/, the scene's texture path).
// JPEG, BMP and TGA files are copied as they are; PNG pictures and pictures
// embedded in the model (.glb, .fbx) are decoded and written as TGA when
// they have transparent pixels (alpha kept) or as 24-bit BMP otherwise. A
// normal map is written together with a gloss map as one TGA, the gloss in
// alpha. A picture that is missing or unreadable is a warning: the material
// keeps its colour. Without a production directory (fuzzing, tests) names
// are worked out and pictures decoded, but nothing is written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct aiScene;

namespace varneth {

struct ImagePixels;

class TextureExport {
public:
    // modelDir: the model file's folder ("" for a model in memory);
    // productionDir may be null; name is the object's name.
    TextureExport(const aiScene& scene, const std::string& modelDir, const char* productionDir, const std::string& name);

    // The texture name for the file a material names ("*3" or a path for an
    // embedded picture); "" when it cannot be brought in (warned).
    std::string Export(const std::string& reference);
    // A normal map with gloss in alpha: the gloss from channel (0 red, 1
    // green, 2 blue, 3 alpha) of the gloss reference, inverted when it is a
    // roughness map. "" when the normal map cannot be brought in.
    std::string ExportNormalGloss(const std::string& normal, const std::string& gloss, int channel, bool roughness);

    const std::vector<std::string>& Warnings() const { return warnings_; }
    int Written() const { return written_; }

    // The engine takes textures whose sides are powers of two (up to 4096):
    // a picture of another size is resized to the next ones up with
    // libswscale's bicubic filter, alpha with the colours; true when it was.
    static bool FitPowerOfTwo(ImagePixels* image);

private:
    bool NeedsResize(const std::vector<uint8_t>& bytes, const std::string& reference);
    // Resizes a picture that is not a power of two, with a line naming it;
    // false (said) when it cannot be.
    bool Fitted(const std::string& reference, ImagePixels* image);
    struct Done {
        std::string reference;
        std::string name;
    };
    // Reads the referenced picture's bytes and a file name for it.
    bool Load(const std::string& reference, std::vector<uint8_t>* bytes, std::string* fileName);
    bool Decode(const std::vector<uint8_t>& bytes, const std::string& reference, ImagePixels* image);
    std::string UniqueName(const std::string& stem, const char* extension);
    bool WriteBytes(const std::string& name, const uint8_t* data, size_t size);
    bool WritePixels(const std::string& stem, const ImagePixels& image, std::string* name);

    const aiScene& scene_;
    std::string modelDir_;
    std::string outDir_; // "" when nothing is written
    std::string name_;
    std::vector<Done> done_;
    std::vector<std::string> used_;
    std::vector<std::string> warnings_;
    int written_ = 0;
};

} // namespace varneth
