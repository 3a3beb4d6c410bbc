#pragma once
// Image files: BMP (8, 16, 24 bit), TGA (raw and run-length, colour-mapped
// and true colour, either orientation), JPEG (through the engine's JPEG
// decoder) and the animated-texture container ".fan", all read through the
// archive so they may come from the data archive or from disk. Every reader
// yields 32-bit pixels, rows top-down; with rgbaOrder the bytes of a pixel
// are R, G, B, A, otherwise B, G, R, A. Readers without alpha write alpha 0.
// On failure the pixel buffer is left empty.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

class FileReader;

enum ImageType : int32_t {
    kImageUnknown = 0,
    kImageBMP = 1,
    kImageTGA = 2,
    kImageJPEG = 3,
    kImageFAN = 4,
    kImageWAV = 5,
    kImageMP3 = 6,
    kImageOGG = 7,
    kImageMOD = 8,
    kImageXM = 9,
};

struct ImagePixels {
    std::vector<uint8_t> pixels;  // width x height x 4 bytes
    int32_t width = 0;
    int32_t height = 0;
    int32_t hasAlpha = 0;

    void Clear() { pixels.clear(); pixels.shrink_to_fit(); width = 0; height = 0; hasAlpha = 0; }
};

// Largest image side the readers accept (larger files are refused as damaged).
constexpr int32_t kMaxImageSide = 16384;

// The bytes of one image file, read once (through the archive), for the
// functions below that decode from memory instead of opening it again.
struct ImageFileData {
    std::unique_ptr<FileReader> file;
    const uint8_t* data = nullptr;  // the reader's own bytes, or copy for a streamed file
    size_t size = 0;
    std::vector<uint8_t> copy;
    const char* name = nullptr;     // the caller's, for messages

    ImageFileData();
    ~ImageFileData();
    ImageFileData(const ImageFileData&) = delete;
    ImageFileData& operator=(const ImageFileData&) = delete;
};
// False when the file is missing or empty.
bool ReadImageFile(const char* fileName, ImageFileData* out);
// File type from the extension; a ".bmp" holding JFIF data is a JPEG.
int32_t ImageTypeOf(const ImageFileData& file);
// Logs the file's "txt_Load..." line and decodes a BMP, TGA or JPEG.
bool DecodeImageFile(const ImageFileData& file, int32_t type, ImagePixels* image, bool rgbaOrder);
// Frame count and rate of a ".fan" file read into memory (logs a damaged one).
void ReadAnimationInfo(const ImageFileData& file, int32_t* frameCount, int32_t* frameRate);
// Logs the frame's "txt_Load..." line and decodes frame index.
bool DecodeAnimationFrame(const ImageFileData& file, ImagePixels* image, bool rgbaOrder, int32_t index);

// File type from the extension; a ".bmp" holding JFIF data is a JPEG.
int32_t GetImageType(const char* fileName);
// The type the extension names, without reading the file (a ".bmp" stays BMP).
int32_t ImageTypeOfName(const char* fileName);
bool LoadImage(const char* fileName, ImagePixels* image, bool rgbaOrder);
bool IsAnimatedImage(const char* fileName);
// Frame count and frame rate (frames per second) of a ".fan" file; 0, 0 on failure.
void ReadAnimationInfo(const char* fileName, int32_t* frameCount, int32_t* frameRate);
bool LoadAnimationFrame(const char* fileName, ImagePixels* image, bool rgbaOrder, int32_t index);

// Each reads one image from the file's current position (so embedded
// images work) and logs its "txt_Load..." line first.
bool ReadBMP(FileReader* file, ImagePixels* image, bool rgbaOrder);
bool ReadTGA(FileReader* file, ImagePixels* image, bool rgbaOrder);
bool ReadJPEG(FileReader* file, ImagePixels* image, bool rgbaOrder);

// The same readers over a byte span (fuzzing, embedded data).
// name is only used in messages.
bool DecodeBMP(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, const char* name);
bool DecodeTGA(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, const char* name);
bool DecodeJPEG(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, const char* name);
// Reads frame index of a ".fan" container held in memory.
bool DecodeFANFrame(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, int32_t index,
                    const char* name);
// Frame count, frame rate and image type of a ".fan" container; false without a "FANI" chunk.
bool DecodeFANInfo(const uint8_t* data, size_t size, int32_t* frameCount, int32_t* frameRate, int32_t* imageType);

} // namespace varneth
