/*
 * Turns a display's modes into the window sizes the menu offers. Filter drops empty modes,
 * oversized modes and repeated sizes, sorts the rest largest first and thins them to the row
 * count. Set runs Filter once to see whether more than one size survives; if not, it appends the
 * common sizes and filters again. ReadDisplay gathers the modes through SDL and hands them to Set,
 * and Fits checks against the screen size Set stored.
 */
#include "menu/resolution_list.h"

#include <SDL.h>

#include <algorithm>

namespace varneth {

namespace {

// Window sizes that suit a display which lists only its own size.
constexpr Resolution kCommonSizes[] = {
    {640, 480},   {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1280, 1024},
    {1366, 768},  {1600, 900},  {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440},
};
constexpr int kCommonCount = static_cast<int>(sizeof kCommonSizes / sizeof kCommonSizes[0]);

// Width decides first, then height, both descending: 1280 x 1024 comes before 1280 x 800.
bool Larger(const Resolution& a, const Resolution& b)
{
    return a.width != b.width ? a.width > b.width : a.height > b.height;
}

} // namespace

int ResolutionList::Filter(const Resolution* modes, int count, int screenWidth, int screenHeight, Resolution* out,
                           int capacity)
{
    if (!modes || !out || count <= 0 || capacity <= 0) return 0;
    const bool screenKnown = screenWidth > 0 && screenHeight > 0;
    Resolution fitting[kMaxModes];
    int n = 0;
    for (int i = 0; i < count && n < kMaxModes; ++i) {
        const Resolution& m = modes[i];
        if (m.width <= 0 || m.height <= 0) continue;
        if (screenKnown && (m.width > screenWidth || m.height > screenHeight)) continue;
        bool seen = false;
        // A size repeated at several refresh rates keeps only its first entry.
        for (int k = 0; k < n && !seen; ++k) seen = fitting[k].width == m.width && fitting[k].height == m.height;
        if (!seen) fitting[n++] = m;
    }
    std::sort(fitting, fitting + n, Larger);
    if (n <= capacity) {
        std::copy(fitting, fitting + n, out);
        return n;
    }
    // The largest and the smallest, and the rest evenly spaced between.
    if (capacity == 1) {
        out[0] = fitting[0];
        return 1;
    }
    // The indices are spread from 0 to n - 1: n = 10 and capacity = 4 give 0, 3, 6 and 9. Capacity
    // 1 is handled above because capacity - 1 would be a zero divisor.
    for (int i = 0; i < capacity; ++i) out[i] = fitting[i * (n - 1) / (capacity - 1)];
    return capacity;
}

void ResolutionList::Set(const Resolution* modes, int count, int screenWidth, int screenHeight)
{
    // A screen with either side 0 or less is stored as 0 x 0, which Filter and Fits treat as
    // unknown.
    screenWidth_ = screenWidth > 0 && screenHeight > 0 ? screenWidth : 0;
    screenHeight_ = screenWidth_ > 0 ? screenHeight : 0;
    Resolution all[kMaxModes];
    int n = 0;
    for (int i = 0; i < count && modes && n < kMaxModes; ++i) all[n++] = modes[i];
    // Counted after filtering: a display may list many modes larger than
    // the screen (or the same size at several rates).
    Resolution offered[kMaxRows];
    const int offeredCount = Filter(all, n, screenWidth_, screenHeight_, offered, kMaxRows);
    if (offeredCount <= 1) {
        // Common sizes are added only while all has room; the second Filter drops those larger
        // than the screen.
        for (int i = 0; i < kCommonCount && n < kMaxModes; ++i) all[n++] = kCommonSizes[i];
    }
    count_ = Filter(all, n, screenWidth_, screenHeight_, sizes_, kMaxRows);
}

bool ResolutionList::ReadDisplay()
{
    count_ = 0;
    SDL_DisplayMode desktop = {};
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
    Resolution modes[kMaxModes];
    int n = 0;
    const int available = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < available && n < kMaxModes; ++i) {
        SDL_DisplayMode mode = {};
        // A mode SDL fails to read is skipped, and the scan goes on.
        if (SDL_GetDisplayMode(0, i, &mode) == 0) modes[n++] = {mode.w, mode.h};
    }
    Set(modes, n, desktop.w, desktop.h);
    return true;
}

bool ResolutionList::Fits(int width, int height) const
{
    if (screenWidth_ <= 0 || screenHeight_ <= 0) return true;
    return width <= screenWidth_ && height <= screenHeight_;
}

} // namespace varneth
