#pragma once
// FileSet: the generated files, by path relative to the output folder,
// written out in one go at the end.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varneth::content {

class FileSet {
public:
    void Add(const std::string& path, std::vector<uint8_t> bytes) { files_[path] = std::move(bytes); }
    void AddText(const std::string& path, const std::string& text) { files_[path] = std::vector<uint8_t>(text.begin(), text.end()); }
    bool Has(const std::string& path) const { return files_.count(path) != 0; }
    // Writes every file under root; false (with a message on stderr) on the first failure.
    bool WriteAll(const std::string& root, int* files, long long* bytes) const;

private:
    std::map<std::string, std::vector<uint8_t>> files_;
};

} // namespace varneth::content
