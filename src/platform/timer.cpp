#include "platform/timer.h"

#include <SDL.h>

namespace varneth {

Timer::Timer()
{
    frequency_ = static_cast<int64_t>(SDL_GetPerformanceFrequency());
    if (frequency_ <= 0) frequency_ = 1;
    startCount_ = static_cast<int64_t>(SDL_GetPerformanceCounter());
}

double Timer::Elapsed() const
{
    // In double precision: a nanosecond counter times 1000 would leave 64 bits
    // after about a hundred days, and the quotient needs the fraction anyway.
    const int64_t counts = static_cast<int64_t>(SDL_GetPerformanceCounter()) - startCount_;
    return static_cast<double>(counts) * 1000.0 / static_cast<double>(frequency_);
}

} // namespace varneth
