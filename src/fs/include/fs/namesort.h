#pragma once

// The order in which a file list shows names, and finding a name in it.

#include "fs/failure.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kestrim {

/// Orders names as a file list shows them: ignoring the case of ASCII letters,
/// then by their bytes so the order is total.
void SortNames(std::vector<Path>& names);

/// Where `a` stands against `b` in the order of `SortNames`: below zero
/// before it, zero for the same name, above zero after it.
int ListingOrder(const Path& a, const Path& b);

/// The same, of two names' texts.
int ListingOrder(std::basic_string_view<Path::value_type> a,
                 std::basic_string_view<Path::value_type> b);

/// Whether `a` comes before `b` in the order of `SortNames`.
bool ListedBefore(const Path& a, const Path& b);

/// Where `sorted`, in the order of `SortNames`, holds `name` byte for byte;
/// nothing where it does not.
std::optional<std::size_t> IndexInListing(std::span<const Path> sorted, const Path& name);

/// The indices of `names` in the order of `SortNames`. A listing's names are
/// in that order already, and then nothing is sorted.
std::vector<std::uint32_t> IndicesInListingOrder(std::span<const Path> names);

} // namespace kestrim
