#include "window/detailsmodel.h"

#include <algorithm>
#include <numeric>
#include <type_traits>

namespace kestrim {

DetailsModel::DetailsModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void DetailsModel::setRows(const ResultRows& rows)
{
    beginResetModel();
    rows_ = rows;
    order_.resize(rows.size());
    std::iota(order_.begin(), order_.end(), std::uint32_t(0));
    shown_.clear();
    previousSearch_.clear();
    endResetModel();
    refilter();
}

int DetailsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int DetailsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(kColumns);
}

QVariant DetailsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !rows_)
        return {};
    const Column column = Column(index.column());
    if (role == Qt::TextAlignmentRole)
        return column == Column::SizeA || column == Column::SizeB
            ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
            : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    return QString::fromStdString(rows_->text(resultRow(index.row()), column, true));
}

QVariant DetailsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= int(kColumns))
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(ColumnName(Column(section)));
}

namespace {

// Names compare as a file list sorts them: ASCII letters alike in either
// case, then byte for byte.
template <typename Text>
int compareNames(const Text& x, const Text& y)
{
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so that the bytes of UTF-8 sort after ASCII.
        const auto fold = [](auto unit) {
            const auto c = std::make_unsigned_t<decltype(unit)>(unit);
            return c >= 'A' && c <= 'Z' ? unsigned(c) + ('a' - 'A') : unsigned(c);
        };
        const auto a = fold(x[i]);
        const auto b = fold(y[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

template <typename T>
int compareOptional(const std::optional<T>& x, const std::optional<T>& y)
{
    if (x.has_value() != y.has_value())
        return x.has_value() ? 1 : -1;
    if (!x || *x == *y)
        return 0;
    return *x < *y ? -1 : 1;
}

} // namespace

void DetailsModel::sort(int column, Qt::SortOrder order)
{
    if (!rows_ || column < 0 || column >= int(kColumns))
        return;
    const ResultRows& rows = *rows_;
    const auto compare = [&](std::uint32_t x, std::uint32_t y) -> int {
        switch (Column(column)) {
        case Column::Name:
            return compareNames(rows.nativeName(x), rows.nativeName(y));
        case Column::Result:
            return compareOptional(std::optional(int(rows.result(x))),
                                   std::optional(int(rows.result(y))));
        case Column::Reasons:
            return compareOptional(std::optional(rows.reasons(x)), std::optional(rows.reasons(y)));
        case Column::SizeA:
            return compareOptional(rows.sizeA(x), rows.sizeA(y));
        case Column::SizeB:
            return compareOptional(rows.sizeB(x), rows.sizeB(y));
        case Column::ModifiedA:
            return compareOptional(rows.modifiedA(x), rows.modifiedA(y));
        case Column::ModifiedB:
            return compareOptional(rows.modifiedB(x), rows.modifiedB(y));
        case Column::Newer:
            return compareOptional(rows.newer(x), rows.newer(y));
        case Column::NameInB: {
            const Path* a = rows.nameInB(x);
            const Path* b = rows.nameInB(y);
            if (!a || !b)
                return a ? 1 : b ? -1 : 0;
            return compareNames(a->native(), b->native());
        }
        }
        return 0;
    };
    emit layoutAboutToBeChanged();
    // Stable, and alike rows keep the result's order whichever way.
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
        const int c = compare(x, y);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    std::vector<std::uint32_t> shown;
    shown.reserve(shown_.size());
    std::vector<char> kept(order_.size(), 0);
    for (const std::uint32_t row : shown_)
        kept[row] = 1;
    for (const std::uint32_t row : order_) {
        if (kept[row])
            shown.push_back(row);
    }
    shown_ = std::move(shown);
    emit layoutChanged();
}

void DetailsModel::setSearch(const QString& text)
{
    search_ = text.normalized(QString::NormalizationForm_C).toCaseFolded();
    refilter();
}

void DetailsModel::setShown(RowResult result, bool shown)
{
    show_[std::size_t(result)] = shown;
    refilter();
}

namespace {

// Whether `name` holds `needle` (composed and case-folded), as the search
// box keeps rows. A name of ASCII alone (most) is searched where it is held,
// without a copy; another is composed and folded first.
bool holds(PathList::Native name, const QString& needle, bool asciiNeedle,
           const std::string& asciiText)
{
    const bool ascii = std::ranges::all_of(name, [](auto unit) {
        return std::make_unsigned_t<decltype(unit)>(unit) < 0x80;
    });
    if (ascii) {
        if (!asciiNeedle)
            return false;
        const auto lower = [](auto unit) {
            const unsigned c = unsigned(std::make_unsigned_t<decltype(unit)>(unit));
            return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        };
        return std::ranges::search(name, asciiText, [&](auto x, char y) {
                   return lower(x) == unsigned(static_cast<unsigned char>(y));
               }).begin()
            != name.end();
    }
    return QString::fromStdString(DisplayName(Path(Path::string_type(name))))
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded()
        .contains(needle);
}

} // namespace

void DetailsModel::refilter()
{
    // A search that only grows keeps rows from those it kept.
    const bool narrows = !previousSearch_.isEmpty() && search_.startsWith(previousSearch_)
        && show_ == previousShow_ && rows_;
    const std::vector<std::uint32_t> from = narrows ? shown_ : order_;
    previousSearch_ = search_;
    previousShow_ = show_;
    const bool asciiNeedle = std::ranges::all_of(search_, [](QChar c) { return c.unicode() < 0x80; });
    const std::string asciiText = search_.toStdString();
    beginResetModel();
    shown_.clear();
    if (rows_) {
        for (const std::uint32_t row : from) {
            if (!show_[std::size_t(rows_->result(row))])
                continue;
            if (!search_.isEmpty()
                && !holds(rows_->nativeName(row), search_, asciiNeedle, asciiText))
                continue;
            shown_.push_back(row);
        }
    }
    endResetModel();
    emit shownChanged();
}

QString DetailsModel::tabSeparated(const std::vector<int>& rows) const
{
    // A tab or a line end inside a cell would break its row.
    const auto cell = [](std::string text) {
        std::ranges::replace_if(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
                                ' ');
        return QString::fromStdString(text);
    };
    QStringList lines;
    QStringList header;
    for (std::size_t k = 0; k < kColumns; ++k)
        header << QString::fromUtf8(ColumnName(Column(k)));
    lines << header.join(u'\t');
    for (const int row : rows) {
        QStringList cells;
        for (std::size_t k = 0; k < kColumns; ++k)
            cells << cell(rows_->text(resultRow(row), Column(k), true));
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

} // namespace kestrim
