/*
 * Copies or converts the textures a model's materials name into the production's texture folder
 * and returns the name each material should use. Export and ExportNormalGloss first check the
 * done_ list. Load fetches bytes from an embedded texture or from disk. JPEG, BMP and usable TGA
 * files pass through unchanged; anything else is decoded, resized to powers of two with swscale if
 * needed, and written as BMP, or TGA when it has alpha. UniqueName keeps the output names
 * distinct, warnings_ gathers each problem, and a failure gives an empty name that is also
 * remembered. Without a production folder, names are made but nothing is written.
 */
#include "import/texture_export.h"

#include "image/bmp_writer.h"
#include "image/image_file.h"
#include "image/png_decoder.h"
#include "image/tga_writer.h"
#include "render/texture.h"
#include "resources/file_writer.h"

#include <assimp/scene.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace varneth {

namespace {

// 256 MiB ceiling on picture files on disk and on compressed embedded pictures.
constexpr size_t kMaxPictureBytes = 256u << 20;

// Signatures: a JPEG begins with FF D8 FF, and a BMP with the letters BM.
bool IsJPEG(const std::vector<uint8_t>& b) { return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
bool IsBMP(const std::vector<uint8_t>& b) { return b.size() > 2 && b[0] == 'B' && b[1] == 'M'; }

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A file-name stem the engine's lower-case data paths take: letters, digits,
// '_' and '-'; anything else becomes '_'.
std::string CleanStem(const std::string& path)
{
    std::string base = path;
    // Directory parts split on either slash, so Windows paths from exporters work too.
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    // A dot at position 0 is kept as part of the name: ".wood" becomes "_wood".
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    std::string out;
    for (char c : Lower(base)) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    // "C:\\Maps\\Wood Floor.PNG" gives "wood_floor"; a name that cleans to nothing or "_" becomes
    // "texture". The result is cut to 48 characters.
    if (out.empty() || out == "_") out = "texture";
    return out.substr(0, 48);
}

std::string Extension(const std::string& path)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder, so "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot + 1));
}

// "%20" and the like, as URIs in glTF files write them.
std::string DecodeUri(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a % followed by two hex digits is decoded: "my%20map.png" gives "my map.png", while
        // "a%2" stays as written.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>* bytes)
{
    std::error_code error;
    // The size is checked before reading, so oversized files are refused without loading them; a
    // failed size query also refuses.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaxPictureBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

} // namespace

TextureExport::TextureExport(const aiScene& scene, const std::string& modelDir, const char* productionDir, const std::string& name)
    : scene_(scene), modelDir_(modelDir), name_(name)
{
    // outDir_ stays empty without a production folder, and the write functions then report success
    // without writing.
    if (productionDir && productionDir[0]) outDir_ = std::string(productionDir) + "/data/textures/" + name + "/";
}

bool TextureExport::Load(const std::string& reference, std::vector<uint8_t>* bytes, std::string* fileName)
{
    bytes->clear();
    // Embedded textures are looked up first, so a "*n" reference never reaches the file system.
    if (const aiTexture* embedded = scene_.GetEmbeddedTexture(reference.c_str())) {
        std::string stem = embedded->mFilename.length > 0 ? embedded->mFilename.C_Str() : "";
        // Embedded textures without a usable file name are named from their index: "*3" gives
        // "embedded3".
        if (stem.empty() || stem[0] == '*') stem = "embedded" + (reference.size() > 1 && reference[0] == '*' ? reference.substr(1) : std::string());
        *fileName = stem;
        // In Assimp, a height of 0 marks a compressed texture whose mWidth is its byte count.
        if (embedded->mHeight == 0) {
            // Compressed: mWidth bytes of a picture file.
            if (!embedded->pcData || embedded->mWidth == 0 || embedded->mWidth > kMaxPictureBytes) return false;
            const uint8_t* data = reinterpret_cast<const uint8_t*>(embedded->pcData);
            bytes->assign(data, data + embedded->mWidth);
            return true;
        }
        // Raw texels (blue, green, red, alpha): handed on as a TGA.
        if (!embedded->pcData || embedded->mWidth > static_cast<unsigned>(kMaxTgaSide) ||
            embedded->mHeight > static_cast<unsigned>(kMaxTgaSide))
            return false;
        // Both sides are bounded by kMaxTgaSide above, which bounds this buffer.
        const size_t count = static_cast<size_t>(embedded->mWidth) * embedded->mHeight;
        std::vector<uint8_t> rgba(count * 4);
        for (size_t i = 0; i < count; ++i) {
            const aiTexel& t = embedded->pcData[i];
            // aiTexel names its channels, so they are copied in RGBA order for EncodeTGA.
            rgba[i * 4 + 0] = t.r;
            rgba[i * 4 + 1] = t.g;
            rgba[i * 4 + 2] = t.b;
            rgba[i * 4 + 3] = t.a;
        }
        *bytes = EncodeTGA(rgba.data(), static_cast<int>(embedded->mWidth), static_cast<int>(embedded->mHeight));
        return !bytes->empty();
    }
    // An unmatched "*" reference, or no model folder to look in, fails here.
    if (reference.empty() || reference[0] == '*' || modelDir_.empty()) return false;
    *fileName = reference;
    const std::string decoded = DecodeUri(reference);
    std::string relative = decoded;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path dir(modelDir_);
    // As written, then the bare file name beside the model (exporters often
    // keep the author's absolute paths).
    const std::filesystem::path candidates[] = {std::filesystem::path(relative).is_absolute() ? std::filesystem::path(relative) : dir / relative,
                                                dir / std::filesystem::path(relative).filename()};
    // "textures/wood.png" is tried as modelDir/textures/wood.png, then as modelDir/wood.png; an
    // absolute path is tried as is.
    for (const auto& c : candidates) {
        if (ReadFile(c, bytes)) return true;
    }
    return false;
}

bool TextureExport::Decode(const std::vector<uint8_t>& bytes, const std::string& reference, ImagePixels* image)
{
    if (IsPNG(bytes.data(), bytes.size())) return DecodePNG(bytes.data(), bytes.size(), image);
    if (IsJPEG(bytes)) return DecodeJPEG(bytes.data(), bytes.size(), image, true, reference.c_str());
    if (IsBMP(bytes)) return DecodeBMP(bytes.data(), bytes.size(), image, true, reference.c_str());
    // PNG, JPEG and BMP are recognised by signature; anything else is tried as TGA, which has no
    // leading signature.
    return DecodeTGA(bytes.data(), bytes.size(), image, true, reference.c_str());
}

std::string TextureExport::UniqueName(const std::string& stem, const char* extension)
{
    // Names carry the name_ folder: "wood" with "bmp" gives name_/wood.bmp, then name_/wood_2.bmp,
    // name_/wood_3.bmp as repeats arrive.
    std::string name = name_ + "/" + stem + "." + extension;
    for (int n = 2; std::find(used_.begin(), used_.end(), name) != used_.end(); ++n)
        name = name_ + "/" + stem + "_" + std::to_string(n) + "." + extension;
    used_.push_back(name);
    return name;
}

bool TextureExport::WriteBytes(const std::string& name, const uint8_t* data, size_t size)
{
    if (outDir_.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(outDir_, error);
    // Strips the leading folder from the name, since outDir_ already ends in that folder.
    const std::string path = outDir_ + name.substr(name.find('/') + 1);
    // Written whole or not at all: a full disk leaves no cut texture.
    FileWriter out(path.c_str(), true, true);
    // Zero bytes count as written; otherwise the writer must take every byte.
    const bool written = size == 0 || out.Write(data, 1, size) == size;
    if (!out.Close() || !written) return false;
    // written_ counts only files actually written to disk.
    ++written_;
    return true;
}

bool TextureExport::NeedsResize(const std::vector<uint8_t>& bytes, const std::string& reference)
{
    ImagePixels image;
    // A failed decode reports no resize, so such bytes are copied through unchanged.
    return Decode(bytes, reference, &image) && !Texture::IsValidSize(image.width, image.height);
}

bool TextureExport::Fitted(const std::string& reference, ImagePixels* image)
{
    // The original size is kept for the warning, because FitPowerOfTwo overwrites it.
    const int width = image->width, height = image->height;
    if (Texture::IsValidSize(width, height)) return true;
    if (!FitPowerOfTwo(image)) {
        warnings_.push_back("texture \"" + reference + "\" is " + std::to_string(width) + "x" + std::to_string(height) +
                            " and cannot be resized to powers of two; the material keeps its colour");
        return false;
    }
    warnings_.push_back("texture \"" + reference + "\" is " + std::to_string(width) + "x" + std::to_string(height) + ", resized to " +
                        std::to_string(image->width) + "x" + std::to_string(image->height) + " (the engine takes powers of two)");
    return true;
}

bool TextureExport::FitPowerOfTwo(ImagePixels* image)
{
    auto up = [](int n) {
        int p = 1;
        while (p < n && p < Texture::kMaxSize) p *= 2;
        return p;
    };
    const int width = up(image->width), height = up(image->height);
    // An empty image, or one whose targets equal its size, cannot be fitted, so Fitted warns and
    // the material keeps its colour.
    if (image->width <= 0 || image->height <= 0 || (width == image->width && height == image->height)) return false;
    SwsContext* scale = sws_getContext(image->width, image->height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_RGBA,
                                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!scale) return false;
    std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    const uint8_t* source[4] = {image->pixels.data(), nullptr, nullptr, nullptr};
    const int sourceStride[4] = {image->width * 4, 0, 0, 0};
    uint8_t* target[4] = {out.data(), nullptr, nullptr, nullptr};
    const int targetStride[4] = {width * 4, 0, 0, 0};
    // One packed RGBA plane in and out; success means all target rows were produced.
    const int rows = sws_scale(scale, source, sourceStride, 0, image->height, target, targetStride);
    sws_freeContext(scale);
    if (rows != height) return false;
    image->pixels = std::move(out);
    image->width = width;
    image->height = height;
    return true;
}

bool TextureExport::WritePixels(const std::string& stem, const ImagePixels& image, std::string* name)
{
    bool alpha = false;
    // Stops at the first alpha below 255; a fully opaque image is written as BMP and any other as
    // TGA, which keeps alpha.
    for (size_t i = 3; i < image.pixels.size() && !alpha; i += 4) alpha = image.pixels[i] != 255;
    if (alpha) {
        *name = UniqueName(stem, "tga");
        const std::vector<uint8_t> tga = EncodeTGA(image.pixels.data(), image.width, image.height);
        return !tga.empty() && WriteBytes(*name, tga.data(), tga.size());
    }
    *name = UniqueName(stem, "bmp");
    // Without a production folder the name is still reserved and returned.
    if (outDir_.empty()) return true;
    std::error_code error;
    std::filesystem::create_directories(outDir_, error);
    const std::string path = outDir_ + name->substr(name->find('/') + 1);
    if (!WriteBMP(path.c_str(), image.pixels.data(), image.width, image.height, true)) return false;
    ++written_;
    return true;
}

std::string TextureExport::Export(const std::string& reference)
{
    for (const Done& d : done_) {
        // Failures are remembered as empty names, so a missing texture warns only once.
        if (d.reference == reference) return d.name;
    }
    std::vector<uint8_t> bytes;
    std::string fileName;
    std::string name;
    // The material keeps its colour: an empty name is returned and remembered.
    if (!Load(reference, &bytes, &fileName)) {
        warnings_.push_back("texture \"" + reference + "\" not found; the material keeps its colour");
    } else if ((IsJPEG(bytes) || IsBMP(bytes) || (Extension(fileName) == "tga" && !IsPNG(bytes.data(), bytes.size()))) &&
               !NeedsResize(bytes, reference)) {
        // The engine reads these itself.
        const char* extension = IsJPEG(bytes) ? "jpg" : IsBMP(bytes) ? "bmp" : "tga";
        // Passes through JPEG, BMP, and a .tga file whose bytes are not PNG, provided their size
        // needs no change; the extension comes from the bytes, so a JPEG named .png still ends in
        // .jpg.
        name = UniqueName(CleanStem(fileName), extension);
        if (!WriteBytes(name, bytes.data(), bytes.size())) {
            warnings_.push_back("texture \"" + name + "\" could not be written");
            name.clear();
        }
    } else {
        // PNG, unsigned pictures and pictures whose size must change are decoded here and written
        // again as BMP or TGA.
        ImagePixels image;
        if (!Decode(bytes, reference, &image)) {
            warnings_.push_back("texture \"" + reference + "\" is not a picture the importer reads (PNG, JPEG, BMP, TGA)");
        } else if (!Fitted(reference, &image) || !WritePixels(CleanStem(fileName), image, &name)) {
            warnings_.push_back("texture \"" + reference + "\" could not be written");
            name.clear();
        }
    }
    done_.push_back({reference, name});
    return name;
}

std::string TextureExport::ExportNormalGloss(const std::string& normal, const std::string& gloss, int channel, bool roughness)
{
    // The key joins both references with "|" and shares done_ with Export.
    const std::string key = normal + "|" + gloss;
    for (const Done& d : done_) {
        if (d.reference == key) return d.name;
    }
    std::vector<uint8_t> normalBytes, glossBytes;
    std::string normalFile, glossFile, name;
    ImagePixels n, g;
    if (!Load(normal, &normalBytes, &normalFile) || !Decode(normalBytes, normal, &n) || !Fitted(normal, &n)) {
        warnings_.push_back("normal map \"" + normal + "\" not found or unreadable; the material is drawn without it");
    } else {
        // Without a usable gloss map, every alpha becomes 255, meaning full gloss.
        const bool withGloss = Load(gloss, &glossBytes, &glossFile) && Decode(glossBytes, gloss, &g);
        if (!withGloss) warnings_.push_back("gloss map \"" + gloss + "\" not found or unreadable; the normal map carries full gloss");
        // Gloss sampled at each normal-map pixel (nearest), whatever its size.
        for (int y = 0; y < n.height; ++y) {
            for (int x = 0; x < n.width; ++x) {
                uint8_t value = 255;
                if (withGloss && g.width > 0 && g.height > 0) {
                    // Nearest sampling scales the coordinates: a 1024-wide normal map over a
                    // 512-wide gloss map maps x=1023 to 511. The 64-bit product avoids overflow on
                    // large sides.
                    const int gx = static_cast<int>(static_cast<int64_t>(x) * g.width / n.width);
                    const int gy = static_cast<int>(static_cast<int64_t>(y) * g.height / n.height);
                    // channel & 3 picks the source component, so 5 reads component 1. Roughness is
                    // inverted into gloss: 200 becomes 55.
                    value = g.pixels[(static_cast<size_t>(gy) * g.width + gx) * 4 + static_cast<size_t>(channel & 3)];
                    if (roughness) value = static_cast<uint8_t>(255 - value);
                }
                // The gloss is written into the alpha of the normal map, which Fitted may already
                // have resized; the gloss map itself is never resized.
                n.pixels[(static_cast<size_t>(y) * n.width + x) * 4 + 3] = value;
            }
        }
        // Always TGA, because the alpha channel now carries the gloss.
        name = UniqueName(CleanStem(normalFile) + "_gloss", "tga");
        const std::vector<uint8_t> tga = EncodeTGA(n.pixels.data(), n.width, n.height);
        if (tga.empty() || !WriteBytes(name, tga.data(), tga.size())) {
            warnings_.push_back("texture \"" + name + "\" could not be written");
            name.clear();
        }
    }
    done_.push_back({key, name});
    return name;
}

} // namespace varneth
