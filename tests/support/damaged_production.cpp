/*
 * Builds and runs damage tests against the sample production. SampleProduction loads the built
 * production's files once and sorts the played ones by category. MakeDamageCase derives a
 * category, a file, a layout and a kind of damage from a seed and applies it through Damage.
 * RunDamageCase writes the production with that file replaced into a folder, runs the player, a
 * tour and the tools that read the file as child processes, and turns their statuses, log error
 * lines and peak memory into a summary. Every choice comes from the seeded generator, so one seed
 * gives one case for a given production.
 */
#include "support/damaged_production.h"

#include "support/child_process.h"
#include "support/playthrough.h"
#include "support/test_util.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace varneth::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "bramwick!";
constexpr const char* kArchiveName = "invitation.far";
constexpr const char* kLanguageFile = "data/languages/language_eng.txt";
// Bytes near the start (headers, counts) and near the end of an archive
// (its directory and trailer) are hit more often than the bulk.
constexpr size_t kHeadSpan = 512;
constexpr size_t kTailSpan = 4096;
// 32-bit values from 1 to this look like counts, sizes, offsets or indices.
constexpr uint32_t kCountLike = 1u << 20;

// SplitMix64: small, fast and the same everywhere.
struct Rng {
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n), 0 for n == 0.
    size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }
};

bool EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool IsText(DamageCategory c)
{
    return c == DamageCategory::Script || c == DamageCategory::Language;
}

// The files the player reads: setup.ini, the menu's pictures and its title
// font only matter with the setup menu on, which the sample production
// leaves off.
bool IsPlayed(const std::string& file)
{
    if (EndsWith(file, ".ini"))
        return file == "data/scripts/engine.ini" || file == "data/scripts/scene.ini" ||
               file == "data/scripts/specialfx.ini";
    // rfind with start position 0 only tests whether the name begins with the folder prefix.
    return file.rfind("data/textures/menu/", 0) != 0 && file != "data/fonts/title.fnt";
}

// The order of the tests matters. The language file and the height map are matched by full name
// before the suffix tests; otherwise both would fall through to Texture, as does any file no test
// names.
DamageCategory CategoryOf(const std::string& file)
{
    if (file == kArchiveName) return DamageCategory::Archive;
    if (file == kLanguageFile) return DamageCategory::Language;
    if (file == "data/textures/terrain/height.bmp") return DamageCategory::HeightMap;
    if (EndsWith(file, ".ini")) return DamageCategory::Script;
    if (EndsWith(file, ".fob")) return DamageCategory::Object;
    if (EndsWith(file, ".fnt")) return DamageCategory::Font;
    if (file.rfind("data/music/", 0) == 0) return DamageCategory::Music;
    return DamageCategory::Texture;
}

std::string Hex(size_t v)
{
    char text[32];
    snprintf(text, sizeof text, "0x%zx", v);
    return text;
}

size_t Position(Rng& rng, size_t size, bool archive)
{
    if (size == 0) return 0;
    // The head case takes 40 of 100 rolls. For archives, rolls 40 to 69 take the tail; all other
    // rolls pick any place. Example: a 10000-byte archive with roll 55 gives 9999 minus
    // Below(4096), a position from 5904 to 9999.
    const size_t roll = rng.Below(100);
    if (roll < 40) return rng.Below(std::min(size, kHeadSpan));
    if (archive && roll < 70) return size - 1 - rng.Below(std::min(size, kTailSpan));
    return rng.Below(size);
}

bool IsNumberStart(const std::vector<uint8_t>& b, size_t i)
{
    const char c = static_cast<char>(b[i]);
    const char before = i > 0 ? static_cast<char>(b[i - 1]) : ' ';
    // A character directly after a letter, digit, underscore, dot or $ lies inside a name or
    // number already, so only the first character of a number counts. The start of the file counts
    // as preceded by a space.
    if (isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '.' || before == '$') return false;
    if (c == '$') return true;
    // A sign counts only when a digit follows it, so a lone '-' in text is not a number.
    if (c == '-' || c == '+') return i + 1 < b.size() && isdigit(b[i + 1]);
    return isdigit(static_cast<unsigned char>(c)) != 0;
}

size_t NumberEnd(const std::vector<uint8_t>& b, size_t i)
{
    size_t j = i + 1;
    // Example: from the '1' of "1.5e-3," the end lands on the comma, since a sign is taken only
    // right after e or E; in "3-4" the number stops before the '-'.
    while (j < b.size() && (isalnum(b[j]) || b[j] == '.' || ((b[j] == '-' || b[j] == '+') && (b[j - 1] == 'e' || b[j - 1] == 'E'))))
        ++j;
    return j;
}

void Damage(Rng& rng, DamageCase* c)
{
    std::vector<uint8_t>& b = c->bytes;
    const bool archive = c->category == DamageCategory::Archive;
    const size_t size = b.size();
    std::string what;
    switch (c->kind) {
    case DamageKind::Truncate: {
        // Truncate passes false, so there is no tail case: 40% of the time the new length is
        // within the first 512 bytes. Position is always below size, so a non-empty file always
        // gets shorter.
        const size_t length = Position(rng, size, false);
        b.resize(length);
        what = "cut to " + std::to_string(length) + " of " + std::to_string(size) + " bytes";
        break;
    }
    case DamageKind::Flip: {
        const size_t count = 1 + rng.Below(8);
        what = std::to_string(count) + " bytes flipped at";
        for (size_t i = 0; i < count; ++i) {
            const size_t at = Position(rng, size, archive);
            // XOR with a value from 1 to 255 always changes the byte. Several flips can land on
            // the same position.
            b[at] ^= static_cast<uint8_t>(1 + rng.Below(255));
            what += " " + Hex(at);
        }
        break;
    }
    case DamageKind::Insert: {
        // Passing size + 1 lets the position equal size, so the extra bytes can also go at the
        // very end.
        const size_t at = Position(rng, size + 1, archive);
        const size_t count = 1 + rng.Below(64);
        std::vector<uint8_t> extra(count);
        for (uint8_t& x : extra) x = static_cast<uint8_t>(rng.Next());
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
        what = std::to_string(count) + " bytes inserted at " + Hex(at);
        break;
    }
    case DamageKind::Zero: {
        const size_t at = Position(rng, size, archive);
        // The run is a power of two from 1 to 4096 bytes, cut at the end of the file. For example,
        // position 100 in a 120-byte file with 64 drawn zeroes 20 bytes.
        const size_t count = std::min(size - at, static_cast<size_t>(1) << rng.Below(13));
        std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + count), 0);
        what = std::to_string(count) + " bytes zeroed at " + Hex(at);
        break;
    }
    case DamageKind::Extreme32: {
        const uint32_t kValues[] = {0u,          1u,          0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffffeu,
                                    0x7ffffffeu, 0x00010000u, 0x01000000u, 0x40000000u, static_cast<uint32_t>(size),
                                    static_cast<uint32_t>(size + 1)};
        // Half the time a value that looks like a count, size, offset or
        // index (a small number), which is what a damaged header most
        // often gets wrong; else any place.
        size_t at = Position(rng, size, archive);
        // Clearing the two low bits aligns the position to 4 bytes, for example 0x1f to 0x1c.
        if (rng.Below(2)) at &= ~static_cast<size_t>(3);
        if (rng.Below(2)) {
            std::vector<size_t> counts;
            // Every offset is scanned, aligned or not, and read little-endian. The bytes 10 00 00
            // 00 read as 16, which falls in the count-like range.
            for (size_t i = 0; i + 4 <= size; ++i) {
                const uint32_t v = static_cast<uint32_t>(b[i]) | static_cast<uint32_t>(b[i + 1]) << 8 |
                                   static_cast<uint32_t>(b[i + 2]) << 16 | static_cast<uint32_t>(b[i + 3]) << 24;
                if (v >= 1 && v <= kCountLike) counts.push_back(i);
            }
            if (!counts.empty()) at = counts[rng.Below(counts.size())];
        }
        // Moves the position back so that all four bytes lie inside the file.
        if (at + 4 > size) at = size - 4;
        const uint32_t v = kValues[rng.Below(sizeof kValues / sizeof kValues[0])];
        // The value is written lowest byte first, the same order the scan reads.
        for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        what = "32-bit value at " + Hex(at) + " set to " + Hex(v);
        break;
    }
    case DamageKind::ExtremeNumber: {
        static const char* const kNumbers[] = {"2147483647", "-2147483648", "4294967295", "99999999999999999999",
                                               "1e38",       "-1e38",       "3.5e39",     "nan",
                                               "inf",        "-1",          "0",          "$ffffffff"};
        std::vector<size_t> starts;
        for (size_t i = 0; i < size; ++i)
            if (IsNumberStart(b, i)) starts.push_back(i);
        const char* number = kNumbers[rng.Below(sizeof kNumbers / sizeof kNumbers[0])];
        if (starts.empty()) {
            b.insert(b.end(), number, number + strlen(number));
            what = "number " + std::string(number) + " appended";
            break;
        }
        const size_t at = starts[rng.Below(starts.size())];
        const size_t end = NumberEnd(b, at);
        // The old text is kept for the description. The new number can be longer or shorter, so
        // the file may grow or shrink.
        const std::string old(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), number, number + strlen(number));
        what = "number " + old + " at " + Hex(at) + " set to " + number;
        break;
    }
    }
    c->description = c->file + (c->archiveLayout ? " (archive)" : " (loose tree)") + ": " + what;
}

ChildOptions CaseOptions(const std::string& cwd, const std::string& runtime, const std::string& output)
{
    ChildOptions options;
    options.cwd = cwd;
    options.runtime = runtime;
    options.output = output;
    // Every child of a case runs with the address-space limit, so a damaged size that asks for a
    // huge block fails to allocate.
    options.limitAddressSpace = true;
    return options;
}

// The player and tools under test: this build's, or those in the folder
// VARNETH_DAMAGE_BIN names (a long run can go on while the build changes).
std::string Program(const char* name)
{
    const char* folder = getenv("VARNETH_DAMAGE_BIN");
    // An empty VARNETH_DAMAGE_BIN counts as unset.
    return std::string(folder && folder[0] ? folder : VARNETH_BINARY_DIR) + "/" + name;
}

ChildResult RunPlayer(const std::string& cwd, const std::string& runtime, const std::string& output,
                      const DamageRunOptions& options)
{
    return RunChild({Program("varneth"), "--headless", "--frames", std::to_string(options.frames), "--log"},
                    CaseOptions(cwd, runtime, output), options.hangSeconds);
}

std::string Tail(const std::string& text, size_t lines)
{
    size_t at = text.size();
    // A final newline is skipped first. Example: "a\nb\nc\n" with 2 lines steps back to the
    // newline after "a" and returns "b\nc\n". Text with fewer lines comes back whole.
    if (at > 0 && text[at - 1] == '\n') --at;
    for (size_t n = 0; n < lines; ++n) {
        const size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        if (newline == std::string::npos) return text;
        at = newline;
    }
    return text.substr(at + 1);
}

// The error lines of the player's HTML log, as text.
std::vector<std::string> LogErrors(const std::string& html)
{
    std::vector<std::string> lines;
    const std::string mark = "<font color=#ff6060> ";
    // Each search restarts one character past the previous mark. A line with no " <br>" after it
    // runs to the end of the text.
    for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 1)) {
        const size_t begin = at + mark.size();
        const size_t end = html.find(" <br>", begin);
        lines.push_back(html.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return lines;
}

// The tool runs that read the damaged file, by its kind.
std::vector<std::vector<std::string>> ToolRuns(const DamageCase& c)
{
    const std::string inspect = Program("varneth-inspect");
    const std::string far = Program("varneth-far");
    const std::string& f = c.file;
    // The archive is read twice, once to verify and once to list, both with the production's
    // password. Fonts, music, the language file, other textures and the unnamed scripts fall
    // through to the empty list, so only the player and the tour check them.
    if (c.category == DamageCategory::Archive)
        return {{far, "verify", f, "--password", kPassword}, {far, "list", f, "--password", kPassword}};
    if (c.category == DamageCategory::Object) return {{inspect, "object", f, "--time", "40"}};
    if (c.category == DamageCategory::Texture || c.category == DamageCategory::HeightMap) {
        if (EndsWith(f, ".bmp") || EndsWith(f, ".tga") || EndsWith(f, ".jpg") || EndsWith(f, ".fan"))
            return {{inspect, "image", f}};
    }
    if (f == "data/scripts/engine.ini") return {{inspect, "config", f}};
    if (f == "data/scripts/scene.ini")
        return {{inspect, "script", f, "--max-lines", "100", "--command", "SetObjectPath:string", "--command",
                 "SetTexturePath:string", "--command", "SetHUD:string,string,string,string", "--command",
                 "AddObject:int,string,float", "--command", "AddSceneSwitch:int,float,float,float", "--command",
                 "AddTerrain:string,string,string,float,float,float,float,float,float,float", "--command",
                 "AddMusic:string,float,bool"}};
    if (f == "data/scripts/specialfx.ini")
        return {{inspect, "script", f, "--max-lines", "20", "--command", "SetGlowSize:float", "--command",
                 "SetLensBlend:float,float", "--command", "AddGlow:string", "--command",
                 "AddFlare:string,float,float,float,float,float,float"}};
    return {};
}

void ReadTree(const fs::path& root, DamageSource* source)
{
    // Keys are paths relative to root in generic form, such as "data/scripts/scene.ini", which is
    // the form IsPlayed, CategoryOf and ToolRuns compare with. The archive is stored under its
    // bare name.
    for (const auto& entry : fs::recursive_directory_iterator(root / "data")) {
        if (!entry.is_regular_file()) continue;
        source->files[fs::relative(entry.path(), root).generic_string()] = ReadFileBytes(entry.path().string());
    }
    source->files[kArchiveName] = ReadFileBytes((root / kArchiveName).string());
}

} // namespace

const char* DamageCategoryName(DamageCategory category)
{
    static const char* const kNames[] = {"archive", "script", "object", "texture", "height map", "font", "music", "language"};
    // Indexed by the enum's value, so this order must match DamageCategory's. The weights in
    // MakeDamageCase follow the same order.
    return kNames[static_cast<int>(category)];
}

const char* DamageKindName(DamageKind kind)
{
    static const char* const kNames[] = {"truncate", "flip", "insert", "zero", "extreme 32-bit value", "extreme number"};
    return kNames[static_cast<int>(kind)];
}

const std::vector<uint8_t>& DamageSource::Bytes(const std::string& file) const
{
    static const std::vector<uint8_t> kNone;
    auto it = files.find(file);
    // An unknown name gets a shared empty vector; nothing is inserted and nothing is thrown.
    return it == files.end() ? kNone : it->second;
}

const DamageSource& SampleProduction()
{
    static DamageSource source;
    static bool loaded = false;
    if (loaded) return source;
    // loaded is set before the load, so a failed load is not retried; later calls return the same
    // source with its error.
    loaded = true;
    fs::path root;
    // "production" is tried first. A folder counts only when it has both the archive and
    // scene.ini.
    for (const char* folder : {"production", "damage-production"}) {
        const fs::path candidate = fs::path(VARNETH_BINARY_DIR) / folder;
        if (root.empty() && fs::exists(candidate / kArchiveName) && fs::exists(candidate / "data/scripts/scene.ini"))
            root = candidate;
    }
    if (root.empty()) {
        source.error = "the sample production is not built";
        return source;
    }
    ReadTree(root, &source);
    for (const auto& [name, bytes] : source.files) {
        // Empty and unplayed files stay out of byCategory, so cases only damage non-empty files
        // the player reads. They stay in files, though, and are still written out for every run.
        if (bytes.empty()) continue;
        if (!IsPlayed(name)) continue;
        source.byCategory[static_cast<int>(CategoryOf(name))].push_back(name);
    }
    // Each category needs at least one file, because MakeDamageCase indexes byCategory[category]
    // without checking.
    for (int i = 0; i < kDamageCategoryCount; ++i) {
        if (source.byCategory[i].empty()) {
            source.error = std::string("the production has no ") + DamageCategoryName(static_cast<DamageCategory>(i)) + " file";
            return source;
        }
    }
    source.ok = true;
    return source;
}

DamageCase MakeDamageCase(const DamageSource& source, uint64_t seed)
{
    // Weights per category: the archive, scripts and objects carry the most
    // structure, so they get the most cases.
    static const int kWeights[kDamageCategoryCount] = {4, 3, 3, 2, 1, 1, 1, 1};
    Rng rng{seed * 0x2545f4914f6cdd1dull + 1};
    DamageCase c;
    c.seed = seed;
    int roll = static_cast<int>(rng.Below(16));
    int category = 0;
    while (roll >= kWeights[category]) roll -= kWeights[category++];
    c.category = static_cast<DamageCategory>(category);
    const std::vector<std::string>& files = source.byCategory[category];
    c.file = files[rng.Below(files.size())];
    // The archive always uses the archive layout, and the language file uses it half the time. All
    // other categories run as a loose tree.
    c.archiveLayout = c.category == DamageCategory::Archive || (c.category == DamageCategory::Language && rng.Below(2));
    // Non-text categories draw from every kind but the last, which by DamageKindName's order is
    // the extreme number, since that kind edits numbers written as text.
    c.kind = static_cast<DamageKind>(rng.Below(IsText(c.category) ? kDamageKindCount : kDamageKindCount - 1));
    c.bytes = source.Bytes(c.file);
    Damage(rng, &c);
    // Damage that happens to leave the file as it was (a number replaced by
    // itself) becomes a cut instead.
    if (c.bytes == source.Bytes(c.file)) {
        c.kind = DamageKind::Truncate;
        c.bytes = source.Bytes(c.file);
        Damage(rng, &c);
    }
    return c;
}

DamageOutcome RunDamageCase(const DamageSource& source, const DamageCase& damage, const std::string& workFolder,
                            const DamageRunOptions& options)
{
    DamageOutcome outcome;
    const fs::path folder = fs::path(workFolder) / ("seed-" + std::to_string(damage.seed));
    const std::string runtime = (fs::path(workFolder) / "runtime").string();
    std::error_code ec;
    // The seed's folder is cleared before use so files from an earlier run of the same seed do not
    // mix in. The runtime folder is shared by all cases.
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    MakeRuntimeFolder(runtime);
    for (const auto& [name, bytes] : source.files) {
        const bool archive = name == kArchiveName;
        // In the archive layout only the archive and the language file are written; in the loose
        // layout everything but the archive is. The language file is written in both layouts, and
        // the damaged file's bytes take the place of its original.
        if (name != kLanguageFile && archive != damage.archiveLayout) continue;
        WriteFile((folder / name).string(), name == damage.file ? damage.bytes : bytes);
    }

    std::string failures;
    std::string detail;
    const std::string playerOutput = (folder / "player.txt").string();
    const ChildResult played = RunPlayer(folder.string(), runtime, playerOutput, options);
    std::vector<std::string> errors = LogErrors(ReadFileText((folder / "errorlog.html").string()));
    outcome.errorLines = static_cast<int>(errors.size());
    std::string result = "player " + StatusText(played.status) + " in " + std::to_string(static_cast<int>(played.seconds * 1000)) +
                         " ms, " + std::to_string(played.maxResidentKb / 1024) + " MB, " +
                         std::to_string(errors.size()) + " error lines";
    // Exit code 1 is the truth when the damage took a file the run cannot
    // go without (scene.ini inside a damaged archive): then it must say why.
    const bool toldFailure = played.status == 1 && !errors.empty();
    // Exit 1 passes only with at least one log error line. Any other non-zero status, a crash or a
    // hang fails the case.
    if (played.status != 0 && !toldFailure) failures += " player " + StatusText(played.status) + ";";
    // A binary file cut short always shows; a script or the language file
    // cut at a line end is a shorter valid one, and music simply ends early.
    const bool mustShow = damage.kind == DamageKind::Truncate &&
                          (damage.category == DamageCategory::Archive || damage.category == DamageCategory::Object ||
                           damage.category == DamageCategory::Texture || damage.category == DamageCategory::HeightMap ||
                           damage.category == DamageCategory::Font);
    if (mustShow && errors.empty()) failures += " no error line for the damage;";
    // Both values are in kilobytes, since maxResidentKb comes from ru_maxrss.
    if (played.maxResidentKb > options.maxResidentKb)
        failures += " player used " + std::to_string(played.maxResidentKb / 1024) + " MB;";
    // Output and log lines are gathered only when the player failed or used too much memory; a
    // missing error line alone adds no detail.
    if (played.status != 0 || played.maxResidentKb > options.maxResidentKb) {
        detail += "player output:\n" + Tail(ReadFileText(playerOutput), 30);
        detail += "\nlog errors:\n";
        for (size_t i = 0; i < errors.size() && i < 10; ++i) detail += "  " + errors[i] + "\n";
    }

    const std::string tourOutput = (folder / "tour.txt").string();
    // Every scene at half-second steps, so that damage which only shows in a
    // later scene (an animation, the terrain) is met too.
    const ChildResult toured =
        PlayThrough(CaseOptions(folder.string(), runtime, tourOutput), PlaythroughOptions{}, options.hangSeconds).child;
    result += "; tour " + StatusText(toured.status);
    if (toured.status != 0) {
        failures += " tour " + StatusText(toured.status) + ";";
        detail += "tour output:\n" + Tail(ReadFileText(tourOutput), 30);
    }
    if (toured.maxResidentKb > options.maxResidentKb)
        failures += " tour used " + std::to_string(toured.maxResidentKb / 1024) + " MB;";

    const std::string toolOutput = (folder / "tools.txt").string();
    for (const auto& args : ToolRuns(damage)) {
        const ChildResult tool = RunChild(args, CaseOptions(folder.string(), runtime, toolOutput), options.hangSeconds);
        const std::string name = fs::path(args[0]).filename().string() + " " + args[1];
        result += "; " + name + " " + StatusText(tool.status);
        // A tool may exit with any code on damaged input. Only a hang (-1) or a signal (128 and
        // above) counts as a failure.
        if (tool.status < 0 || tool.status >= 128) {
            failures += " " + name + " " + StatusText(tool.status) + ";";
            detail += name + " output:\n" + Tail(ReadFileText(toolOutput), 30);
        }
    }

    outcome.ok = failures.empty();
    outcome.summary = "seed " + std::to_string(damage.seed) + (outcome.ok ? " ok: " : " FAILED:" + failures + " ") +
                      damage.description + " [" + result + "]";
    outcome.detail = detail;
    // A failed case's folder is copied to keepFolder under its "seed-N" name before the work copy
    // goes. Copy errors are ignored.
    if (!outcome.ok && !options.keepFolder.empty()) {
        const fs::path keep = fs::path(options.keepFolder) / folder.filename();
        fs::remove_all(keep, ec);
        fs::create_directories(keep.parent_path(), ec);
        fs::copy(folder, keep, fs::copy_options::recursive, ec);
    }
    // Removed in every case, passed or failed, so the work folder does not grow over a long run.
    fs::remove_all(folder, ec);
    return outcome;
}

} // namespace varneth::test
