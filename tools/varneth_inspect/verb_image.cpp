#include "verbs.h"

#include "image/image_file.h"
#include "resources/json_writer.h"
#include "resources/sha256.h"

#include <cstdio>

namespace varneth::inspect {

// varneth-inspect image FILE: the image as the texture loader sees it (RGBA
// bytes, frame 0 of an animated texture), with a digest of those bytes.
int RunImage(int argc, char** argv)
{
    if (argc != 1) {
        fprintf(stderr, "usage: varneth-inspect image FILE\n");
        return 2;
    }
    const char* fileName = argv[0];
    int32_t type = GetImageType(fileName);
    ImagePixels image;
    bool loaded = type == kImageFAN ? LoadAnimationFrame(fileName, &image, true, 0) : LoadImage(fileName, &image, true);
    if (!loaded) {
        fprintf(stderr, "varneth-inspect image: cannot read %s\n", fileName);
        return 1;
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("type");
    json.Int(type);
    json.Key("width");
    json.Int(image.width);
    json.Key("height");
    json.Int(image.height);
    json.Key("hasAlpha");
    json.Int(image.hasAlpha ? 1 : 0);
    json.Key("sha256");
    json.String(Sha256::Hex(image.pixels.data(), image.pixels.size()));
    json.EndObject();
    printf("%s\n", json.Text().c_str());
    return 0;
}

} // namespace varneth::inspect
