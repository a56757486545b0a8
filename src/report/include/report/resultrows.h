#pragma once

#include "compare/comparisonrun.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrim {

/// What a row of the details says of its file.
enum class RowResult : unsigned char { Differ, Same, OnlyA, OnlyB };

/// The columns of the details, in their order.
enum class Column : unsigned char {
    Name, Result, Reasons, SizeA, SizeB, ModifiedA, ModifiedB, Newer, NameInB
};
inline constexpr std::size_t kColumns = 9;

/// The column names, as the window's header and the reports show them.
std::string_view ColumnName(Column column);

/// One row for each file of a comparison's result, each once: the pairs in
/// `inBoth`'s order, then those in A alone, then those in B alone. A view:
/// nothing is kept per row, and `result` must outlive it.
class ResultRows {
public:
    /// The lists and details of one comparison: where the lists were moved
    /// elsewhere (the window's), from there.
    struct Parts {
        const PathList* differing;
        const PathList* inBoth;
        const PathList* onlyInA;
        const PathList* onlyInB;
        const ComparisonDetails* details;
    };

    explicit ResultRows(const ComparisonResult& result)
        : r_{&result.differing, &result.inBoth, &result.onlyInA, &result.onlyInB,
             &result.details}
    {
    }
    explicit ResultRows(Parts parts)
        : r_(parts)
    {
    }

    std::size_t size() const
    {
        return r_.inBoth->size() + r_.onlyInA->size() + r_.onlyInB->size();
    }
    RowResult result(std::size_t row) const;
    /// The name or relative path as the lists show it: A's, B's for Bだけ.
    Path name(std::size_t row) const;
    /// The same name's text as held, without a copy.
    PathList::Native nativeName(std::size_t row) const;
    /// B's name where it is not A's; null elsewhere.
    const Path* nameInB(std::size_t row) const;
    std::uint8_t reasons(std::size_t row) const;
    std::optional<std::int64_t> sizeA(std::size_t row) const;
    std::optional<std::int64_t> sizeB(std::size_t row) const;
    std::optional<FileTime> modifiedA(std::size_t row) const;
    std::optional<FileTime> modifiedB(std::size_t row) const;
    std::optional<NewerSide> newer(std::size_t row) const;

    /// The row's text in `column` as UTF-8: sizes as plain integers, or with
    /// digits grouped by threes.
    std::string text(std::size_t row, Column column, bool groupDigits) const;

    /// The counts of 違う, 同じ, Aだけ and Bだけ.
    std::array<std::size_t, 4> counts() const;

    const Parts& parts() const { return r_; }
    /// What the comparison read of a pair, or of a file on one side alone
    /// (once read); null where it holds none.
    const PairDetails* pair(std::size_t row) const;
    const SideDetails* side(std::size_t row, bool ofA) const;

private:
    Parts r_;
};

/// `name` as UTF-8 to show: bytes that are not UTF-8 as U+FFFD.
std::string DisplayName(const Path& name);
/// Local time to the second: 2024-05-01 13:45:07; empty where the system
/// cannot tell it.
std::string LocalTimeText(FileTime time);
/// 違う, 同じ, Aだけ, Bだけ.
std::string_view ResultText(RowResult result);
/// サイズ, 更新日時, 内容: those of `reasons`, joined with 「、」.
std::string ReasonsText(std::uint8_t reasons);
/// A, B, 同じ.
std::string_view NewerText(NewerSide newer);
/// 1234567 as 1,234,567.
std::string GroupedDigits(std::int64_t number);

} // namespace kestrim
