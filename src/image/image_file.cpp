/*
 * Loads BMP, TGA and JPEG pictures, and frames of "FANI" animations, into 32-bit pixels in BGRA or
 * RGBA order. ReadImageFile opens a name through the archive or the disk and keeps the bytes from
 * the reader's position onward in an ImageFileData. ImageTypeOf picks a decoder by extension and a
 * content check, and DecodeImageFile or DecodeAnimationFrame then decodes those same bytes without
 * reading the file again. Each decoder clears the image first, checks the declared size against
 * kMaxImageSide and against how much data is there before allocating, and clears it again on
 * damage. Messages go through LogText with text keys.
 */
#include "image/image_file.h"

#include "image/jpeg_decoder.h"
#include "resources/archive.h"
#include "resources/byte_cursor.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace varneth {

namespace {

// Fixed lengths: the BMP file and info headers together, the TGA header, and the "FANI" tag
// followed by three 32-bit fields.
constexpr int kBmpHeaderBytes = 54;
constexpr int kTgaHeaderBytes = 18;
constexpr int kFanChunkBytes = 16;
// With this ratio, a 1000-byte JPEG may declare at most 4,096,000 pixels, for example 2048x2000.
constexpr uint64_t kMaxJpegPixelsPerByte = 4096;

// Writes one output pixel from red, green, blue, alpha in the caller's byte order.
inline void PutPixel(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool rgbaOrder)
{
    // Without rgbaOrder the bytes come out blue, green, red, alpha.
    out[0] = rgbaOrder ? r : b;
    out[1] = g;
    out[2] = rgbaOrder ? b : r;
    out[3] = a;
}

bool SizeOk(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

bool Damaged(ImagePixels* image, const char* name)
{
    image->Clear();
    LogText(LogLevel::Error, "txt_ImageDamaged", name ? name : "");
    return false;
}

std::unique_ptr<FileReader> OpenImageFile(const char* fileName)
{
    if (!fileName || !fileName[0]) return nullptr;
    // When an archive is set, every name is looked up there. An empty file counts the same as a
    // missing one.
    std::unique_ptr<FileReader> file = gArchive ? gArchive->OpenFile(fileName) : std::make_unique<FileReader>(fileName, true);
    if (file && file->IsEmpty()) return nullptr;
    return file;
}

// The bytes from the reader's position to its end (a copy only for streamed files).
struct FileSpan {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::vector<uint8_t> copy;
};

void RestOfFile(FileReader* file, FileSpan* span)
{
    long position = file->Tell();
    // When the position cannot be used, the span is left empty (null data, size 0), and every
    // decoder then reports damage.
    if (position < 0 || position > file->Size()) return;
    size_t rest = static_cast<size_t>(file->Size() - position);
    if (file->InMemory()) {
        span->data = file->Data() + position;
        span->size = rest;
        return;
    }
    span->copy.resize(rest);
    // A streamed file is copied, and the size is whatever Read returned, which may be less than
    // the rest of the file.
    span->size = file->Read(span->copy.data(), 1, rest);
    span->data = span->copy.data();
}

// 16-bit pixels: 5 bits each, red in bits 10-14, green 5-9, blue 0-4.
inline void Unpack555(uint16_t v, uint8_t* r, uint8_t* g, uint8_t* b)
{
    *r = static_cast<uint8_t>((v >> 7) & 0xF8);
    *g = static_cast<uint8_t>((v >> 2) & 0xF8);
    *b = static_cast<uint8_t>((v & 0x1F) << 3);
}

// Used for frames inside an animation, whose type comes from the "FANI" chunk rather than from a
// file name.
bool DecodeByType(int32_t type, const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder,
                  const char* name)
{
    switch (type) {
    case kImageBMP: return DecodeBMP(data, size, image, rgbaOrder, name);
    case kImageTGA: return DecodeTGA(data, size, image, rgbaOrder, name);
    case kImageJPEG: return DecodeJPEG(data, size, image, rgbaOrder, name);
    default: return Damaged(image, name);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Types

int32_t ImageTypeOfName(const char* fileName)
{
    if (!fileName) return kImageUnknown;
    const char* dot = strrchr(fileName, '.');
    if (!dot) return kImageUnknown;
    // Extensions of 8 characters or more are unknown, and so is a name ending in a dot.
    // "Stone.JPG" gives "jpg" and so JPEG, while "jpeg" is not in the table.
    char extension[8] = {};
    size_t length = strlen(dot + 1);
    if (length == 0 || length >= sizeof extension) return kImageUnknown;
    for (size_t i = 0; i < length; ++i) extension[i] = static_cast<char>(tolower(static_cast<unsigned char>(dot[1 + i])));
    static const struct {
        const char* extension;
        int32_t type;
    } kTypes[] = {{"bmp", kImageBMP}, {"tga", kImageTGA}, {"jpg", kImageJPEG}, {"fan", kImageFAN}, {"wav", kImageWAV},
                  {"mp3", kImageMP3}, {"ogg", kImageOGG}, {"mod", kImageMOD}, {"xm", kImageXM}};
    int32_t type = kImageUnknown;
    // Every entry is compared, and the last match wins; the extensions in the table are all
    // different.
    for (const auto& t : kTypes)
        if (strcmp(extension, t.extension) == 0) type = t.type;
    return type;
}

ImageFileData::ImageFileData() = default;
ImageFileData::~ImageFileData() = default;

bool ReadImageFile(const char* fileName, ImageFileData* out)
{
    out->file = OpenImageFile(fileName);
    out->name = fileName;
    if (!out->file) return false;
    FileSpan span;
    RestOfFile(out->file.get(), &span);
    out->copy = std::move(span.copy);
    // The data points either into the reader's own memory or into out's copy, and out also keeps
    // the reader, so the bytes stay valid as long as out does.
    out->data = out->copy.empty() ? span.data : out->copy.data();
    out->size = span.size;
    return true;
}

int32_t ImageTypeOf(const ImageFileData& file)
{
    const int32_t type = ImageTypeOfName(file.name);
    // Some ".bmp" files are JPEGs in disguise: a JFIF marker at byte 6.
    if (type == kImageBMP && file.size >= 10 && memcmp(file.data + 6, "JFIF", 4) == 0) return kImageJPEG;
    return type;
}

bool DecodeImageFile(const ImageFileData& file, int32_t type, ImagePixels* image, bool rgbaOrder)
{
    image->Clear();
    switch (type) {
    case kImageBMP:
        LogText(LogLevel::Info, "txt_LoadBMP", file.name);
        return DecodeBMP(file.data, file.size, image, rgbaOrder, file.name);
    case kImageTGA:
        LogText(LogLevel::Info, "txt_LoadTGA", file.name);
        return DecodeTGA(file.data, file.size, image, rgbaOrder, file.name);
    case kImageJPEG:
        LogText(LogLevel::Info, "txt_LoadJPG", file.name);
        return DecodeJPEG(file.data, file.size, image, rgbaOrder, file.name);
    default:
        // Animation and sound types are not decoded here.
        return false;
    }
}

int32_t GetImageType(const char* fileName)
{
    const int32_t type = ImageTypeOfName(fileName);
    // Only a BMP name needs its bytes read. A BMP-named file that cannot be opened still counts as
    // BMP.
    if (type != kImageBMP) return type;
    ImageFileData file;
    if (!ReadImageFile(fileName, &file)) return kImageBMP;
    return ImageTypeOf(file);
}

bool IsAnimatedImage(const char* fileName)
{
    return GetImageType(fileName) == kImageFAN;
}

// ---------------------------------------------------------------------------
// BMP

bool DecodeBMP(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, const char* name)
{
    image->Clear();
    ByteCursor header(data, size);
    // ByteCursor reads little-endian fields and sets Ok() false once a read passes the end, so the
    // header is checked only once, after all its fields.
    uint16_t type = header.U16();
    header.U32();  // file size: not needed, the span's size is known
    header.U32();  // reserved
    uint32_t dataOffset = header.U32();
    header.U32();  // info header size
    int32_t width = header.I32();
    int32_t height = header.I32();
    header.U16();  // planes
    uint16_t bits = header.U16();
    header.U32();  // compression: uncompressed data assumed
    header.U32();  // image size: the row layout fixes how much is read
    header.Skip(8);
    uint32_t coloursUsed = header.U32();
    if (!header.Ok() || size < static_cast<size_t>(kBmpHeaderBytes)) return Damaged(image, name);
    // 0x4D42 is "BM" read little-endian.
    if (type != 0x4D42) {
        LogText(LogLevel::Error, "txt_WrongPictureFormat");
        return false;
    }
    if (bits != 8 && bits != 16 && bits != 24) {
        LogText(LogLevel::Error, "txt_WrongPictureDepth");
        return false;
    }
    // Negative (top-down) heights are not supported.
    if (!SizeOk(width, height)) return Damaged(image, name);

    // Each row is padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as
    // 16.
    size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) & ~static_cast<size_t>(3);
    size_t pixelStart = kBmpHeaderBytes;
    uint8_t palette[256][4] = {};
    if (bits == 8) {
        // A count of 0 means the full 256 entries; each entry is 4 bytes, stored blue, green, red,
        // then one byte that is skipped.
        uint32_t count = coloursUsed == 0 ? 256 : coloursUsed;
        if (count > 256) return Damaged(image, name);
        ByteCursor entries(data, size);
        entries.Seek(kBmpHeaderBytes);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t b = entries.U8(), g = entries.U8(), r = entries.U8();
            entries.U8();
            PutPixel(palette[i], r, g, b, 0, rgbaOrder);
        }
        if (!entries.Ok()) return Damaged(image, name);
        // Only 8-bit pictures start their pixels at the header's data offset. 16 and 24-bit pixels
        // are read right after the 54-byte header.
        pixelStart = dataOffset;
    }
    // The size is compared after subtracting, so the product cannot overflow by adding the start.
    if (pixelStart > size || stride * static_cast<size_t>(height) > size - pixelStart) return Damaged(image, name);

    image->width = width;
    image->height = height;
    image->hasAlpha = 0;
    image->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    for (int32_t y = 0; y < height; ++y) {
        // Files store rows bottom-up.
        const uint8_t* row = data + pixelStart + static_cast<size_t>(height - 1 - y) * stride;
        uint8_t* out = image->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
        for (int32_t x = 0; x < width; ++x, out += 4) {
            if (bits == 24) {
                const uint8_t* p = row + static_cast<size_t>(x) * 3;
                PutPixel(out, p[2], p[1], p[0], 0, rgbaOrder);
            } else if (bits == 16) {
                const uint8_t* p = row + static_cast<size_t>(x) * 2;
                uint8_t r, g, b;
                Unpack555(static_cast<uint16_t>(p[0] | p[1] << 8), &r, &g, &b);
                PutPixel(out, r, g, b, 0, rgbaOrder);
            } else {
                memcpy(out, palette[row[x]], 4);  // indices past a short palette read black
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// TGA

bool DecodeTGA(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, const char* name)
{
    image->Clear();
    ByteCursor in(data, size);
    uint8_t idLength = in.U8();
    uint8_t mapType = in.U8();
    uint8_t imageType = in.U8();
    in.U16();  // colour-map origin: ignored
    uint16_t mapLength = in.U16();
    uint8_t mapEntryBits = in.U8();
    in.U16();  // x origin
    in.U16();  // y origin
    int32_t width = in.U16();
    int32_t height = in.U16();
    uint8_t depth = in.U8();
    uint8_t descriptor = in.U8();
    if (!in.Ok()) return Damaged(image, name);
    // Descriptor bit 4 flips the columns and bit 5 the rows. With neither set, the first stored
    // pixel is the bottom-left one.
    bool rightToLeft = (descriptor & 0x10) != 0;
    bool topToBottom = (descriptor & 0x20) != 0;
    bool runLength = (imageType & 8) != 0;
    int kind = imageType & 7;
    // Type 0 has no picture and type 3 is grey; types 1 and 2 (plus 8 for run-length) are decoded,
    // and whether there is a colour map comes from mapType alone.
    if (kind == 3 || kind == 0) {
        LogText(LogLevel::Error, "txt_WrongPictureFormat");
        return false;
    }
    in.Skip(idLength);

    bool mapped = mapType == 1;
    int paletteCount = 0;
    int pixelBytes;
    if (mapped) {
        if ((mapEntryBits != 24 && mapEntryBits != 32) || depth != 8) {
            LogText(LogLevel::Error, "txt_WrongPictureDepth");
            return false;
        }
        pixelBytes = 1;
        image->hasAlpha = mapEntryBits == 32 ? 1 : 0;
    } else {
        if (depth != 16 && depth != 24 && depth != 32) {
            LogText(LogLevel::Error, "txt_WrongPictureDepth");
            return false;
        }
        pixelBytes = depth / 8;
        image->hasAlpha = depth == 32 ? 1 : 0;
    }
    if (!SizeOk(width, height)) return Damaged(image, name);

    // An 8-bit index reaches 256 entries; a longer map is read past and ignored.
    std::vector<uint8_t> mapColours;
    if (mapped) {
        int entryBytes = mapEntryBits / 8;
        // Take returns null when fewer bytes remain than asked for.
        const uint8_t* map = in.Take(static_cast<size_t>(mapLength) * static_cast<size_t>(entryBytes));
        if (!map) return Damaged(image, name);
        // Map entries past 256 are never reached by an 8-bit index; the unused slots stay zero.
        paletteCount = mapLength < 256 ? mapLength : 256;
        mapColours.assign(256 * 4, 0);
        for (int i = 0; i < paletteCount; ++i) {
            const uint8_t* e = map + static_cast<size_t>(i) * static_cast<size_t>(entryBytes);
            uint8_t a = entryBytes == 4 ? e[3] : 0;
            PutPixel(&mapColours[static_cast<size_t>(i) * 4], e[2], e[1], e[0], a, rgbaOrder);
        }
    }

    // Refuse sizes the data cannot fill before allocating: raw data holds
    // every pixel, and one run-length packet byte stands for at most 128.
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A 256x256 run-length picture needs at least 512 bytes after the header; a raw 24-bit one
    // needs 196,608.
    if (!runLength ? in.Remaining() / static_cast<size_t>(pixelBytes) < pixelCount
                   : in.Remaining() < (pixelCount + 127) / 128)
        return Damaged(image, name);

    int32_t savedHasAlpha = image->hasAlpha;
    image->width = width;
    image->height = height;
    image->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);

    auto decodePixel = [&](const uint8_t* p, uint8_t* out) {
        if (mapped) {
            memcpy(out, &mapColours[static_cast<size_t>(p[0]) * 4], 4);
        } else if (pixelBytes == 2) {
            uint8_t r, g, b;
            Unpack555(static_cast<uint16_t>(p[0] | p[1] << 8), &r, &g, &b);
            PutPixel(out, r, g, b, 0, rgbaOrder);
        } else {
            PutPixel(out, p[2], p[1], p[0], pixelBytes == 4 ? p[3] : 0, rgbaOrder);
        }
    };
    // Maps a pixel's position in the stream to its place in the output. For width 4 and height 3
    // with neither descriptor bit, index 5 is x 1, y 1, stored in output row 3 - 1 - 1 = 1.
    auto place = [&](size_t index) -> uint8_t* {
        size_t x = index % static_cast<size_t>(width), y = index / static_cast<size_t>(width);
        size_t column = rightToLeft ? static_cast<size_t>(width) - 1 - x : x;
        size_t row = topToBottom ? y : static_cast<size_t>(height) - 1 - y;
        return image->pixels.data() + (row * static_cast<size_t>(width) + column) * 4;
    };

    size_t index = 0;
    if (!runLength) {
        const uint8_t* raw = in.Take(total * static_cast<size_t>(pixelBytes));
        if (!raw) return Damaged(image, name);
        for (; index < total; ++index) decodePixel(raw + index * static_cast<size_t>(pixelBytes), place(index));
    } else {
        // Packets may run across row ends; they never run past the picture.
        while (index < total) {
            uint8_t h = in.U8();
            // The low 7 bits hold the count minus one, so a header byte covers 1 to 128 pixels,
            // and bit 7 marks a repeated value.
            size_t count = static_cast<size_t>(h & 127) + 1;
            // A last packet that claims more than is left is cut to the pixels that remain.
            if (count > total - index) count = total - index;
            if (h & 0x80) {
                const uint8_t* value = in.Take(static_cast<size_t>(pixelBytes));
                if (!value) return Damaged(image, name);
                uint8_t pixel[4];
                decodePixel(value, pixel);
                for (size_t i = 0; i < count; ++i) memcpy(place(index++), pixel, 4);
            } else {
                const uint8_t* values = in.Take(count * static_cast<size_t>(pixelBytes));
                if (!values) return Damaged(image, name);
                for (size_t i = 0; i < count; ++i) decodePixel(values + i * static_cast<size_t>(pixelBytes), place(index++));
            }
        }
    }
    image->hasAlpha = savedHasAlpha;
    return true;
}

// ---------------------------------------------------------------------------
// JPEG

bool DecodeJPEG(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, const char* name)
{
    image->Clear();
    JpegProperties jpeg;
    // Any failure below still reaches JpegFreeProperties before returning.
    if (JpegInitProperties(&jpeg) != kJpegOk) return Damaged(image, name);
    // Even a flat picture needs some bits per 8 x 8 block: a header claiming
    // far more pixels than the data could code is damaged, and is refused
    // before its buffer is allocated.
    bool ok = JpegSetSource(&jpeg, data, size) == kJpegOk && JpegReadParams(&jpeg) == kJpegOk &&
              SizeOk(jpeg.jpegWidth, jpeg.jpegHeight) &&
              static_cast<uint64_t>(jpeg.jpegWidth) * static_cast<uint64_t>(jpeg.jpegHeight) <=
                  static_cast<uint64_t>(size) * kMaxJpegPixelsPerByte;
    int channels = 0;
    std::vector<uint8_t> decoded;
    if (ok) {
        // Grey and colour sources come out as RGB; four-channel ones raw.
        channels = (jpeg.jpegChannels == 1 || jpeg.jpegChannels == 3) ? 3 : jpeg.jpegChannels;
        int32_t space = channels == 3 ? kJpegRGB : jpeg.jpegColourSpace;
        decoded.resize(static_cast<size_t>(jpeg.jpegWidth) * static_cast<size_t>(jpeg.jpegHeight) *
                       static_cast<size_t>(channels));
        ok = JpegSetOutput(&jpeg, space, channels, decoded.data(), jpeg.jpegWidth, jpeg.jpegHeight, 0) == kJpegOk &&
             JpegReadImage(&jpeg) == kJpegOk;
    }
    // The size and the damage flag are copied out before the properties are freed.
    int32_t width = jpeg.jpegWidth, height = jpeg.jpegHeight;
    const bool damaged = jpeg.damaged;
    JpegFreeProperties(&jpeg);
    // A damaged scan still gives a whole picture, shown; the damage is said.
    if (ok && damaged) LogText(LogLevel::Error, "txt_JPEGDamaged", name ? name : "");
    // Any channel count other than 3 or 4 is refused after decoding.
    if (!ok || (channels != 3 && channels != 4)) {
        image->Clear();
        LogText(LogLevel::Error, "txt_JPEGDecodeError", name ? name : "");
        return false;
    }
    image->width = width;
    image->height = height;
    image->hasAlpha = channels == 4 ? 1 : 0;
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    image->pixels.resize(count * 4);
    const uint8_t* in = decoded.data();
    uint8_t* out = image->pixels.data();
    for (size_t i = 0; i < count; ++i, out += 4) {
        if (channels == 3) {
            PutPixel(out, in[0], in[1], in[2], 0, rgbaOrder);
            in += 3;
        } else {
            // Four channels are taken as alpha, red, green, blue.
            PutPixel(out, in[1], in[2], in[3], in[0], rgbaOrder);
            in += 4;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Animated textures

namespace {

// Position of the first "FANI" at any byte offset, or -1.
int64_t FindFanChunk(const uint8_t* data, size_t size)
{
    // The chunk is searched for anywhere in the data, so bytes may come before it.
    if (!data || size < 4) return -1;
    for (size_t i = 0; i + 4 <= size; ++i)
        if (data[i] == 'F' && memcmp(data + i, "FANI", 4) == 0) return static_cast<int64_t>(i);
    return -1;
}

} // namespace

bool DecodeFANInfo(const uint8_t* data, size_t size, int32_t* frameCount, int32_t* frameRate, int32_t* imageType)
{
    *frameCount = 0;
    *frameRate = 0;
    if (imageType) *imageType = 0;
    // The tag's position is returned and then read from again: the three fields follow it
    // directly.
    int64_t chunk = FindFanChunk(data, size);
    if (chunk < 0) return false;
    ByteCursor in(data, size);
    in.Seek(static_cast<size_t>(chunk) + 4);
    uint32_t count = in.U32();
    uint32_t rate = in.U32();
    uint32_t type = in.U32();
    // The offset table must be there in full.
    if (!in.Ok() || count > static_cast<uint32_t>(INT32_MAX) / 4 || in.Remaining() < static_cast<size_t>(count) * 4)
        return false;
    *frameCount = static_cast<int32_t>(count);
    *frameRate = rate > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(rate);
    if (imageType) *imageType = static_cast<int32_t>(type);
    return true;
}

bool DecodeFANFrame(const uint8_t* data, size_t size, ImagePixels* image, bool rgbaOrder, int32_t index,
                    const char* name)
{
    image->Clear();
    int32_t count = 0, rate = 0, type = 0;
    // The header is checked and the index range-checked against the frame count before any offset
    // is read.
    if (!DecodeFANInfo(data, size, &count, &rate, &type) || index < 0 || index >= count) return Damaged(image, name);
    int64_t chunk = FindFanChunk(data, size);
    ByteCursor in(data, size);
    // The offset table follows the 16-byte chunk header, 4 bytes per frame; the offsets count from
    // the start of the whole data, not from the chunk.
    in.Seek(static_cast<size_t>(chunk) + kFanChunkBytes + static_cast<size_t>(index) * 4);
    uint32_t offset = in.U32();
    // An offset at or past the end is damage. The frame then decodes from there to the end of the
    // data.
    if (!in.Ok() || offset >= size) return Damaged(image, name);
    return DecodeByType(type, data + offset, size - offset, image, rgbaOrder, name);
}

void ReadAnimationInfo(const ImageFileData& file, int32_t* frameCount, int32_t* frameRate)
{
    *frameCount = 0;
    *frameRate = 0;
    // A file that is there but has no complete "FANI" chunk is damaged.
    if (!DecodeFANInfo(file.data, file.size, frameCount, frameRate, nullptr))
        LogText(LogLevel::Error, "txt_ImageDamaged", file.name);
}

void ReadAnimationInfo(const char* fileName, int32_t* frameCount, int32_t* frameRate)
{
    *frameCount = 0;
    *frameRate = 0;
    ImageFileData file;
    // A file that cannot be opened leaves both counts at zero and logs nothing here.
    if (ReadImageFile(fileName, &file)) ReadAnimationInfo(file, frameCount, frameRate);
}

bool DecodeAnimationFrame(const ImageFileData& file, ImagePixels* image, bool rgbaOrder, int32_t index)
{
    image->Clear();
    int32_t count = 0, rate = 0, type = 0;
    if (!DecodeFANInfo(file.data, file.size, &count, &rate, &type) || index < 0 || index >= count)
        return Damaged(image, file.name);
    // Only types 1 to 3 get a load message from this table, and any other type logs nothing here.
    static const char* const kLoadKeys[] = {"", "txt_LoadBMP", "txt_LoadTGA", "txt_LoadJPG"};
    if (type >= 1 && type <= 3) LogText(LogLevel::Info, kLoadKeys[type], file.name);
    // DecodeFANFrame reads the chunk header again to find the type and the offsets.
    return DecodeFANFrame(file.data, file.size, image, rgbaOrder, index, file.name);
}

bool LoadAnimationFrame(const char* fileName, ImagePixels* image, bool rgbaOrder, int32_t index)
{
    image->Clear();
    ImageFileData file;
    if (!ReadImageFile(fileName, &file)) return false;
    return DecodeAnimationFrame(file, image, rgbaOrder, index);
}

// ---------------------------------------------------------------------------
// Readers on open files

bool ReadBMP(FileReader* file, ImagePixels* image, bool rgbaOrder)
{
    LogText(LogLevel::Info, "txt_LoadBMP", file->Name());
    FileSpan span;
    RestOfFile(file, &span);
    // Decoding starts at the reader's current position, not at the start of the file.
    return DecodeBMP(span.data, span.size, image, rgbaOrder, file->Name());
}

bool ReadTGA(FileReader* file, ImagePixels* image, bool rgbaOrder)
{
    LogText(LogLevel::Info, "txt_LoadTGA", file->Name());
    FileSpan span;
    RestOfFile(file, &span);
    return DecodeTGA(span.data, span.size, image, rgbaOrder, file->Name());
}

bool ReadJPEG(FileReader* file, ImagePixels* image, bool rgbaOrder)
{
    LogText(LogLevel::Info, "txt_LoadJPG", file->Name());
    FileSpan span;
    RestOfFile(file, &span);
    return DecodeJPEG(span.data, span.size, image, rgbaOrder, file->Name());
}

bool LoadImage(const char* fileName, ImagePixels* image, bool rgbaOrder)
{
    image->Clear();
    const int32_t byName = ImageTypeOfName(fileName);
    // Names that are not BMP, TGA or JPEG are refused before the file is opened, so a .fan file is
    // never loaded here.
    if (byName != kImageBMP && byName != kImageTGA && byName != kImageJPEG) return false;
    // One read: the type check and the decoding share the bytes.
    ImageFileData file;
    if (!ReadImageFile(fileName, &file)) return false;
    // The content check can still turn a .bmp name into a JPEG decode.
    return DecodeImageFile(file, ImageTypeOf(file), image, rgbaOrder);
}

} // namespace varneth
