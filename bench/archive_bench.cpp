// Opening packed archive entries against zlib inflate of the same bytes.
// The content is 16 MiB in three files of the kinds a production ships:
// script-like text, 24-bit texture pixels and object-file-like float data.
// Each stage chain packs them into an archive scrambled with a password;
// one iteration opens all three entries through the Archive (read, unscramble,
// both checksums, every stage, the reader's copy). The zlib run inflates the
// same three files compressed at level 9.
#include "resources/archive.h"
#include "resources/archive_packer.h"
#include "resources/file_reader.h"
#include "resources/packed_stream.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace varneth;
using Bytes = std::vector<uint8_t>;

// 16 << 20 is 16,777,216 bytes and kPart is a third of it, 5,592,405. The third file takes the
// remainder, 5,592,406, so the three files add up to exactly kTotal.
constexpr size_t kTotal = 16u << 20;
constexpr size_t kPart = kTotal / 3;
constexpr const char* kPassword = "bramwick!";

// The fixed seed makes the text identical on every run, so archive sizes and timings can be
// compared between runs. About seven lines in ten are command lines with a quoted path and
// numbers, and the rest are comment lines of five words, each ending in CR LF.
Bytes ScriptText(size_t size)
{
    std::mt19937 rng(1);
    static const char* commands[] = {"AddObject", "SetGeometrie", "AddSceneSwitch", "SetCamera", "SetFade",
                                     "AddKey", "SetBlend", "SetScreenMode", "AddLight", "SetMaterial"};
    static const char* words[] = {"data/objects/", "data/textures/", "ship", "tunnel", "glow", "sky", "terrain",
                                  "camera", "spark", "intro", "outro", "flare", "the", "scene", "light", "and"};
    Bytes out;
    char line[256];
    while (out.size() < size) {
        int kind = static_cast<int>(rng() % 10);
        int n;
        if (kind < 7) {
            // words[rng() % 2] picks one of the two folder prefixes, while words[2 + rng() % 14]
            // picks only among the other fourteen words, so a path never holds two folders.
            n = snprintf(line, sizeof line, "%s \"%s%s%d.fob\" %d %.3f %.3f 0x%06x\r\n", commands[rng() % 10],
                         words[rng() % 2], words[2 + rng() % 14], static_cast<int>(rng() % 40), static_cast<int>(rng() % 5000),
                         (rng() % 20000) / 1000.0, (rng() % 2000) / 100.0, static_cast<unsigned>(rng() & 0xffffff));
        } else {
            n = snprintf(line, sizeof line, "; %s %s %s %s %s\r\n", words[2 + rng() % 14], words[2 + rng() % 14],
                         words[2 + rng() % 14], words[2 + rng() % 14], words[2 + rng() % 14]);
        }
        // snprintf returns the length written without the terminator, so only the line's
        // characters are appended.
        out.insert(out.end(), line, line + n);
    }
    // The last line usually overshoots, and resize cuts it off mid-line so the result is exactly
    // size bytes.
    out.resize(size);
    return out;
}

Bytes TexturePixels(size_t size)
{
    // Painted texture: smooth gradients, a little grain, flat areas and
    // hard-edged shapes, 512 pixels wide, RGB.
    std::mt19937 rng(2);
    Bytes out;
    out.reserve(size);
    int width = 512;
    // Rows run until enough bytes exist; a row is 512 × 3 = 1,536 bytes, so a third of the content
    // takes about 3,641 rows.
    for (int y = 0; out.size() < size; ++y) {
        for (int x = 0; x < width && out.size() < size; ++x) {
            // Tiles of 64 × 64 pixels form a diagonal pattern with one tile in three flat. For
            // example, x = 0, y = 0 gives (0 + 0) % 3 = 0, which is flat, and x = 64, y = 0 gives
            // 1, which is shaded.
            bool flat = ((x / 64) + (y / 64)) % 3 == 0;
            int r = flat ? 40 : static_cast<int>(128 + 100 * std::sin(x * 0.02) * std::cos(y * 0.015));
            int g = flat ? 90 : (x + y) / 4 % 256;
            int b = flat ? 160 : static_cast<int>(96 + 60 * std::sin((x - y) * 0.01));
            if (!flat) {
                // Grain runs from -3 to 3 and is added equally to all three channels; the clamps
                // below keep each sum in 0..255.
                int grain = static_cast<int>(rng() % 7) - 3;
                r += grain, g += grain, b += grain;
            }
            out.push_back(static_cast<uint8_t>(std::clamp(r, 0, 255)));
            out.push_back(static_cast<uint8_t>(std::clamp(g, 0, 255)));
            out.push_back(static_cast<uint8_t>(std::clamp(b, 0, 255)));
        }
    }
    // The size check runs per pixel, so the output can end up to two bytes past size, and resize
    // trims them. 5,592,405 is a multiple of 3, so for kPart no pixel is cut.
    out.resize(size);
    return out;
}

template <typename T>
void Put(Bytes* out, T v)
{
    // Copies the bytes of v in the host's byte order, with no conversion.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    out->insert(out->end(), p, p + sizeof v);
}

Bytes ObjectFloats(size_t size)
{
    // Chunks of a mesh: positions on a bumpy surface, unit normals, UVs,
    // then 16-bit triangle indices, and animation keys (time, value).
    std::mt19937 rng(3);
    Bytes out;
    while (out.size() < size) {
        // Each chunk starts with this 32-bit marker. A chunk is 4 bytes, plus 4,096 vertices × 8
        // floats × 4 bytes (131,072), plus 63 × 63 quads × 6 indices × 2 bytes (47,628), plus
        // 2,000 keys × 8 bytes (16,000), which is 194,704 bytes. The file therefore holds about
        // 28.7 chunks before resize cuts it.
        Put<uint32_t>(&out, 0x474f4d45u);
        int grid = 64;
        for (int j = 0; j < grid; ++j)
            for (int i = 0; i < grid; ++i) {
                float u = i / float(grid - 1), v = j / float(grid - 1);
                float h = 0.3f * std::sin(u * 9.0f) * std::cos(v * 7.0f);
                Put(&out, u * 20.0f - 10.0f);
                Put(&out, h);
                Put(&out, v * 20.0f - 10.0f);
                // The normal is not derived from h; it is a rough tilt, normalised to unit length.
                float nx = -std::cos(u * 9.0f), nz = std::sin(v * 7.0f), ny = 1.0f;
                float len = std::sqrt(nx * nx + ny * ny + nz * nz);
                Put(&out, nx / len);
                Put(&out, ny / len);
                Put(&out, nz / len);
                Put(&out, u);
                Put(&out, v);
            }
        for (int j = 0; j + 1 < grid; ++j)
            for (int i = 0; i + 1 < grid; ++i) {
                uint16_t a = static_cast<uint16_t>(j * grid + i);
                // Each quad gives two triangles, (a, a+1, a+grid) and (a+1, a+grid+1, a+grid). The
                // largest index is 62 × 64 + 62 + 65 = 4,095, which fits in 16 bits.
                for (uint16_t k : {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + grid), static_cast<uint16_t>(a + 1),
                                   static_cast<uint16_t>(a + grid + 1), static_cast<uint16_t>(a + grid)})
                    Put(&out, k);
            }
        for (int k = 0; k < 2000; ++k) {
            Put(&out, static_cast<float>(k));
            // Key values follow a sine of amplitude 90, plus a random offset below 0.1.
            Put(&out, std::sin(k * 0.05f) * 90.0f + (rng() % 100) * 0.001f);
        }
    }
    out.resize(size);
    return out;
}

struct Content {
    std::vector<std::pair<std::string, Bytes>> files;
    Content()
    {
        // The names are the entry names passed to the packer and looked up again when the archive
        // is opened.
        files.push_back({"data/scripts/scene.ini", ScriptText(kPart)});
        files.push_back({"data/textures/wall.bmp", TexturePixels(kPart)});
        files.push_back({"data/objects/ship.fob", ObjectFloats(kTotal - 2 * kPart)});
    }
};

const Content& TheContent()
{
    // Static local: the 16 MiB is generated on first use and shared by every benchmark for the
    // whole run.
    static const Content content;
    return content;
}

struct PackedArchive {
    std::string path;
    size_t archiveSize = 0;
};

// One archive per chain, written once into the temporary directory.
const PackedArchive& ArchiveFor(const std::string& chain)
{
    // Written archives are cached per chain. std::map keeps references to its elements valid
    // across later inserts, so the references returned here stay usable.
    static std::map<std::string, PackedArchive> cache;
    auto it = cache.find(chain);
    if (it != cache.end()) return it->second;
    ArchivePacker packer;
    packer.SetPassword(kPassword);
    uint8_t codes[4];
    int count = 0;
    // Only the digits 1 to 3 become stage codes, and hyphens and letters are skipped. "3-1-2-1"
    // gives {3, 1, 2, 1} with count 4, filling codes, while "auto" gives count 0.
    for (char c : chain)
        if (c >= '1' && c <= '3') codes[count++] = static_cast<uint8_t>(c - '0');
    // "store" has no digits and is packed with SetStore instead of a stage list.
    if (chain == "store") packer.SetStore(true);
    else packer.SetStages(codes, count);
    for (const auto& [name, bytes] : TheContent().files) packer.AddFile(name.c_str(), bytes.data(), bytes.size());
    PackedArchive a;
    // The process id in the name keeps concurrent runs from overwriting each other's archives;
    // Cleanup rebuilds the same names to delete them.
    a.path = "/tmp/varneth_archive_bench_" + std::to_string(getpid()) + "_" + chain + ".far";
    packer.Write(a.path.c_str());
    FileReader probe(a.path.c_str(), false);
    // The archive's size is read back from the written file for the size% counter.
    a.archiveSize = static_cast<size_t>(probe.Size());
    return cache[chain] = a;
}

void OpenPacked(benchmark::State& state, const std::string& chain)
{
    const PackedArchive& packed = ArchiveFor(chain);
    // The archive is opened once, outside the timed loop, so only the opening of entries is timed.
    Archive archive;
    if (!archive.OpenArchive(packed.path.c_str(), kPassword)) {
        state.SkipWithError("archive did not open");
        return;
    }
    for (auto _ : state) {
        for (const auto& [name, bytes] : TheContent().files) {
            std::unique_ptr<FileReader> reader(archive.OpenFile(name.c_str()));
            // An entry that fails to open, or whose size differs from its source file, stops the
            // benchmark with an error instead of timing a wrong result.
            if (!reader || reader->Size() != static_cast<int32_t>(bytes.size())) {
                state.SkipWithError("entry did not decode");
                return;
            }
            benchmark::DoNotOptimize(reader->Data());
        }
    }
    // Throughput counts the unpacked 16 MiB per iteration, not the archive bytes read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    // size% is the archive's size as a percentage of the content; for example, an 8 MiB archive
    // gives 50.
    state.counters["size%"] = 100.0 * static_cast<double>(packed.archiveSize) / kTotal;
}

// The stages alone: the unscrambled packed bytes decoded in memory by a
// stream that keeps its work buffers, like inflate into a ready buffer.
void DecodeInMemory(benchmark::State& state, const std::string& chain)
{
    uint8_t codes[4];
    int count = 0;
    // This is the same digit parsing as in ArchiveFor. "store" and "auto" give no codes and are
    // not registered for this benchmark.
    for (char c : chain)
        if (c >= '1' && c <= '3') codes[count++] = static_cast<uint8_t>(c - '0');
    std::vector<Bytes> entries;
    size_t total = 0;
    for (const auto& [name, bytes] : TheContent().files) {
        // Entries are packed once, before timing, and without scrambling. Each entry begins with a
        // header of kHeaderSize bytes, which ReadHeader parses, followed by the stage data.
        entries.push_back(ArchivePacker::PackEntry(bytes.data(), bytes.size(), ArchivePacker::StageByte(codes, count)));
        total += entries.back().size();
    }
    // One stream serves every decode, so its work buffers are reused across entries and
    // iterations.
    PackedStream stream;
    for (auto _ : state) {
        for (const Bytes& entry : entries) {
            if (!stream.Decode(PackedStream::ReadHeader(entry.data()), entry.data() + PackedStream::kHeaderSize)) {
                state.SkipWithError("entry did not decode");
                return;
            }
            benchmark::DoNotOptimize(stream.Output());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    state.counters["size%"] = 100.0 * static_cast<double>(total) / kTotal;
}

void Unscramble(benchmark::State& state)
{
    PackedStream::ScrambleTable table;
    PackedStream::BuildUnscrambleTable(kPassword, &table);
    // A copy is needed because ApplyTable changes the bytes in place. Each iteration works on the
    // previous iteration's output, which the shared content never sees.
    Bytes data = TheContent().files[0].second;
    for (auto _ : state) {
        PackedStream::ApplyTable(table, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void Checksum(benchmark::State& state)
{
    // Only the script text, 5,592,405 bytes, is checksummed.
    const Bytes& data = TheContent().files[0].second;
    for (auto _ : state) benchmark::DoNotOptimize(PackedStream::Checksum(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void ZlibInflate(benchmark::State& state)
{
    std::vector<Bytes> compressed;
    size_t total = 0;
    for (const auto& [name, bytes] : TheContent().files) {
        // compressBound gives the worst-case size; compress2 sets length to the real size, which
        // resize then keeps.
        uLongf length = compressBound(bytes.size());
        Bytes out(length);
        compress2(out.data(), &length, bytes.data(), bytes.size(), 9);
        out.resize(length);
        total += length;
        compressed.push_back(std::move(out));
    }
    // One output buffer serves all three files, sized for the largest one (5,592,406 bytes) with
    // slack. uncompress takes the capacity in length and returns the decoded size in it.
    Bytes target(kPart + 16);
    for (auto _ : state) {
        for (size_t i = 0; i < compressed.size(); ++i) {
            uLongf length = target.size();
            if (uncompress(target.data(), &length, compressed[i].data(), compressed[i].size()) != Z_OK) {
                state.SkipWithError("inflate failed");
                return;
            }
            benchmark::DoNotOptimize(target.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    state.counters["size%"] = 100.0 * static_cast<double>(total) / kTotal;
}

// Each string names a chain for OpenPacked, and the digits in it are stage codes in order.
const char* const kChains[] = {"store", "1", "2", "3", "3-1", "3-2", "2-1", "3-2-1", "3-1-2-1", "auto"};

int Register()
{
    // Registration happens from a static initialiser, so the benchmarks exist before main runs.
    // The lambdas capture pointers to these literals, which live for the whole program.
    for (const char* chain : kChains)
        benchmark::RegisterBenchmark((std::string("OpenPacked/") + chain).c_str(),
                                     [chain](benchmark::State& s) { OpenPacked(s, chain); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    for (const char* chain : kChains) {
        // These two names carry no stage digits, so there is no in-memory stage decode to measure
        // for them.
        if (strcmp(chain, "store") == 0 || strcmp(chain, "auto") == 0) continue;
        benchmark::RegisterBenchmark((std::string("DecodeInMemory/") + chain).c_str(),
                                     [chain](benchmark::State& s) { DecodeInMemory(s, chain); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    benchmark::RegisterBenchmark("Unscramble", Unscramble)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Checksum", Checksum)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ZlibInflateLevel9", ZlibInflate)->Unit(benchmark::kMillisecond)->MinTime(1.0);
    return 0;
}

// Forces Register to run during static initialisation.
const int kRegistered = Register();

struct Cleanup {
    ~Cleanup()
    {
        // Removes a file for every chain, including chains whose archive was never written, where
        // std::remove simply fails. The name must match the one built in ArchiveFor.
        for (const char* chain : kChains)
            std::remove(("/tmp/varneth_archive_bench_" + std::to_string(getpid()) + "_" + chain + ".far").c_str());
    }
} const kCleanup;

} // namespace
