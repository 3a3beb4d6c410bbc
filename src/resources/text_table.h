#pragma once
// TextTable: the user-visible message texts of one language, keyed by
// "txt_" names, read from a language file of "#define key text" lines.
// A lookup never fails: a missing key logs once per call (unless no language
// file was loaded at all) and yields "".

#include <cstdint>
#include <vector>

namespace varneth {

struct TextEntry {
    uint32_t hash;
    char key[256];
    char text[256];
};

class TextTable {
public:
    static constexpr int kLineLimit = 256;

    TextTable() = default;
    // Reads the language file through the Archive (disk when none is open).
    void Load(const char* fileName);
    const char* Lookup(const char* key) const;
    int Count() const { return static_cast<int>(entries_.size()); }

    static uint32_t Hash(const char* key);

private:
    std::vector<TextEntry> entries_;
    char fallback_[256] = {};
};

} // namespace varneth
