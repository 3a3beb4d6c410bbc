#pragma once
// SlotTable: a fixed number of slots, each holding one owned resource, named
// from outside by ResourceHandle (slot and generation). The lowest free slot
// serves the next Add; a release makes the slot free and moves its
// generation on, so a handle kept past its release finds nothing instead of
// the slot's next resource.

#include "render/resource_handle.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace varneth {

template <typename Resource>
class SlotTable {
public:
    using Handle = ResourceHandle<Resource>;

    explicit SlotTable(int capacity) : entries_(static_cast<size_t>(capacity > 0 ? capacity : 0)) {}

    // An invalid handle when every slot is taken (the resource goes).
    Handle Add(std::unique_ptr<Resource> resource)
    {
        for (size_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = entries_[i];
            if (entry.resource) continue;
            entry.resource = std::move(resource);
            ++inUse_;
            return Handle{static_cast<int32_t>(i), entry.generation};
        }
        return Handle{};
    }

    // Takes the resource out of its slot (null for an invalid handle) and
    // makes the handle invalid.
    std::unique_ptr<Resource> Take(Handle* handle)
    {
        std::unique_ptr<Resource> taken;
        if (Get(*handle)) {
            Entry& entry = entries_[static_cast<size_t>(handle->slot)];
            taken = std::move(entry.resource);
            ++entry.generation;
            --inUse_;
        }
        *handle = Handle{};
        return taken;
    }

    Resource* Get(Handle handle) const
    {
        if (handle.slot < 0 || static_cast<size_t>(handle.slot) >= entries_.size()) return nullptr;
        const Entry& entry = entries_[static_cast<size_t>(handle.slot)];
        return entry.generation == handle.generation ? entry.resource.get() : nullptr;
    }

    int InUse() const { return inUse_; }
    int Capacity() const { return static_cast<int>(entries_.size()); }

    // Every resource in slot order.
    template <typename Visit>
    void ForEach(Visit visit) const
    {
        for (const Entry& entry : entries_)
            if (entry.resource) visit(*entry.resource);
    }

private:
    struct Entry {
        std::unique_ptr<Resource> resource;
        uint32_t generation = 0;
    };
    std::vector<Entry> entries_;
    int inUse_ = 0;
};

} // namespace varneth
