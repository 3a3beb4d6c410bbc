/*
 * Builds the message table of one language from a file of "#define key text" lines, read through
 * the archive when one is open and from disk otherwise. Load makes two passes over the file: the
 * first counts the lines ParseLine accepts, the second parses them into entries. Lookup compares
 * the cheap hash first and the key string only on a hash match, and returns fallback_ for a null
 * or unknown key.
 */
#include "resources/text_table.h"

#include "resources/archive.h"
#include "resources/file_reader.h"
#include "resources/services.h"

#include <cstring>
#include <memory>

namespace varneth {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == 0 || c == '\n' || c == '\r'; }

// Parses one "#define key text" line; returns false when the line does not count.
bool ParseLine(const char* line, TextEntry* entry)
{
    if (strncmp(line, "#define", 7) != 0) return false;
    const char* p = line + 7;
    // At least one blank must follow "#define"; "#definex" is rejected.
    if (!IsBlank(*p)) return false;
    while (IsBlank(*p)) ++p;
    if (IsLineEnd(*p)) return false;
    const char* keyStart = p;
    while (!IsLineEnd(*p) && !IsBlank(*p)) ++p;
    // A key with no blank after it, such as "#define txt_a", is rejected.
    if (!IsBlank(*p)) return false;
    const char* keyEnd = p;
    while (IsBlank(*p)) ++p;
    const char* textStart = p;
    while (!IsLineEnd(*p)) ++p;
    const char* textEnd = p;
    // Text of fewer than 3 characters does not count as an entry.
    if (textEnd - textStart < 3) return false;
    if (entry) {
        size_t keyLength = static_cast<size_t>(keyEnd - keyStart);
        size_t textLength = static_cast<size_t>(textEnd - textStart);
        // Key and text are cut to 255 bytes so that the terminator always fits.
        if (keyLength > sizeof entry->key - 1) keyLength = sizeof entry->key - 1;
        if (textLength > sizeof entry->text - 1) textLength = sizeof entry->text - 1;
        memcpy(entry->key, keyStart, keyLength);
        entry->key[keyLength] = 0;
        memcpy(entry->text, textStart, textLength);
        entry->text[textLength] = 0;
        entry->hash = TextTable::Hash(entry->key);
    }
    return true;
}

std::unique_ptr<FileReader> OpenText(const char* fileName)
{
    if (gArchive) return gArchive->OpenFile(fileName);
    return std::make_unique<FileReader>(fileName, true);
}

} // namespace

uint32_t TextTable::Hash(const char* key)
{
    uint32_t hash = 0;
    // Each character is weighted by its index, so the first character never counts: "ab" gives
    // 97*0 + 98*1 = 98. Bytes above 127 are sign-extended and wrap.
    for (uint32_t i = 0; key[i]; ++i) hash += static_cast<uint32_t>(static_cast<int8_t>(key[i])) * i;
    return hash;
}

void TextTable::Load(const char* fileName)
{
    std::unique_ptr<FileReader> file = OpenText(fileName);
    // A file that cannot be opened leaves the current entries as they are.
    if (!file) return;
    char line[kLineLimit];
    int count = 0;
    while (file->ReadLine(line, kLineLimit)) {
        if (ParseLine(line, nullptr)) ++count;
    }
    std::vector<TextEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    file->Seek(0, 0);
    TextEntry entry;
    // The count caps the second pass at the number of entries reserved in the first.
    while (static_cast<int>(entries.size()) < count && file->ReadLine(line, kLineLimit)) {
        if (ParseLine(line, &entry)) entries.push_back(entry);
    }
    entries_ = std::move(entries);
}

const char* TextTable::Lookup(const char* key) const
{
    if (!key) return fallback_;
    uint32_t hash = Hash(key);
    for (const TextEntry& entry : entries_) {
        if (entry.hash == hash && strcmp(entry.key, key) == 0) return entry.text;
    }
    // Without any language file every key would miss: its absence was
    // reported once where it was looked for, and each message falls back
    // to its key (LogText).
    if (!entries_.empty()) LogLine(LogLevel::Error, "Error: Text \"%s\" not found!!!", key);
    return fallback_;
}

} // namespace varneth
