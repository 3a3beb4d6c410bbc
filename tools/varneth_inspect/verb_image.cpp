#include "verbs.h"

#include "image/image_file.h"
#include "resources/json_writer.h"
#include "resources/option_parser.h"
#include "resources/sha256.h"

#include <cstdio>

namespace varneth::inspect {

namespace {

const ProgramSpec kProgram = {
    "varneth-inspect image",
    "FILE",
    "Prints an image as the texture loader sees it (RGBA bytes, frame 0 of an\n"
    "animated texture): type, size, alpha and the SHA-256 of those bytes.",
    nullptr,
    0,
    nullptr,
};

} // namespace

// varneth-inspect image FILE: the image as the texture loader sees it (RGBA
// bytes, frame 0 of an animated texture), with a digest of those bytes; a
// file that cannot be read prints {"loaded": 0} and exits with 1.
int RunImage(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    if (!args.Parse(argc, argv, &exitCode, 0)) return exitCode;
    if (args.PositionalCount() != 1) return args.UsageError("needs one FILE");
    const char* fileName = args.Positional(0);
    int32_t type = GetImageType(fileName);
    ImagePixels image;
    bool loaded = type == kImageFAN ? LoadAnimationFrame(fileName, &image, true, 0) : LoadImage(fileName, &image, true);
    if (!loaded) {
        fprintf(stderr, "varneth-inspect image: cannot read %s\n", fileName);
        printf("{\"loaded\": 0}\n");
        return 1;
    }
    JsonWriter json;
    json.BeginObject();
    json.Key("loaded");
    json.Int(1);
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
