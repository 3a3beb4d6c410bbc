// varneth-far: builds and checks the engine's data archives.
// Exit codes: 0 done, 1 failed (missing entry, bad entries, unreadable or
// unwritable files), 2 wrong arguments, 3 an entry failed its checksums.
#include "resources/archive.h"
#include "resources/archive_packer.h"
#include "resources/error_log.h"
#include "resources/file_reader.h"
#include "resources/file_writer.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace varneth;

const char kUsage[] =
    "usage:\n"
    "  varneth-far pack OUT.far [--password PW] [--stages C1,C2,...|--store] DIR\n"
    "  varneth-far list ARCHIVE [--password PW]\n"
    "  varneth-far extract ARCHIVE NAME [--password PW] [-o FILE]\n"
    "  varneth-far verify ARCHIVE [--password PW]\n"
    "\n"
    "pack stores every file under DIR by its path relative to DIR. --stages lists\n"
    "the stage codes in the order they run when reading (1 run-length, 2 block\n"
    "repeat, 3 Huffman), at most four; without it each file gets the smallest of\n"
    "several chains, or is stored when nothing is smaller. --store packs nothing.\n"
    "Without --password nothing is scrambled; the player opens its archive with\n"
    "the password of its install settings, \"bramwick!\" unless changed there.\n";

int Usage()
{
    fputs(kUsage, stderr);
    return 2;
}

// Engine errors go to stderr; the texts come from the language file when
// the tool runs where one is found.
void PrintErrors(void*, uint32_t colour, const char* text)
{
    if (colour == kColourError && text[0]) fprintf(stderr, "varneth-far: %s\n", text);
}

struct Services {
    ErrorLog log{"varneth-far", false, false};
    TextTable table;
    Services()
    {
        const char* language = "data/languages/language_eng.txt";
        std::error_code error;
        // Without the language file keyed messages stay empty and unshown
        // (an empty table would report every key as missing instead).
        if (std::filesystem::is_regular_file(language, error)) {
            table.Load(language);
            gTextTable = &table;
        }
        gErrorLog = &log;
        log.SetSink(PrintErrors, nullptr);
    }
    ~Services()
    {
        gErrorLog = nullptr;
        gTextTable = nullptr;
    }
};

struct Arguments {
    std::vector<const char*> positional;
    const char* password = nullptr;
    const char* stages = nullptr;
    const char* output = nullptr;
    bool store = false;
    bool ok = true;
};

Arguments Parse(int argc, char** argv)
{
    Arguments a;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (strcmp(arg, "--password") == 0 && hasValue) a.password = argv[++i];
        else if (strcmp(arg, "--stages") == 0 && hasValue) a.stages = argv[++i];
        else if (strcmp(arg, "-o") == 0 && hasValue) a.output = argv[++i];
        else if (strcmp(arg, "--store") == 0) a.store = true;
        else if (arg[0] == '-' && arg[1] != 0) a.ok = false;
        else a.positional.push_back(arg);
    }
    return a;
}

// "3,1" -> {3, 1}; false on anything but 1 to 4 codes of 1, 2 or 3.
bool ParseStages(const char* text, uint8_t* codes, int* count)
{
    *count = 0;
    for (const char* c = text;; ++c) {
        if (*c < '1' || *c > '3' || *count == ArchivePacker::kMaxStages) return false;
        codes[(*count)++] = static_cast<uint8_t>(*c - '0');
        ++c;
        if (*c == 0) return true;
        if (*c != ',') return false;
    }
}

bool OpenOne(Archive* archive, const char* fileName, const char* password)
{
    if (archive->OpenArchive(fileName, password)) return true;
    fprintf(stderr, "varneth-far: cannot open archive %s\n", fileName);
    return false;
}

int Pack(const Arguments& a)
{
    if (a.positional.size() != 2 || (a.store && a.stages)) return Usage();
    ArchivePacker packer;
    if (!packer.SetPassword(a.password)) {
        fprintf(stderr, "varneth-far: the password is longer than %d characters\n", PackedStream::kMaxPassword);
        return 2;
    }
    if (a.stages) {
        uint8_t codes[ArchivePacker::kMaxStages];
        int count = 0;
        if (!ParseStages(a.stages, codes, &count) || !packer.SetStages(codes, count)) {
            fprintf(stderr, "varneth-far: --stages takes 1 to 4 codes of 1, 2 or 3, separated by commas\n");
            return 2;
        }
    }
    packer.SetStore(a.store);
    if (!packer.AddDirectory(a.positional[1]) || !packer.Write(a.positional[0])) {
        fprintf(stderr, "varneth-far: packing %s failed\n", a.positional[0]);
        return 1;
    }
    printf("%s: %d files\n", a.positional[0], packer.FileCount());
    return 0;
}

int List(const Arguments& a)
{
    if (a.positional.size() != 1 || a.stages || a.store || a.output) return Usage();
    Archive archive;
    if (!OpenOne(&archive, a.positional[0], a.password)) return 1;
    for (const ArchiveFileInfo& f : archive.ListFiles(0))
        printf("%s\t%u\t%s\n", f.path.c_str(), f.size, f.packed ? "packed" : "stored");
    return 0;
}

int Extract(const Arguments& a)
{
    if (a.positional.size() != 2 || a.stages || a.store) return Usage();
    Archive archive;
    if (!OpenOne(&archive, a.positional[0], a.password)) return 1;
    Archive::EntryStatus status;
    std::unique_ptr<FileReader> reader(archive.OpenArchivedFile(a.positional[1], &status));
    if (status == Archive::EntryStatus::NotFound) {
        fprintf(stderr, "varneth-far: %s is not in %s\n", a.positional[1], a.positional[0]);
        return 1;
    }
    if (!reader) {
        fprintf(stderr, "varneth-far: %s is damaged (checksum or bounds failure)\n", a.positional[1]);
        return 3;
    }
    size_t size = static_cast<size_t>(reader->Size());
    if (a.output) {
        FileWriter writer(a.output, true);
        if (!writer.IsOpen() || writer.Write(reader->Data(), 1, size) != size) {
            fprintf(stderr, "varneth-far: cannot write %s\n", a.output);
            return 1;
        }
        return 0;
    }
    if (fwrite(reader->Data(), 1, size, stdout) != size || fflush(stdout) != 0) return 1;
    return 0;
}

int Verify(const Arguments& a)
{
    if (a.positional.size() != 1 || a.stages || a.store || a.output) return Usage();
    Archive archive;
    if (!OpenOne(&archive, a.positional[0], a.password)) return 1;
    int bad = 0;
    std::vector<ArchiveFileInfo> files = archive.ListFiles(0);
    for (const ArchiveFileInfo& f : files) {
        // Empty entries are read from disk by the engine; nothing to check.
        if (f.size == 0) continue;
        Archive::EntryStatus status;
        std::unique_ptr<FileReader> reader(archive.OpenArchivedFile(f.path.c_str(), &status));
        if (!reader) {
            printf("bad\t%s\n", f.path.c_str());
            ++bad;
        }
    }
    printf("%zu files, %d bad\n", files.size(), bad);
    return bad == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    Services services;
    Arguments a = Parse(argc - 2, argv + 2);
    if (!a.ok) return Usage();
    const char* verb = argv[1];
    if (strcmp(verb, "pack") == 0) return Pack(a);
    if (strcmp(verb, "list") == 0) return List(a);
    if (strcmp(verb, "extract") == 0) return Extract(a);
    if (strcmp(verb, "verify") == 0) return Verify(a);
    return Usage();
}
