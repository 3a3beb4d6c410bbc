#pragma once
// JsonWriter: builds one line of JSON for the developer tools, with ", " and
// ": " as separators. Commas between values are placed automatically; the
// caller keeps objects and arrays balanced (kMaxDepth levels).
// Strings are escaped; bytes that are not valid UTF-8 are written as the
// code point of the same value (\u00XX), so any input gives valid JSON.
// Floats use 9 significant digits, enough to give back the same float;
// NaN and infinities, which JSON lacks, are written as null.

#include <cstdint>
#include <string>
#include <string_view>

namespace varneth {

class JsonWriter {
public:
    static constexpr int kMaxDepth = 32;

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the next value inside an object.
    void Key(std::string_view key);
    void Int(int64_t value);
    void Float(float value);
    void String(std::string_view value);

    const std::string& Text() const { return text_; }

    static void AppendEscaped(std::string* out, std::string_view value);

private:
    void BeforeValue();
    std::string text_;
    bool needComma_[kMaxDepth + 1] = {};
    int depth_ = 0;
    bool afterKey_ = false;
};

} // namespace varneth
