/*
 * Appends JSON text to one string as the caller names each value. Before each value, key or
 * opening bracket, BeforeValue decides whether ", " goes first, using one flag per nesting depth
 * and a flag for a key just written. Keys and strings both go through AppendEscaped, which passes
 * valid UTF-8 sequences through unchanged and escapes quotes, backslashes, control bytes and
 * invalid bytes.
 */
#include "resources/json_writer.h"

#include <cmath>
#include <cstdio>

namespace varneth {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
size_t Utf8Length(std::string_view s, size_t i)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t min;
    if (c < 0x80) return 1;
    if ((c & 0xe0) == 0xc0) { length = 2; min = 0x80; }
    else if ((c & 0xf0) == 0xe0) { length = 3; min = 0x800; }
    else if ((c & 0xf8) == 0xf0) { length = 4; min = 0x10000; }
    else return 0;
    if (i + length > s.size()) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for lengths 2, 3 or 4.
    uint32_t code = c & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xc0) != 0x80) return 0;
        code = code << 6 | (t & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    // For example, "é" (C3 A9) gives code 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80, so the
    // length is 2. C0 80 gives code 0, which is below 0x80, so it is refused.
    return length;
}

} // namespace

void JsonWriter::AppendEscaped(std::string* out, std::string_view value)
{
    out->push_back('"');
    for (size_t i = 0; i < value.size();) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        char escape[8];
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
            ++i;
        } else if (c == '\n') { out->append("\\n"); ++i; }
        else if (c == '\r') { out->append("\\r"); ++i; }
        else if (c == '\t') { out->append("\\t"); ++i; }
        else if (c < 0x20 || c == 0x7f) {
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out->append(escape);
            ++i;
        } else {
            size_t length = Utf8Length(value, i);
            if (length == 0) {
                snprintf(escape, sizeof escape, "\\u%04x", c);
                out->append(escape);
                ++i;
            } else {
                out->append(value.substr(i, length));
                i += length;
            }
        }
    }
    out->push_back('"');
}

void JsonWriter::BeforeValue()
{
    // A value that follows a key takes no comma, because the key already placed one.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (needComma_[depth_]) text_.append(", ");
    needComma_[depth_] = true;
}

void JsonWriter::BeginObject()
{
    BeforeValue();
    text_.push_back('{');
    // The depth stops at kMaxDepth, so the flag index always stays inside needComma_.
    if (depth_ < kMaxDepth) ++depth_;
    // A new object or array starts with no comma before its first value.
    needComma_[depth_] = false;
}

void JsonWriter::EndObject()
{
    text_.push_back('}');
    if (depth_ > 0) --depth_;
}

void JsonWriter::BeginArray()
{
    BeforeValue();
    text_.push_back('[');
    if (depth_ < kMaxDepth) ++depth_;
    needComma_[depth_] = false;
}

void JsonWriter::EndArray()
{
    text_.push_back(']');
    if (depth_ > 0) --depth_;
}

void JsonWriter::Key(std::string_view key)
{
    BeforeValue();
    AppendEscaped(&text_, key);
    text_.append(": ");
    // For example, BeginObject, Key("a"), Int(1), Key("b"), Int(2), EndObject gives {"a": 1, "b":
    // 2}.
    afterKey_ = true;
}

void JsonWriter::Int(int64_t value)
{
    BeforeValue();
    text_.append(std::to_string(value));
}

void JsonWriter::Float(float value)
{
    BeforeValue();
    if (!std::isfinite(value)) {
        text_.append("null");
        return;
    }
    char number[32];
    snprintf(number, sizeof number, "%.9g", static_cast<double>(value));
    text_.append(number);
}

void JsonWriter::String(std::string_view value)
{
    BeforeValue();
    AppendEscaped(&text_, value);
}

} // namespace varneth
