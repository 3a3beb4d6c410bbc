// varneth-far: builds and checks the engine's data archives.
// Exit codes: 0 done, 1 failed (missing entry, bad entries, refused names,
// unreadable or unwritable files), 2 wrong arguments, 3 an entry failed its
// checksums.
#include "resources/archive.h"
#include "resources/archive_packer.h"
#include "resources/contained_path.h"
#include "resources/error_log.h"
#include "resources/file_reader.h"
#include "resources/file_writer.h"
#include "resources/language_file.h"
#include "resources/option_parser.h"
#include "resources/services.h"
#include "resources/text_table.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace varneth;

// Each row holds the option, the name of its value (null for a flag such as --store that takes
// none) and its help text. The parser accepts any of them with any verb; each verb checks with Has
// which ones it allows.
const OptionSpec kOptions[] = {
    {"--password", "PW", "password that scrambles (pack) or unscrambles the\nentries"},
    {"--stages", "C1,C2,...", "pack: stage codes in reading order, at most four"},
    {"--store", nullptr, "pack: store every file as it is"},
    {"-o", "FILE", "extract: write the entry to FILE instead of stdout"},
    {"-d", "DIR", "extract: write NAME, or every entry, under its own\npath inside DIR"},
};

// The option count comes from the array itself, so a row added to kOptions needs no other change.
// The exit statuses in the help are the ones main and the verbs return.
const ProgramSpec kProgram = {
    "varneth-far",
    "pack OUT.far DIR [--password PW] [--stages C1,C2,...|--store]\n"
    "list ARCHIVE [--password PW]\n"
    "extract ARCHIVE NAME [--password PW] [-o FILE]\n"
    "extract ARCHIVE [NAME] [--password PW] -d DIR\n"
    "verify ARCHIVE [--password PW]",
    "Builds and checks the data archives of the Varneth engine.",
    kOptions,
    static_cast<int>(sizeof kOptions / sizeof kOptions[0]),
    "Verbs:\n"
    "  pack     stores every file under DIR by its path relative to DIR. Pack the\n"
    "           folder that holds data/, so that names start with \"data/\". Left\n"
    "           out: OUT itself, other .far archives, errorlog.html and anything\n"
    "           in a screenshots/ folder. Stage codes: 1 run-length, 2 block\n"
    "           repeat, 3 Huffman; without --stages each file gets the smallest\n"
    "           of several chains, or is stored when nothing is smaller.\n"
    "  list     prints one line per file: path, original size, stored size and\n"
    "           the stage chain (\"stored\" for files kept as they are).\n"
    "  extract  writes one entry; it never reads the disk instead. With -d it\n"
    "           writes NAME, or every entry, under its own path inside DIR;\n"
    "           names that would leave DIR (absolute, \"..\", drive letters,\n"
    "           device names such as CON, control characters) are refused, and\n"
    "           so are links or files met in DIR where a folder or file goes.\n"
    "  verify   unpacks every entry and checks its checksums.\n"
    "\n"
    "Without --password nothing is scrambled; the player opens its archive with\n"
    "the password of its install settings, \"bramwick!\" unless changed there.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  missing entry, bad entries, refused names, unreadable or unwritable files\n"
    "  2  wrong use\n"
    "  3  the entry failed its checksums\n",
};

// Engine errors go to stderr; the texts come from the language file of the
// working directory or of the install.
void PrintErrors(void* quiet, uint32_t colour, const char* text)
{
    // Only error-coloured lines with text reach stderr, and none while the flag behind quiet is
    // true; every other colour is dropped.
    if (colour == kColourError && text[0] && !*static_cast<bool*>(quiet)) fprintf(stderr, "varneth-far: %s\n", text);
}

// Sets the language table and error log as the engine's globals for the run and clears them when
// destroyed; main makes it only after the verb check, so usage errors never go through the log.
struct Services {
    ErrorLog log{"varneth-far", false, false};
    TextTable table;
    // list and verify say per entry what failed; the engine's own line for
    // each would bury the summary under as many copies.
    bool quiet = false;
    Services()
    {
        // Without the language file keyed messages stay empty and unshown
        // (an empty table would report every key as missing instead).
        const std::string language = FindLanguageFile();
        if (!language.empty()) {
            table.Load(language.c_str());
            gTextTable = &table;
        }
        gErrorLog = &log;
        // The sink keeps a pointer to quiet, so when List or Verify later sets the flag, the next
        // engine message is already silenced.
        log.SetSink(PrintErrors, &quiet);
    }
    // The globals are cleared so nothing reaches the table or log once they go away with this
    // object.
    ~Services()
    {
        gErrorLog = nullptr;
        gTextTable = nullptr;
    }
};

// "3,1" -> {3, 1}; false on anything but 1 to 4 codes of 1, 2 or 3.
bool ParseStages(const char* text, uint8_t* codes, int* count)
{
    *count = 0;
    // Each pass reads one digit and then the character after it, which must end the text or be a
    // comma; the loop header then steps past the comma. Trace "3,1": 3 stored, comma, 1 stored,
    // end, count 2. Empty text, "3," and "31" fail at the digit or separator check, and a fifth
    // code fails the count check before anything is stored.
    for (const char* c = text;; ++c) {
        if (*c < '1' || *c > '3' || *count == ArchivePacker::kMaxStages) return false;
        codes[(*count)++] = static_cast<uint8_t>(*c - '0');
        ++c;
        if (*c == 0) return true;
        if (*c != ',') return false;
    }
}

// "3,1" for the stage byte, in reading order.
std::string StageChain(uint8_t stages)
{
    std::string chain;
    // Slots are read in order and empty ones skipped, so a byte holding codes 3 then 1 gives
    // "3,1"; a byte with no stage at all gives "none".
    for (int n = 0; n < PackedStream::kMaxStages; ++n) {
        const int code = PackedStream::StageAt(stages, n);
        if (code == PackedStream::kNoStage) continue;
        if (!chain.empty()) chain += ',';
        chain += static_cast<char>('0' + code);
    }
    return chain.empty() ? "none" : chain;
}

// The archive name is reported here once, so each verb only has to return 1.
bool OpenOne(Archive* archive, const char* fileName, const char* password)
{
    if (archive->OpenArchive(fileName, password)) return true;
    fprintf(stderr, "varneth-far: cannot open archive %s\n", fileName);
    return false;
}

// A wrong password turns every packed entry into noise that fails its
// checksums; damage rarely hits all of them.
void HintAtPassword(int packedChecked, int packedBad, const char* password)
{
    // Silent unless at least one packed entry was checked and every one failed: 3 bad out of 3
    // prints the hint, 2 out of 3 does not.
    if (packedChecked == 0 || packedBad < packedChecked) return;
    fprintf(stderr, "varneth-far: every packed entry failed its checksums: is the password right? (%s)\n",
            password ? "--password was given" : "no --password was given");
}

int Pack(const OptionParser& args)
{
    // Positional 0 is the verb, so the three positionals are pack, OUT.far and DIR.
    if (args.PositionalCount() != 3) return args.UsageError("pack takes OUT.far and DIR");
    if (args.Has("--store") && args.Has("--stages")) return args.UsageError("--store and --stages exclude each other");
    if (args.Has("-o") || args.Has("-d")) return args.UsageError("-o and -d belong to extract");
    const char* out = args.Positional(1);
    const char* dir = args.Positional(2);
    ArchivePacker packer;
    // An absent --password gives a null Value, which is passed on as it is; only a too-long
    // password is refused.
    if (!packer.SetPassword(args.Value("--password")))
        return args.UsageError("the password is longer than %d characters", PackedStream::kMaxPassword);
    if (const char* stages = args.Value("--stages")) {
        uint8_t codes[ArchivePacker::kMaxStages];
        int count = 0;
        // Both the text form and the packer's own limits must accept the codes; either refusal is
        // wrong use.
        if (!ParseStages(stages, codes, &count) || !packer.SetStages(codes, count))
            return args.UsageError("--stages takes 1 to 4 codes of 1, 2 or 3, separated by commas");
    }
    packer.SetStore(args.Has("--store"));

    // The error_code overloads keep filesystem failures from throwing; a failed lookup makes
    // exists false and is reported as a missing folder.
    std::error_code error;
    if (!std::filesystem::exists(dir, error)) {
        fprintf(stderr, "varneth-far: %s does not exist\n", dir);
        return 1;
    }
    if (!std::filesystem::is_directory(dir, error)) {
        fprintf(stderr, "varneth-far: %s is not a folder\n", dir);
        return 1;
    }
    // OUT is passed along with DIR; the help text lists OUT itself among the files left out.
    if (!packer.AddDirectory(dir, out)) {
        fprintf(stderr, "varneth-far: packing %s failed\n", out);
        return 1;
    }
    // No archive is written for zero files; the message tells a folder that held only left-out
    // files from a truly empty one.
    if (packer.FileCount() == 0) {
        if (packer.LeftOutCount() > 0)
            fprintf(stderr, "varneth-far: %s holds no files to pack (%d left out: archives, errorlog.html, screenshots)\n",
                    dir, packer.LeftOutCount());
        else
            fprintf(stderr, "varneth-far: %s is an empty folder\n", dir);
        return 1;
    }
    // Only a warning: the archive is still written, since such names pack fine but are not the
    // ones the player asks for.
    if (packer.LooksLikeInsideOfData())
        fprintf(stderr,
                "varneth-far: warning: no name starts with \"data/\": %s looks like the inside of a data folder, and\n"
                "the player asks for names like \"data/scripts/engine.ini\"; pack the folder that holds data/ instead\n",
                dir);
    if (!packer.Write(out)) {
        fprintf(stderr, "varneth-far: cannot write %s\n", out);
        return 1;
    }
    if (packer.LeftOutCount() > 0)
        printf("%s: %d files (%d left out: archives, errorlog.html, screenshots)\n", out, packer.FileCount(),
               packer.LeftOutCount());
    else
        printf("%s: %d files\n", out, packer.FileCount());
    return 0;
}

// Prints tab-separated lines of path, original size, stored size and stage chain.
int List(const OptionParser& args, Services* services)
{
    if (args.PositionalCount() != 2) return args.UsageError("list takes one ARCHIVE");
    if (args.Has("--stages") || args.Has("--store") || args.Has("-o") || args.Has("-d"))
        return args.UsageError("list takes only --password");
    const char* password = args.Value("--password");
    Archive archive;
    if (!OpenOne(&archive, args.Positional(1), password)) return 1;
    int packedChecked = 0, packedBad = 0;
    // Engine errors are silenced from here on; each failure shows in the listing itself.
    services->quiet = true;
    for (const ArchiveFileInfo& f : archive.ListFiles(0)) {
        uint8_t stages = 0;
        // Read before the stored check but used only for packed entries; a packed entry whose
        // stage byte cannot be read shows as damaged.
        const bool headerRead = f.size > 0 && archive.EntryStages(f.path.c_str(), &stages);
        // Stored and empty entries print their size twice, since nothing was packed.
        if (!f.packed || f.size == 0) {
            printf("%s\t%u\t%u\tstored\n", f.path.c_str(), f.size, f.size);
            continue;
        }
        // The original size is known only once the entry is unpacked.
        ++packedChecked;
        Archive::EntryStatus status;
        std::unique_ptr<FileReader> reader(archive.OpenArchivedFile(f.path.c_str(), &status));
        // A failed unpack prints "?" for the original size and makes the exit status 1.
        if (!reader) ++packedBad;
        std::string original = reader ? std::to_string(reader->Size()) : "?";
        printf("%s\t%s\t%u\t%s\n", f.path.c_str(), original.c_str(), f.size,
               headerRead ? StageChain(stages).c_str() : "damaged");
    }
    HintAtPassword(packedChecked, packedBad, password);
    return packedBad == 0 ? 0 : 1;
}

// Writes bytes to a path PrepareContainedPath made; a file cut short by a
// failed write never appears under the name (see FileWriter).
bool WriteWhole(const std::string& path, const uint8_t* data, size_t size)
{
    // Only a size-zero write is skipped, so an empty entry still becomes an empty file once Close
    // succeeds.
    FileWriter writer(path.c_str(), false, true);
    const bool written = size == 0 || writer.Write(data, 1, size) == size;
    // Close runs even after a failed write, and both must succeed.
    const bool ok = writer.Close() && written;
    // EIO is reported when the writer holds no error code of its own.
    if (!ok) fprintf(stderr, "varneth-far: cannot write %s: %s\n", path.c_str(), strerror(writer.Error() ? writer.Error() : EIO));
    return ok;
}

// NAME (when given), or every entry, under its own path inside the folder.
// The paths come from the archive or its user, so each is checked before
// anything is written; a refused or damaged entry is reported and the rest
// go on.
int ExtractToFolder(const OptionParser& args, Archive* archive, const char* folder)
{
    // An existing folder is accepted; any other mkdir failure ends the run before an entry is
    // read.
    if (mkdir(folder, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "varneth-far: cannot make folder %s\n", folder);
        return 1;
    }
    // Three positionals are extract, ARCHIVE and NAME.
    if (args.PositionalCount() == 3) {
        // Found the way the engine finds it, written under the name as given.
        const char* name = args.Positional(2);
        Archive::EntryStatus status;
        std::unique_ptr<FileReader> reader(archive->OpenArchivedFile(name, &status));
        // A missing entry is told apart from one that exists but cannot be read: missing gives 1,
        // unreadable gives 3.
        if (status == Archive::EntryStatus::NotFound) {
            fprintf(stderr, "varneth-far: %s is not in %s\n", name, args.Positional(1));
            return 1;
        }
        if (!reader) {
            fprintf(stderr, "varneth-far: %s failed its checksums or bounds: damaged, or the password is wrong\n", name);
            return 3;
        }
        std::string path;
        // The name is checked only after the entry was found and read, so a refused name exits 1
        // even for a good entry.
        if (!PrepareContainedPath(folder, name, &path)) {
            fprintf(stderr, "varneth-far: %s is not written: not a plain name inside %s\n", name, folder);
            return 1;
        }
        return WriteWhole(path, reader->Data(), static_cast<size_t>(reader->Size())) ? 0 : 1;
    }
    int refused = 0, damaged = 0, written = 0;
    // No single failure stops the loop: every entry is tried and ends up counted as damaged,
    // refused or written.
    for (const ArchiveFileInfo& file : archive->ListFiles(0)) {
        // An empty entry has no bytes to read (the engine reads such names
        // from disk); it becomes an empty file.
        std::unique_ptr<FileReader> reader(file.size > 0 ? archive->OpenListedFile(0, file) : nullptr);
        if (file.size > 0 && !reader) {
            fprintf(stderr, "varneth-far: %s failed its checksums or bounds\n", file.path.c_str());
            ++damaged;
            continue;
        }
        std::string path;
        if (!PrepareContainedPath(folder, file.path.c_str(), &path)) {
            fprintf(stderr, "varneth-far: entry %s is not written: not a plain name inside %s\n", file.path.c_str(),
                    folder);
            ++refused;
            continue;
        }
        // A failed write counts as refused, which leads to exit status 1.
        if (!WriteWhole(path, reader ? reader->Data() : nullptr, reader ? static_cast<size_t>(reader->Size()) : 0)) {
            ++refused;
            continue;
        }
        ++written;
    }
    printf("%d files written to %s\n", written, folder);
    // Damage outranks refusals: one damaged entry makes the status 3 whatever else failed.
    if (damaged > 0) return 3;
    return refused > 0 ? 1 : 0;
}

int Extract(const OptionParser& args)
{
    const char* folder = args.Value("-d");
    // With -d, NAME is optional, so two or three positionals; without -d, exactly ARCHIVE and NAME
    // are needed.
    if (folder ? args.PositionalCount() < 2 || args.PositionalCount() > 3 : args.PositionalCount() != 3)
        return args.UsageError(folder ? "extract -d takes ARCHIVE and at most one NAME" : "extract takes ARCHIVE and NAME");
    if (args.Has("--stages") || args.Has("--store")) return args.UsageError("extract takes only --password, -o and -d");
    if (folder && args.Has("-o")) return args.UsageError("-o and -d exclude each other");
    const char* archiveName = args.Positional(1);
    Archive archive;
    if (!OpenOne(&archive, archiveName, args.Value("--password"))) return 1;
    // The folder path branches off after the shared open; everything below handles one named
    // entry.
    if (folder) return ExtractToFolder(args, &archive, folder);
    const char* name = args.Positional(2);
    Archive::EntryStatus status;
    std::unique_ptr<FileReader> reader(archive.OpenArchivedFile(name, &status));
    if (status == Archive::EntryStatus::NotFound) {
        fprintf(stderr, "varneth-far: %s is not in %s\n", name, archiveName);
        return 1;
    }
    if (!reader) {
        fprintf(stderr, "varneth-far: %s failed its checksums or bounds: damaged, or the password is wrong\n", name);
        return 3;
    }
    size_t size = static_cast<size_t>(reader->Size());
    if (const char* output = args.Value("-o")) return WriteWhole(output, reader->Data(), size) ? 0 : 1;
    // Without -o the bytes go to stdout; a short write or a failed flush gives 1 without a
    // message.
    if (fwrite(reader->Data(), 1, size, stdout) != size || fflush(stdout) != 0) return 1;
    return 0;
}

int Verify(const OptionParser& args, Services* services)
{
    if (args.PositionalCount() != 2) return args.UsageError("verify takes one ARCHIVE");
    if (args.Has("--stages") || args.Has("--store") || args.Has("-o") || args.Has("-d"))
        return args.UsageError("verify takes only --password");
    const char* password = args.Value("--password");
    Archive archive;
    if (!OpenOne(&archive, args.Positional(1), password)) return 1;
    int bad = 0, packedChecked = 0, packedBad = 0;
    // The list is kept so its size can be printed after the loop; that total includes the empty
    // entries, which are not checked.
    std::vector<ArchiveFileInfo> files = archive.ListFiles(0);
    services->quiet = true;
    for (const ArchiveFileInfo& f : files) {
        // Empty entries are read from disk by the engine; nothing to check.
        if (f.size == 0) continue;
        // Adding the bool counts only packed entries, the ones HintAtPassword weighs; a bad stored
        // entry counts in bad but never toward the hint.
        packedChecked += f.packed;
        Archive::EntryStatus status;
        std::unique_ptr<FileReader> reader(archive.OpenArchivedFile(f.path.c_str(), &status));
        if (!reader) {
            printf("bad\t%s\n", f.path.c_str());
            ++bad;
            packedBad += f.packed;
        }
    }
    printf("%zu files, %d bad\n", files.size(), bad);
    HintAtPassword(packedChecked, packedBad, password);
    // Any bad entry, stored or packed, makes the status 1.
    return bad == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    OptionParser args(kProgram);
    int exitCode = 0;
    // Parse returning false has already decided the run and left its status in exitCode.
    if (!args.Parse(argc, argv, &exitCode)) return exitCode;
    if (args.PositionalCount() == 0) return args.UsageError("no verb: pack, list, extract or verify");
    // Made only once a verb is present; pack and extract leave quiet false, so their engine errors
    // still reach stderr.
    Services services;
    const char* verb = args.Positional(0);
    if (strcmp(verb, "pack") == 0) return Pack(args);
    if (strcmp(verb, "list") == 0) return List(args, &services);
    if (strcmp(verb, "extract") == 0) return Extract(args);
    if (strcmp(verb, "verify") == 0) return Verify(args, &services);
    // An unrecognised verb is wrong use, and the verb is echoed back in the message.
    return args.UsageError("unknown verb \"%s\": pack, list, extract or verify", verb);
}
