/*
 * Runs a model import in a forked child and carries its result back over a pipe. The child lowers
 * its limits, silences its output, imports, serialises the ImportResult with Encode and leaves
 * with _exit. The parent drains the pipe with ReadAll, reaps the child and rebuilds the result
 * with Decode, which must read the same fields in the same order that Encode writes them. A
 * signal, an oversized result or a malformed one becomes a reader failure, and the parent then
 * deletes the temporary object file the child may have left behind.
 */
#include "import/import_process.h"

#include "resources/byte_cursor.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace varneth {

namespace {

// AddressSanitizer keeps its shadow memory in the address space, far beyond
// any limit that would still catch a runaway reader.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kLimitAddressSpace = false;
#else
// Without a sanitizer, the child's address space is capped at kMemoryLimit.
constexpr bool kLimitAddressSpace = true;
#endif
#else
constexpr bool kLimitAddressSpace = true;
#endif

// Caps the warnings and the clips separately: Encode truncates to it and Decode refuses any count
// above it.
constexpr size_t kMaxWarnings = 1000;

// The result as the child sends it: ok, the summary's counts, the texts,
// then the warnings; numbers and lengths little-endian 32-bit.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Lowest byte first, so 258 is written as 02 01 00 00.
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

void PutText(std::vector<uint8_t>& out, const std::string& text)
{
    PutU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

std::vector<uint8_t> Encode(const ImportResult& r)
{
    std::vector<uint8_t> out;
    PutU32(out, r.ok ? 1 : 0);
    const ImportSummary& s = r.summary;
    for (int count : {s.nodes, s.geometries, s.triangles, s.materials, s.textures, s.cameras, s.lights, s.curves, s.skins, s.animatedNodes, s.shadowCasters}) {
        PutU32(out, static_cast<uint32_t>(count));
    }
    // Floats travel as their raw 32-bit patterns, so Decode gets back the exact values, NaN
    // included.
    for (float value : {s.endFrame, s.cameraAspect}) {
        uint32_t bits = 0;
        memcpy(&bits, &value, 4);
        PutU32(out, bits);
    }
    for (const std::string* text : {&r.error, &r.name, &r.objectFile, &r.sceneLine}) PutText(out, *text);
    const size_t warnings = r.warnings.size() < kMaxWarnings ? r.warnings.size() : kMaxWarnings;
    PutU32(out, static_cast<uint32_t>(warnings));
    for (size_t i = 0; i < warnings; ++i) PutText(out, r.warnings[i]);
    const size_t clips = r.clips.size() < kMaxWarnings ? r.clips.size() : kMaxWarnings;
    PutU32(out, static_cast<uint32_t>(clips));
    for (size_t i = 0; i < clips; ++i) PutText(out, r.clips[i]);
    return out;
}

bool TakeText(ByteCursor& cursor, std::string* text)
{
    // The text is copied only when the cursor yields that many bytes; otherwise decoding fails.
    const uint32_t size = cursor.U32();
    const uint8_t* bytes = cursor.Take(size);
    if (!bytes) return false;
    text->assign(reinterpret_cast<const char*>(bytes), size);
    return true;
}

bool Decode(const std::vector<uint8_t>& bytes, ImportResult* r)
{
    ByteCursor cursor(bytes.data(), bytes.size());
    r->ok = cursor.U32() == 1;
    ImportSummary& s = r->summary;
    for (int* count : {&s.nodes, &s.geometries, &s.triangles, &s.materials, &s.textures, &s.cameras, &s.lights, &s.curves, &s.skins,
                       &s.animatedNodes, &s.shadowCasters}) {
        *count = static_cast<int>(cursor.U32());
    }
    for (float* value : {&s.endFrame, &s.cameraAspect}) {
        const uint32_t bits = cursor.U32();
        memcpy(value, &bits, 4);
    }
    for (std::string* text : {&r->error, &r->name, &r->objectFile, &r->sceneLine}) {
        if (!TakeText(cursor, text)) return false;
    }
    const uint32_t warnings = cursor.U32();
    // The count is checked before resize, so a damaged count cannot size the vectors past
    // kMaxWarnings.
    if (warnings > kMaxWarnings) return false;
    r->warnings.resize(warnings);
    for (std::string& w : r->warnings) {
        if (!TakeText(cursor, &w)) return false;
    }
    const uint32_t clips = cursor.U32();
    if (clips > kMaxWarnings) return false;
    r->clips.resize(clips);
    for (std::string& c : r->clips) {
        if (!TakeText(cursor, &c)) return false;
    }
    // Decoding succeeds only when the cursor reports no failure and every byte was used, so a
    // short or over-long message is refused.
    return cursor.Ok() && cursor.Remaining() == 0;
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Writing stops at the first error or zero-length write; the message is then short, and
        // the parent's Decode refuses it.
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads until the child closes its end; more than the capacity is read and
// dropped (the result is then refused) so that the child never blocks.
std::vector<uint8_t> ReadAll(int fd, bool* overflow)
{
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    *overflow = false;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Past the cap, reading goes on so the child can finish writing and exit, but nothing more
        // is kept.
        if (bytes.size() + static_cast<size_t>(n) > ImportProcess::kMaxResultBytes) {
            *overflow = true;
            continue;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void LimitChild()
{
    rlimit none = {0, 0};
    // A core size of 0 means a crashing child writes no core file.
    setrlimit(RLIMIT_CORE, &none);
    rlimit cpu = {ImportProcess::kProcessorSeconds, ImportProcess::kProcessorSeconds + 5};
    // The soft limit sends SIGXCPU when it is reached; the hard limit, 5 seconds later, ends the
    // child for certain.
    setrlimit(RLIMIT_CPU, &cpu);
    if (kLimitAddressSpace) {
        rlimit memory = {ImportProcess::kMemoryLimit, ImportProcess::kMemoryLimit};
        setrlimit(RLIMIT_AS, &memory);
    }
}

} // namespace

ImportResult ImportProcess::Run(const char* modelPath, const char* productionDir)
{
    ImportResult result;
    // The name is settled first because the failure path needs it to find the temporary object
    // file.
    result.name = options_.name.empty() ? ModelImporter::DefaultName(modelPath) : options_.name;
    if (!modelPath || !productionDir) {
        result.error = "no model or production folder given";
        return result;
    }
    int ends[2];
    if (pipe(ends) != 0) {
        result.error = std::string("cannot start the model reader: ") + strerror(errno);
        return result;
    }
    // Nothing buffered before the fork may be written twice.
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        result.error = std::string("cannot start the model reader: ") + strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return result;
    }
    if (child == 0) {
        // The child keeps only the write end and the parent only the read end, so the parent's
        // read sees end of file once the child closes its end or dies.
        close(ends[0]);
        LimitChild();
        // What a crashing reader's runtime prints (glibc's heap checks, an
        // uncaught exception) would make more than the one line the tool
        // gives; the result carries everything the tool says.
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            close(quiet);
        }
        ModelImporter importer(options_);
        WriteAll(ends[1], Encode(importer.ImportFile(modelPath, productionDir)));
        close(ends[1]);
        // No exit handlers, no flushing of what the parent owns.
        _exit(0);
    }
    close(ends[1]);
    bool overflow = false;
    const std::vector<uint8_t> bytes = ReadAll(ends[0], &overflow);
    close(ends[0]);
    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait, so no zombie is left behind.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ImportResult received;
    // On success the child's own result is returned as it came; the local result serves only the
    // failure path.
    if (!WIFSIGNALED(status) && !overflow && Decode(bytes, &received)) return received;

    // The child did not finish its work: whatever it had begun to write goes.
    const std::filesystem::path partial =
        std::filesystem::path(productionDir) / "data" / "objects" / (result.name + ModelImporter::kTemporaryExtension);
    std::error_code error;
    // The error_code form does not throw, and a missing file is not an error here.
    std::filesystem::remove(partial, error);
    result.readerFailed = true;
    result.error = std::string("the model reader failed on ") + modelPath;
    if (WIFSIGNALED(status)) {
        result.readerSignal = WTERMSIG(status);
        // The description that strsignal gives for the signal is appended to the message.
        result.error += std::string(" (") + strsignal(result.readerSignal) + ")";
    } else {
        result.error += " (it ended without a result)";
    }
    return result;
}

} // namespace varneth
