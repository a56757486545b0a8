/*
 * Turns the lists and details of one comparison into numbered rows and their display text. A row
 * number is resolved on demand: numbers below inBoth's size are pairs, the next ones index onlyInA
 * and the rest onlyInB, so the lookups repeat the same subtraction and must agree on it. pair()
 * and side() find the details of a row, the getters for sizes, times and the newer side read
 * through them, and text() turns the answers into a cell. Missing details travel as null pointers
 * or empty optionals and end as empty cells.
 */
#include "report/resultrows.h"

#include "fs/utf8text.h"

#include <ctime>
#include <mutex>
#include <type_traits>

namespace kestrim {

std::string_view ColumnName(Column column)
{
    // Indexed by the enum's value, so the names must stand in the order of Column; a new column
    // needs its entry here and a higher kColumns.
    static constexpr std::array<std::string_view, kColumns> names = {
        "名前", "結果", "違い", "Aのサイズ", "Bのサイズ",
        "Aの更新日時", "Bの更新日時", "新しい方", "Bの名前"};
    return names[std::size_t(column)];
}

RowResult ResultRows::result(std::size_t row) const
{
    const std::size_t both = r_.inBoth->size();
    // With 3 pairs and 2 files in A alone, row 4 gives 4 - 3 = 1, which is below 2, so OnlyA; row
    // 5 gives 2, so OnlyB. There is no upper check: the caller keeps row below size().
    if (row >= both)
        return row - both < r_.onlyInA->size() ? RowResult::OnlyA : RowResult::OnlyB;
    // Where details are kept, they say why; else the differing list does.
    if (!r_.details->ofBoth.empty())
        return r_.details->ofBoth[row].reasons() ? RowResult::Differ : RowResult::Same;
    return RowResult::Same;
}

Path ResultRows::name(std::size_t row) const
{
    const std::size_t both = r_.inBoth->size();
    if (row < both)
        return (*r_.inBoth)[row];
    row -= both;
    if (row < r_.onlyInA->size())
        return (*r_.onlyInA)[row];
    // With 3 pairs and 2 files in A alone, row 6 has become 3 by now and 3 - 2 = 1 picks the
    // second entry of onlyInB.
    return (*r_.onlyInB)[row - r_.onlyInA->size()];
}

// Has to walk the lists exactly as name() does, or the two would disagree on a row's file.
PathList::Native ResultRows::nativeName(std::size_t row) const
{
    const std::size_t both = r_.inBoth->size();
    if (row < both)
        return r_.inBoth->native(row);
    row -= both;
    if (row < r_.onlyInA->size())
        return r_.onlyInA->native(row);
    return r_.onlyInB->native(row - r_.onlyInA->size());
}

const Path* ResultRows::nameInB(std::size_t row) const
{
    // Rows past the pairs are turned away here, so details is asked only with an index into
    // inBoth.
    return row < r_.inBoth->size() ? r_.details->nameInB(row) : nullptr;
}

const PairDetails* ResultRows::pair(std::size_t row) const
{
    const auto& ofBoth = r_.details->ofBoth;
    // The second bound covers a comparison that kept no details, or fewer than it has pairs. The
    // pointer leads into the details and is valid only as long as they are.
    return row < r_.inBoth->size() && row < ofBoth.size() ? &ofBoth[row] : nullptr;
}

// Gives null for pairs, for a file on the other side than the one asked for, and for an entry not
// marked as read. Asking for A's side of a file in B alone is therefore allowed and leads to an
// empty cell.
const SideDetails* ResultRows::side(std::size_t row, bool ofA) const
{
    const std::size_t both = r_.inBoth->size();
    const std::size_t onlyA = r_.onlyInA->size();
    if (row < both)
        return nullptr;
    row -= both;
    const auto& details = *r_.details;
    if (ofA && row < onlyA && row < details.ofOnlyA.size() && details.ofOnlyA[row].read)
        return &details.ofOnlyA[row];
    // row >= onlyA must be tested before the subtraction, which is unsigned and would wrap to a
    // huge index.
    if (!ofA && row >= onlyA && row - onlyA < details.ofOnlyB.size()
        && details.ofOnlyB[row - onlyA].read)
        return &details.ofOnlyB[row - onlyA];
    return nullptr;
}

std::uint8_t ResultRows::reasons(std::size_t row) const
{
    const PairDetails* details = pair(row);
    // 0 stands both for a pair without differences and for a row without pair details; call pair()
    // to tell them apart.
    return details ? details->reasons() : 0;
}

// At most one of the two lookups can answer, since pair() serves rows below inBoth's size and
// side() those after it. The other size and time getters follow the same pattern.
std::optional<std::int64_t> ResultRows::sizeA(std::size_t row) const
{
    if (const PairDetails* details = pair(row))
        return details->sizeA;
    if (const SideDetails* details = side(row, true))
        return details->size;
    return std::nullopt;
}

std::optional<std::int64_t> ResultRows::sizeB(std::size_t row) const
{
    if (const PairDetails* details = pair(row))
        return details->sizeB;
    if (const SideDetails* details = side(row, false))
        return details->size;
    return std::nullopt;
}

std::optional<FileTime> ResultRows::modifiedA(std::size_t row) const
{
    if (const PairDetails* details = pair(row))
        return details->modifiedA;
    if (const SideDetails* details = side(row, true))
        return details->modified;
    return std::nullopt;
}

std::optional<FileTime> ResultRows::modifiedB(std::size_t row) const
{
    if (const PairDetails* details = pair(row))
        return details->modifiedB;
    if (const SideDetails* details = side(row, false))
        return details->modified;
    return std::nullopt;
}

std::optional<NewerSide> ResultRows::newer(std::size_t row) const
{
    if (const PairDetails* details = pair(row))
        return details->newer();
    // A file on one side alone has no counterpart to be newer than, so side() is not consulted.
    return std::nullopt;
}

std::string ResultRows::text(std::size_t row, Column column, bool groupDigits) const
{
    const auto size = [&](std::optional<std::int64_t> bytes) {
        // An unknown size becomes an empty cell, while a known size of zero shows as 0.
        if (!bytes)
            return std::string();
        return groupDigits ? GroupedDigits(*bytes) : std::to_string(*bytes);
    };
    const auto time = [](std::optional<FileTime> t) {
        return t ? LocalTimeText(*t) : std::string();
    };
    switch (column) {
    case Column::Name:
        return DisplayName(name(row));
    case Column::Result:
        return std::string(ResultText(result(row)));
    case Column::Reasons:
        return ReasonsText(reasons(row));
    case Column::SizeA:
        return size(sizeA(row));
    case Column::SizeB:
        return size(sizeB(row));
    case Column::ModifiedA:
        return time(modifiedA(row));
    case Column::ModifiedB:
        return time(modifiedB(row));
    case Column::Newer: {
        const std::optional<NewerSide> side = newer(row);
        return side ? std::string(NewerText(*side)) : std::string();
    }
    case Column::NameInB: {
        const Path* inB = nameInB(row);
        return inB ? DisplayName(*inB) : std::string();
    }
    }
    return {};
}

std::array<std::size_t, 4> ResultRows::counts() const
{
    // Taken from the list sizes alone, without a pass over the rows. The subtraction is unsigned
    // and relies on differing holding no more entries than inBoth.
    return {r_.differing->size(), r_.inBoth->size() - r_.differing->size(), r_.onlyInA->size(),
            r_.onlyInB->size()};
}

// A name's bytes: its own on POSIX, its UTF-8 where names are UTF-16.
template <typename Native>
std::string nameBytes(const Native& native, const Path& name)
{
    // Has to be if constexpr in a template: the branch not taken is discarded, and returning a
    // wide string as std::string would not compile.
    if constexpr (std::is_same_v<typename Native::value_type, char>) {
        return native;
    } else {
        try {
            const std::u8string utf8 = name.u8string();
            return std::string(utf8.begin(), utf8.end());
        } catch (...) {
            // A name that cannot be converted shows as a single U+FFFD in place of the whole name,
            // instead of an exception ending the listing or report.
            return "\xEF\xBF\xBD";
        }
    }
}

std::string DisplayName(const Path& name)
{
    const std::string bytes = nameBytes(name.native(), name);
    std::string shown;
    shown.reserve(bytes.size());
    std::string_view rest = bytes;
    while (!rest.empty()) {
        char32_t c = 0;
        // A length of 0 means the front bytes do not decode. One byte is then dropped, so the loop
        // always advances and picks up again at the next character: 61 FF 62 shows as a, U+FFFD,
        // b.
        const std::size_t length = DecodeUtf8(rest, c);
        if (length == 0) {
            shown += "\xEF\xBF\xBD";
            rest.remove_prefix(1);
        } else {
            shown.append(rest.substr(0, length));
            rest.remove_prefix(length);
        }
    }
    return shown;
}

std::string LocalTimeText(FileTime time)
{
    static std::mutex mutex;
    const std::time_t t = std::time_t(time);
    std::tm parts{};
    {
        // localtime is not reentrant; localtime_r is not on every platform.
        const std::lock_guard lock(mutex);
        const std::tm* local = std::localtime(&t);
        if (!local)
            return {};
        // Copied while the lock is held, because localtime returns a pointer to storage that the
        // next call overwrites; the formatting below can then run unlocked.
        parts = *local;
    }
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, length);
}

std::string_view ResultText(RowResult result)
{
    switch (result) {
    case RowResult::Differ:
        return "違う";
    case RowResult::Same:
        return "同じ";
    case RowResult::OnlyA:
        return "Aだけ";
    case RowResult::OnlyB:
        return "Bだけ";
    }
    return {};
}

std::string ReasonsText(std::uint8_t reasons)
{
    std::string text;
    const auto add = [&](std::uint8_t reason, std::string_view word) {
        if (!(reasons & reason))
            return;
        if (!text.empty())
            text += "、";
        text += word;
    };
    // The order of these calls sets the order of the words, whatever bits are set: size and
    // content together give サイズ、内容, and 0 gives an empty text.
    add(SizeDiffers, "サイズ");
    add(TimeDiffers, "更新日時");
    add(ContentDiffers, "内容");
    return text;
}

std::string_view NewerText(NewerSide newer)
{
    switch (newer) {
    case NewerSide::A:
        return "A";
    case NewerSide::B:
        return "B";
    case NewerSide::Same:
        return "同じ";
    }
    return {};
}

std::string GroupedDigits(std::int64_t number)
{
    const std::string digits = std::to_string(number);
    // Works on the digits as text, so the lowest int64 value needs no negation, which would
    // overflow. The sign is copied first and kept out of the grouping.
    const std::size_t sign = number < 0 ? 1 : 0;
    std::string grouped = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in -1234567 before the 2
        // (6 left) and the 5 (3 left), giving -1,234,567. The i > sign test prevents a leading
        // comma in 123456.
        if (i > sign && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

} // namespace kestrim
