#include "export/frame_accumulator.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varneth {

namespace {

// The sRGB curve both ways, on values from 0 to 1.
double Decode(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double Encode(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

struct Tables {
    std::array<uint16_t, 256> toLinear{};
    std::array<uint8_t, FrameAccumulator::kLinearMax + 1> toSrgb{};
};

const Tables& TheTables()
{
    static const Tables tables = [] {
        Tables t;
        for (int i = 0; i < 256; ++i)
            t.toLinear[static_cast<size_t>(i)] =
                static_cast<uint16_t>(std::lround(Decode(i / 255.0) * FrameAccumulator::kLinearMax));
        for (int i = 0; i <= FrameAccumulator::kLinearMax; ++i) {
            const long code = std::lround(Encode(static_cast<double>(i) / FrameAccumulator::kLinearMax) * 255.0);
            t.toSrgb[static_cast<size_t>(i)] = static_cast<uint8_t>(std::clamp(code, 0L, 255L));
        }
        return t;
    }();
    return tables;
}

} // namespace

uint16_t FrameAccumulator::ToLinear(uint8_t srgb)
{
    return TheTables().toLinear[srgb];
}

uint8_t FrameAccumulator::ToSrgb(uint16_t linear)
{
    return TheTables().toSrgb[linear];
}

bool FrameAccumulator::Start(int width, int height)
{
    if (width <= 0 || height <= 0) return false;
    width_ = width;
    height_ = height;
    sums_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    count_ = 0;
    TheTables();  // made now rather than on the first frame
    return true;
}

void FrameAccumulator::Clear()
{
    // The first picture added sets the sums: no pass to zero them.
    count_ = 0;
}

bool FrameAccumulator::Add(const uint8_t* bgra)
{
    if (count_ >= kMaxPictures || sums_.empty()) return false;
    const uint16_t* linear = TheTables().toLinear.data();
    uint32_t* sum = sums_.data();
    const size_t bytes = sums_.size();
    if (count_ == 0) {
        for (size_t i = 0; i < bytes; i += 4) {
            sum[i] = linear[bgra[i]];
            sum[i + 1] = linear[bgra[i + 1]];
            sum[i + 2] = linear[bgra[i + 2]];
            sum[i + 3] = bgra[i + 3];
        }
    } else {
        for (size_t i = 0; i < bytes; i += 4) {
            sum[i] += linear[bgra[i]];
            sum[i + 1] += linear[bgra[i + 1]];
            sum[i + 2] += linear[bgra[i + 2]];
            sum[i + 3] += bgra[i + 3];
        }
    }
    ++count_;
    return true;
}

bool FrameAccumulator::Resolve(uint8_t* bgra) const
{
    if (count_ == 0) return false;
    const uint8_t* srgb = TheTables().toSrgb.data();
    // The sums stay below 2^24, where floats are exact; the error of the
    // reciprocal is far below the half that rounding needs, so equal
    // pictures give their own values back.
    const float scale = 1.0f / static_cast<float>(count_);
    const uint32_t* sum = sums_.data();
    const size_t bytes = sums_.size();
    auto mean = [scale](uint32_t s) { return static_cast<uint32_t>(static_cast<float>(s) * scale + 0.5f); };
    for (size_t i = 0; i < bytes; i += 4) {
        bgra[i] = srgb[mean(sum[i])];
        bgra[i + 1] = srgb[mean(sum[i + 1])];
        bgra[i + 2] = srgb[mean(sum[i + 2])];
        bgra[i + 3] = static_cast<uint8_t>(mean(sum[i + 3]));
    }
    return true;
}

} // namespace varneth
