#pragma once

// Internal to src/fs: putting a listing's vectors into one order.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kestrim {

/// Moves `items` into the order of `order` (indices into `items`, fewer
/// than 2^31), in place: the room they had stays theirs. `order` marks the
/// items moved while they move, and is as given again on return.
template <typename T>
void arrange(std::vector<T>& items, std::vector<std::uint32_t>& order)
{
    constexpr std::uint32_t kMoved = std::uint32_t(1) << 31;
    // Each cycle of the order moves round once: the first item of a cycle
    // is held while each place takes the item it is given.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if ((order[start] & kMoved) != 0)
            continue;
        if (order[start] == start) {
            order[start] |= kMoved;
            continue;
        }
        T held = std::move(items[start]);
        for (std::size_t at = start;;) {
            const std::size_t from = order[at];
            order[at] |= kMoved;
            if (from == start) {
                items[at] = std::move(held);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
    for (std::uint32_t& index : order)
        index &= ~kMoved;
}

} // namespace kestrim
