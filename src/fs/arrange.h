#pragma once

// Internal to src/fs: putting a listing's vectors into one order.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrim {

/// Moves `items` into the order of `order` (indices into `items`), into a
/// vector of exactly their number; where that order is theirs already,
/// nothing moves.
template <typename T>
void arrange(std::vector<T>& items, const std::vector<std::uint32_t>& order)
{
    bool theirs = true;
    for (std::size_t i = 0; i < order.size() && theirs; ++i)
        theirs = order[i] == i;
    if (theirs)
        return;
    std::vector<T> arranged;
    arranged.reserve(items.size());
    for (const std::uint32_t i : order)
        arranged.push_back(std::move(items[i]));
    items = std::move(arranged);
}

} // namespace kestrim
