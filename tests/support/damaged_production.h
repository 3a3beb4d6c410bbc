#pragma once
// Seeded damage to the sample production, for the robustness tests: one
// file of a copy is cut short, has bytes flipped, inserted or zeroed, a
// 32-bit value set to an extreme, or (in a script) a number set to an
// extreme. The case then runs the real player headless for a few frames,
// the tools over the damaged file, and a child process that tours every
// scene of the production; crashes, hangs and runaway memory fail it, and
// so does a binary file cut short that the player plays without an error
// line.
// The same seed always makes the same damage to the same production.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varneth::test {

enum class DamageCategory { Archive, Script, Object, Texture, HeightMap, Font, Music, Language };
constexpr int kDamageCategoryCount = 8;
enum class DamageKind { Truncate, Flip, Insert, Zero, Extreme32, ExtremeNumber };
constexpr int kDamageKindCount = 6;

const char* DamageCategoryName(DamageCategory category);
const char* DamageKindName(DamageKind kind);

// The sample production's files, read once: the archive and the loose tree.
struct DamageSource {
    bool ok = false;
    std::string error;                                       // why ok is false
    std::map<std::string, std::vector<uint8_t>> files;       // relative path -> bytes
    std::vector<std::string> byCategory[kDamageCategoryCount];

    const std::vector<uint8_t>& Bytes(const std::string& file) const;
};

// The production of this build tree: build/production, or the copy the
// build makes in damage-production when it skips that one (the sanitizer
// build). Not ok (with the reason in error) when neither is there.
const DamageSource& SampleProduction();

struct DamageCase {
    uint64_t seed = 0;
    DamageCategory category = DamageCategory::Archive;
    DamageKind kind = DamageKind::Truncate;
    std::string file;            // the damaged file, relative to the production
    bool archiveLayout = false;  // the archive and the language file only; else the loose tree only
    std::vector<uint8_t> bytes;  // the damaged file's new content
    std::string description;
};

DamageCase MakeDamageCase(const DamageSource& source, uint64_t seed);

struct DamageRunOptions {
    int hangSeconds = 180;       // per process
    int frames = 4;              // frames of the player run
    long maxResidentKb = 2L * 1024 * 1024;
    std::string keepFolder;      // failing cases are copied here when set
};

struct DamageOutcome {
    bool ok = true;
    int errorLines = 0;     // error lines in the player's log
    std::string summary;    // one line: seed, damage, result
    std::string detail;     // on failure: what failed and the ends of the messages
};

// Writes the case's copy under workFolder, runs it and removes the copy
// (unless it failed and options.keepFolder is set).
DamageOutcome RunDamageCase(const DamageSource& source, const DamageCase& damage, const std::string& workFolder,
                            const DamageRunOptions& options);

} // namespace varneth::test
