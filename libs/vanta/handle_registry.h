#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vanta {

// Objects handed across the C boundary as 32-bit handles: a stale or foreign
// handle finds nothing instead of freed memory, and 0 is never a handle.
template <typename Item>
class HandleRegistry {
public:
    // make builds the item for its handle.
    template <typename Make>
    uint32_t Add(Make make)
    {
        std::lock_guard lock(fLock);
        do {
            fLast = fLast == UINT32_MAX ? 1 : fLast + 1;
        } while (fItems.contains(fLast));
        fItems.emplace(fLast, make(fLast));
        return fLast;
    }

    std::shared_ptr<Item> Find(uint32_t handle) const
    {
        std::lock_guard lock(fLock);
        const auto found = fItems.find(handle);
        return found == fItems.end() ? nullptr : found->second;
    }

    std::shared_ptr<Item> Take(uint32_t handle)
    {
        std::lock_guard lock(fLock);
        const auto found = fItems.find(handle);
        if (found == fItems.end())
            return nullptr;
        std::shared_ptr<Item> item = std::move(found->second);
        fItems.erase(found);
        return item;
    }

private:
    mutable std::mutex fLock;
    std::map<uint32_t, std::shared_ptr<Item>> fItems;
    uint32_t fLast = 0;
};

} // namespace vanta
