// Replays a fuzz corpus without libFuzzer: every regular file of the folders
// named on the command line goes once through LLVMFuzzerTestOneInput. Built
// with each target when not fuzzing, so that the unit-test builds (normal
// and sanitizer) run every corpus and every kept crash input as a test.
// Each input is copied into a buffer of exactly its size, as libFuzzer
// does, so that the sanitizer sees a read one byte past its end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes->clear();
    uint8_t block[65536];
    size_t got = 0;
    while ((got = fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + got);
    const bool ok = ferror(file) == 0;
    fclose(file);
    return ok;
}

// Files of one folder, sorted so that runs are repeatable; false when the
// folder cannot be read.
bool ListFolder(const char* folder, std::vector<std::string>* paths)
{
    DIR* dir = opendir(folder);
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        std::string path = std::string(folder) + "/" + entry->d_name;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) paths->push_back(path);
    }
    closedir(dir);
    std::sort(paths->begin(), paths->end());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (!ListFolder(argv[i], &paths)) {
            fprintf(stderr, "%s: cannot read folder %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    // An empty corpus would pass without testing anything.
    if (paths.empty()) {
        fprintf(stderr, "%s: no inputs in the given folders\n", argv[0]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (const std::string& path : paths) {
        if (!ReadWhole(path, &bytes)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 1;
        }
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() ? bytes.size() : 1]);
        if (!bytes.empty()) memcpy(exact.get(), bytes.data(), bytes.size());
        fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    printf("%zu inputs replayed\n", paths.size());
    return 0;
}
