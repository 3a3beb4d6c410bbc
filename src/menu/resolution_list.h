#pragma once
// ResolutionList: the window sizes the setup menu offers, made from the
// display's own modes (wide ones included) and never larger than the
// screen. The display usually lists more modes than the menu has rows for:
// the list keeps the largest, the smallest and sizes evenly spread between
// them. A display that lists only its own size (a virtual screen) gets the
// common window sizes that fit added, since a window of any size up to the
// screen can be opened.
// Capacities: kMaxModes modes read from the display, kMaxRows sizes kept.

namespace varneth {

struct Resolution {
    int width = 0;
    int height = 0;
};

class ResolutionList {
public:
    static constexpr int kMaxModes = 128;
    static constexpr int kMaxRows = 32;

    // The pure part: the distinct sizes of modes not larger than the screen
    // (a screen of 0 x 0 is unknown and keeps every size), largest first,
    // at most capacity (spread as above). Modes of 0 or less are skipped.
    // Returns the number written to out.
    static int Filter(const Resolution* modes, int count, int screenWidth, int screenHeight, Resolution* out,
                      int capacity);

    // Reads the modes and the desktop size of the first display through
    // SDL (its video system must be started). False when SDL knows no
    // display: the list is then empty.
    bool ReadDisplay();
    // A list given by the caller (tests, or a display read elsewhere).
    void Set(const Resolution* modes, int count, int screenWidth, int screenHeight);

    int Count() const { return count_; }
    const Resolution& At(int i) const { return sizes_[i]; }
    int ScreenWidth() const { return screenWidth_; }
    int ScreenHeight() const { return screenHeight_; }
    // True when w x h fits the screen (always, when the screen is unknown).
    bool Fits(int width, int height) const;

private:
    Resolution sizes_[kMaxRows];
    int count_ = 0;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
};

} // namespace varneth
