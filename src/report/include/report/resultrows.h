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
    explicit ResultRows(const ComparisonResult& result)
        : result_(&result)
    {
    }

    std::size_t size() const
    {
        return result_->inBoth.size() + result_->onlyInA.size() + result_->onlyInB.size();
    }
    RowResult result(std::size_t row) const;
    /// The name or relative path as the lists show it: A's, B's for Bだけ.
    Path name(std::size_t row) const;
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

    const ComparisonResult& comparison() const { return *result_; }

private:
    const PairDetails* pair(std::size_t row) const;
    const SideDetails* side(std::size_t row, bool ofA) const;

    const ComparisonResult* result_;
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
