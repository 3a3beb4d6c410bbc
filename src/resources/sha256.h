#pragma once
// Sha256: the SHA-256 digest of a byte stream, for the developer tools'
// fingerprints of decoded data (not used for anything secret).

#include <cstddef>
#include <cstdint>
#include <string>

namespace varneth {

class Sha256 {
public:
    static constexpr int kDigestSize = 32;

    Sha256();
    void Update(const void* data, size_t size);
    // Finishes the digest; the object must not be updated afterwards.
    void Final(uint8_t digest[kDigestSize]);
    // Lower-case hexadecimal digest of one buffer.
    static std::string Hex(const void* data, size_t size);

private:
    void Block(const uint8_t* block);

    uint32_t state_[8];
    uint64_t length_ = 0;  // bytes so far
    uint8_t buffer_[64] = {};
    size_t buffered_ = 0;
};

} // namespace varneth
