#include "fs/namesort.h"

#include "arrange.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

template <typename Char>
Char foldAscii(Char c)
{
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

using Unit = std::make_unsigned_t<Path::value_type>;

// How many units of a name one word holds.
constexpr std::size_t kUnitsPerWord = sizeof(std::uint64_t) / sizeof(Unit);

static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2, "names are of bytes or UTF-16");

// How many bits a unit holds.
constexpr unsigned kUnitBits = 8 * sizeof(Unit);

// A word holding `unit` in each of its units.
constexpr std::uint64_t inEveryUnit(std::uint64_t unit)
{
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < kUnitsPerWord; ++k)
        word = (word << kUnitBits) | unit;
    return word;
}

constexpr std::uint64_t kTopBit = std::uint64_t(1) << (kUnitBits - 1);
constexpr std::uint64_t kTopBits = inEveryUnit(kTopBit);

// A word of units as memory holds them, with every ASCII capital made small,
// as foldAscii folds one unit; units past a name's end are zero and stay so.
// Each unit is told below its top bit, so that no sum carries into the next
// unit, and one with its top bit set is no letter.
std::uint64_t foldAsciiWord(std::uint64_t word)
{
    const std::uint64_t below = word & ~kTopBits;
    const std::uint64_t fromA = below + inEveryUnit(kTopBit - 'A');
    const std::uint64_t pastZ = below + inEveryUnit(kTopBit - 'Z' - 1);
    const std::uint64_t capitals = fromA & ~pastZ & ~word & kTopBits;
    // 'a' - 'A' is the sixth bit of the unit.
    return word | (capitals >> (kUnitBits - 6));
}

// The word of units of `n` from `at` on, as memory holds them (at most as
// many as the name has left, the rest zero), folded.
[[gnu::always_inline]] inline std::uint64_t foldedWordAt(const Path::string_type& n,
                                                         std::size_t at)
{
    std::uint64_t word = 0;
    if (at + kUnitsPerWord <= n.size()) {
        std::memcpy(&word, n.data() + at, sizeof word);
    } else if (at < n.size()) {
        Unit units[kUnitsPerWord] = {};
        for (std::size_t k = 0; at + k < n.size(); ++k)
            units[k] = Unit(n[at + k]);
        std::memcpy(&word, units, sizeof word);
    }
    return foldAsciiWord(word);
}

// Where, in units, two words of units as memory holds them first differ.
std::size_t firstUnitApart(std::uint64_t x, std::uint64_t y)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::size_t(std::countr_zero(x ^ y)) / kUnitBits;
    else
        return std::size_t(std::countl_zero(x ^ y)) / kUnitBits;
}

// How many units every one of `names` starts with alike, but for the case
// of ASCII letters, up to eight words of them.
std::size_t sharedStart(std::span<const Path> names)
{
    const auto& first = names.front().native();
    // The first name's words, as far as any start is shared: most folders'
    // names share a few words at most.
    constexpr std::size_t kWordsLookedAt = 8;
    std::size_t shared = std::min(first.size(), kWordsLookedAt * kUnitsPerWord);
    std::array<std::uint64_t, kWordsLookedAt> firstWords{};
    for (std::size_t i = 0; i < shared; i += kUnitsPerWord)
        firstWords[i / kUnitsPerWord] = foldedWordAt(first, i);
    for (const Path& name : names.subspan(1)) {
        const auto& n = name.native();
        const std::size_t end = std::min(shared, n.size());
        std::size_t i = 0;
        for (; i < end; i += kUnitsPerWord) {
            const std::uint64_t x = foldedWordAt(n, i);
            const std::uint64_t y = firstWords[i / kUnitsPerWord];
            if (x != y) {
                i += firstUnitApart(x, y);
                break;
            }
        }
        shared = std::min(i, end);
        if (shared == 0)
            break;
    }
    return shared;
}

// Two words of units, compared as numbers.
struct Key {
    std::uint64_t high;
    std::uint64_t low;
    friend auto operator<=>(const Key&, const Key&) = default;
};

// The units of `n` from `from` on, as many as a word holds, folded as the
// listing order folds them, the first the highest; none past the name's end.
// No name holds a unit of zero, so a name that ends within them comes first,
// as in the listing order.
std::uint64_t wordFrom(const Path::string_type& n, std::size_t from)
{
    std::uint64_t word = foldedWordAt(n, from);
    if constexpr (std::endian::native == std::endian::little) {
        // The first unit in memory is the lowest: the units are turned
        // around, not the bytes within each.
        word = __builtin_bswap64(word);
        if constexpr (sizeof(Unit) == 2)
            word = ((word & 0x00ff00ff00ff00ffULL) << 8) | ((word >> 8) & 0x00ff00ff00ff00ffULL);
    }
    return word;
}

// The units of `name` from `from` on, as many as two words hold.
Key keyFrom(const Path& name, std::size_t from)
{
    const auto& n = name.native();
    const std::size_t next = from + kUnitsPerWord;
    return {wordFrom(n, from), next < n.size() ? wordFrom(n, next) : 0};
}

// Up to how many names are sorted by keys (see IndicesInListingOrder). A
// larger folder's names are compared where they stand: reading each name
// again for each two words of units that order it costs more, once the
// names no longer fit in the processor's caches.
constexpr std::size_t kKeyedNames = 4096;

// A name by index, with the units that order it next (see keyFrom).
struct Keyed {
    Key key;
    std::uint32_t index;
};

// The units a key holds.
constexpr std::size_t kUnitsPerKey = 2 * kUnitsPerWord;

// Sorts `items`, keyed by their names' units from `from` on, in the listing
// order: by key, and each run of equal keys by the next two words of units,
// and so on. The names of a run whose keys end with no unit have all ended,
// alike but for case, and are ordered in full. Each name is read once a
// word, not once a comparison.
void sortByKeys(std::span<Keyed> items, std::span<const Path> names, std::size_t from)
{
    std::sort(items.begin(), items.end(),
              [](const Keyed& x, const Keyed& y) { return x.key < y.key; });
    constexpr std::uint64_t lastUnit = std::uint64_t(Unit(-1));
    for (std::size_t i = 0; i < items.size();) {
        std::size_t end = i + 1;
        while (end < items.size() && items[end].key == items[i].key)
            ++end;
        const std::span<Keyed> run = items.subspan(i, end - i);
        if (run.size() > 1 && (run.front().key.low & lastUnit) == 0) {
            std::sort(run.begin(), run.end(), [&](const Keyed& x, const Keyed& y) {
                return ListedBefore(names[x.index], names[y.index]);
            });
        } else if (run.size() > 1) {
            for (Keyed& item : run)
                item.key = keyFrom(names[item.index], from + kUnitsPerKey);
            sortByKeys(run, names, from + kUnitsPerKey);
        }
        i = end;
    }
}

} // namespace

void SortNames(std::vector<Path>& names)
{
    if (names.size() > kKeyedNames) {
        std::sort(names.begin(), names.end(), ListedBefore);
    } else {
        std::vector<std::uint32_t> order = IndicesInListingOrder(names);
        arrange(names, order);
    }
}

int ListingOrder(const Path& a, const Path& b)
{
    return ListingOrder(std::basic_string_view<Path::value_type>(a.native()),
                        std::basic_string_view<Path::value_type>(b.native()));
}

int ListingOrder(std::basic_string_view<Path::value_type> x,
                 std::basic_string_view<Path::value_type> y)
{
    const std::size_t n = std::min(x.size(), y.size());
    // Names in one folder mostly share a long start ("IMG_0", "document-00"):
    // that part is equal byte for byte and needs no folding, so it is passed
    // over a word at a time. Folding starts at the first byte that differs.
    std::size_t i = 0;
    for (; i + kUnitsPerWord <= n; i += kUnitsPerWord) {
        std::uint64_t wx, wy;
        std::memcpy(&wx, x.data() + i, sizeof wx);
        std::memcpy(&wy, y.data() + i, sizeof wy);
        if (wx != wy) {
            // The units before the first that differs are equal too.
            i += firstUnitApart(wx, wy);
            break;
        }
    }
    for (; i < n; ++i) {
        const Unit cx = foldAscii(Unit(x[i]));
        const Unit cy = foldAscii(Unit(y[i]));
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    const int bytes = x.compare(y);
    return (bytes > 0) - (bytes < 0);
}

bool ListedBefore(const Path& a, const Path& b)
{
    return ListingOrder(a, b) < 0;
}

std::optional<std::size_t> IndexInListing(std::span<const Path> sorted, const Path& name)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name, ListedBefore);
    if (it == sorted.end() || it->native() != name.native())
        return std::nullopt;
    return std::size_t(it - sorted.begin());
}

std::vector<std::uint32_t> IndicesInListingOrder(std::span<const Path> names)
{
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), std::uint32_t(0));
    if (std::is_sorted(names.begin(), names.end(), ListedBefore))
        return order;
    if (names.size() > kKeyedNames) {
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            return ListedBefore(names[x], names[y]);
        });
        return order;
    }
    // A folder's names are mostly told apart by the two words of units that
    // follow the start they all share ("file-00" in "file-0012.dat" and
    // "file-0034.dat"), a comparison of numbers; the order is the same.
    // The keys' room is each thread's own, kept from one folder to the
    // next: a walk sorts thousands of folders.
    const std::size_t shared = sharedStart(names);
    thread_local std::vector<Keyed> keyed;
    keyed.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        keyed[i] = {keyFrom(names[i], shared), std::uint32_t(i)};
    sortByKeys(keyed, names, shared);
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].index;
    return order;
}

} // namespace kestrim
