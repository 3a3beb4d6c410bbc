// Damaged productions: copies of the sample production with one file damaged
// in a seeded way (cut short, bytes flipped, inserted or zeroed, a 32-bit
// value or a script's number set to an extreme) are played by the real
// player, read by the tools and toured through every scene in a child
// process. None of them may crash, hang or run away with memory; each case
// is reproduced from its seed alone.
//
// CI runs kDefaultCases seeds. scripts/robustness.sh runs many more through
// the same test with VARNETH_DAMAGE_CASES (how many), VARNETH_DAMAGE_SEED
// (the first seed), VARNETH_DAMAGE_KEEP (a folder that keeps the copy of
// every failing case), VARNETH_DAMAGE_HANG_SECONDS (the hang limit) and
// VARNETH_DAMAGE_BIN (the folder of the player and tools under test).
#include "support/damaged_production.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace varneth {
namespace {

namespace fs = std::filesystem;

constexpr int kDefaultCases = 30;
constexpr int kDefaultFirstSeed = 1;

int EnvInt(const char* name, int fallback)
{
    const char* value = getenv(name);
    if (!value || !value[0]) return fallback;
    char* end = nullptr;
    const long parsed = strtol(value, &end, 10);
    return end && *end == 0 && parsed > 0 && parsed < 1000000000 ? static_cast<int>(parsed) : fallback;
}

TEST(DamageCase, SameSeedGivesTheSameDamage)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    for (uint64_t seed : {1u, 2u, 77u, 123456u}) {
        const test::DamageCase a = test::MakeDamageCase(source, seed);
        const test::DamageCase b = test::MakeDamageCase(source, seed);
        EXPECT_EQ(a.file, b.file);
        EXPECT_EQ(a.description, b.description);
        EXPECT_TRUE(a.bytes == b.bytes) << a.description;
        EXPECT_FALSE(a.bytes == source.Bytes(a.file)) << "seed " << seed << " left " << a.file << " whole";
    }
}

TEST(DamageCase, EveryKindOfFileAndDamageIsReached)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    std::vector<int> categories(test::kDamageCategoryCount);
    std::vector<int> kinds(test::kDamageKindCount);
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        const test::DamageCase c = test::MakeDamageCase(source, seed);
        ++categories[static_cast<size_t>(c.category)];
        ++kinds[static_cast<size_t>(c.kind)];
    }
    for (int i = 0; i < test::kDamageCategoryCount; ++i)
        EXPECT_GT(categories[static_cast<size_t>(i)], 20) << test::DamageCategoryName(static_cast<test::DamageCategory>(i));
    for (int i = 0; i < test::kDamageKindCount; ++i)
        EXPECT_GT(kinds[static_cast<size_t>(i)], 20) << test::DamageKindName(static_cast<test::DamageKind>(i));
}

TEST(DamagedProduction, SeededDamageNeitherCrashesNorHangs)
{
    const test::DamageSource& source = test::SampleProduction();
    if (!source.ok) GTEST_SKIP() << source.error;
    test::DamageRunOptions options;
    options.hangSeconds = EnvInt("VARNETH_DAMAGE_HANG_SECONDS", options.hangSeconds);
    if (const char* keep = getenv("VARNETH_DAMAGE_KEEP")) options.keepFolder = keep;
    const int cases = EnvInt("VARNETH_DAMAGE_CASES", kDefaultCases);
    const int first = EnvInt("VARNETH_DAMAGE_SEED", kDefaultFirstSeed);

    test::ScratchDir work;
    int failures = 0;
    int withError = 0;
    for (int i = 0; i < cases; ++i) {
        const uint64_t seed = static_cast<uint64_t>(first) + static_cast<uint64_t>(i);
        const test::DamageCase damage = test::MakeDamageCase(source, seed);
        const test::DamageOutcome outcome = test::RunDamageCase(source, damage, work.Path(), options);
        if (outcome.errorLines > 0) ++withError;
        printf("%s\n", outcome.summary.c_str());
        fflush(stdout);
        if (!outcome.ok) {
            ++failures;
            ADD_FAILURE() << outcome.summary << "\n" << outcome.detail;
        }
    }
    printf("damaged productions: %d cases from seed %d, %d failed, %d logged an error\n", cases, first, failures,
           withError);
}

} // namespace
} // namespace varneth
