#pragma once
// ByteCursor: bounds-checked little-endian reads over a byte span, for every
// parser of outside data. The first read past the end marks the cursor as
// failed; it stays failed and every later read yields zero, so a parser can
// read a whole record and test Ok() once.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varneth {

class ByteCursor {
public:
    ByteCursor() = default;
    ByteCursor(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }
    size_t Position() const { return position_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return ok_ ? size_ - position_ : 0; }
    const uint8_t* Data() const { return data_; }
    const uint8_t* Here() const { return data_ + position_; }

    bool Seek(size_t position)
    {
        if (!ok_ || position > size_) { ok_ = false; return false; }
        position_ = position;
        return true;
    }
    bool Skip(size_t n)
    {
        if (!ok_ || n > size_ - position_) { ok_ = false; return false; }
        position_ += n;
        return true;
    }
    bool ReadBytes(void* out, size_t n)
    {
        if (!ok_ || n > size_ - position_) {
            ok_ = false;
            if (out && n) memset(out, 0, n);
            return false;
        }
        if (n) memcpy(out, data_ + position_, n);
        position_ += n;
        return true;
    }
    // A view of the next n bytes (nullptr and failed when they are not there).
    const uint8_t* Take(size_t n)
    {
        if (!ok_ || n > size_ - position_) { ok_ = false; return nullptr; }
        const uint8_t* p = data_ + position_;
        position_ += n;
        return p;
    }

    uint8_t U8() { uint8_t v = 0; ReadBytes(&v, 1); return v; }
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16() { uint8_t b[2]; ReadBytes(b, 2); return static_cast<uint16_t>(b[0] | b[1] << 8); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32()
    {
        uint8_t b[4];
        ReadBytes(b, 4);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        uint32_t bits = U32();
        float f;
        memcpy(&f, &bits, 4);
        return f;
    }
    // Reads a NUL-terminated name of at most capacity - 1 characters into out.
    // A name with no terminator within capacity bytes (or the data) fails.
    bool Name(char* out, size_t capacity)
    {
        if (capacity) out[0] = 0;
        if (!ok_) return false;
        for (size_t i = 0; i < capacity; ++i) {
            if (position_ + i >= size_) break;
            char c = static_cast<char>(data_[position_ + i]);
            out[i] = c;
            if (c == 0) {
                position_ += i + 1;
                return true;
            }
        }
        if (capacity) out[0] = 0;
        ok_ = false;
        return false;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t position_ = 0;
    bool ok_ = true;
};

} // namespace varneth
