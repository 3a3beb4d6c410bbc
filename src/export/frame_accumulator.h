#pragma once
// FrameAccumulator: the average of several pictures of one frame (an
// export's motion blur), taken in linear light as a camera's sensor adds
// light: each byte is decoded from sRGB through a table, added, and the
// mean encoded back to sRGB with rounding. A pixel that is black in half
// the pictures and white in the rest comes out near 188, not 128, and
// equal pictures give the same picture back byte for byte. Alpha is
// averaged as it is. Pictures are BGRA, 4 bytes a pixel; no GL is needed.
// Capacity: kMaxPictures pictures between two Clears (the sums are 32-bit).

#include <cstdint>
#include <vector>

namespace varneth {

class FrameAccumulator {
public:
    static constexpr int kMaxPictures = 64;
    static constexpr int kLinearMax = 65535;  // linear light 1.0 in the sums' scale

    // Sums for width x height pixels, cleared. False for a size that is not
    // positive.
    bool Start(int width, int height);
    // Forgets the pictures added so far.
    void Clear();
    // Adds a picture of the started size. False once kMaxPictures are in.
    bool Add(const uint8_t* bgra);
    // The mean of the pictures added since Clear, into bgra. False when
    // none was added.
    bool Resolve(uint8_t* bgra) const;
    int Count() const { return count_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The tables: an sRGB byte as linear light (0 to kLinearMax), and
    // linear light back to the nearest sRGB byte.
    static uint16_t ToLinear(uint8_t srgb);
    static uint8_t ToSrgb(uint16_t linear);

private:
    std::vector<uint32_t> sums_;  // 4 a pixel, in the picture's byte order
    int width_ = 0;
    int height_ = 0;
    int count_ = 0;
};

} // namespace varneth
