#pragma once
// InspectorFrameTimes: the last kCapacity frame times (milliseconds) for the
// inspector's graph, in a ring that the newest overwrites the oldest of.
// Fed once per drawn overlay frame; no allocation.

namespace varneth {

class InspectorFrameTimes {
public:
    static constexpr int kCapacity = 300;

    void Push(float milliseconds);
    void Clear() { count_ = 0; next_ = 0; }
    int Count() const { return count_; }
    // The i-th kept time, 0 the oldest; 0 outside 0 .. Count() - 1.
    float At(int i) const;
    float Newest() const { return count_ > 0 ? At(count_ - 1) : 0.0f; }
    float Average() const;
    float Max() const;

private:
    float times_[kCapacity] = {};
    int count_ = 0;
    int next_ = 0;  // the slot the next time goes to
};

} // namespace varneth
