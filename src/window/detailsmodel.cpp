#include "window/detailsmodel.h"

#include <algorithm>
#include <limits>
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

} // namespace

// A column's value of a row as one number that sorts as the column does; a
// value the row lacks sorts first.
std::int64_t DetailsModel::sortKey(std::size_t row, Column column) const
{
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::min();
    const ResultRows& rows = *rows_;
    const auto value = [](const auto& optional) {
        return optional ? std::int64_t(*optional) : kNone;
    };
    switch (column) {
    case Column::Result:
        return std::int64_t(rows.result(row));
    case Column::Reasons:
        return rows.reasons(row);
    case Column::SizeA:
        return value(rows.sizeA(row));
    case Column::SizeB:
        return value(rows.sizeB(row));
    case Column::ModifiedA:
        return value(rows.modifiedA(row));
    case Column::ModifiedB:
        return value(rows.modifiedB(row));
    case Column::Newer: {
        const std::optional<NewerSide> newer = rows.newer(row);
        return newer ? std::int64_t(*newer) : kNone;
    }
    case Column::Name:
    case Column::NameInB:
        break;
    }
    return 0;
}

void DetailsModel::sort(int column, Qt::SortOrder order)
{
    if (!rows_ || column < 0 || column >= int(kColumns))
        return;
    const ResultRows& rows = *rows_;
    const bool ascending = order == Qt::AscendingOrder;
    emit layoutAboutToBeChanged();
    if (Column(column) == Column::Name || Column(column) == Column::NameInB) {
        const auto text = [&](std::uint32_t row) {
            if (Column(column) == Column::Name)
                return rows.nativeName(row);
            const Path* inB = rows.nameInB(row);
            return inB ? PathList::Native(inB->native()) : PathList::Native();
        };
        // Stable, and alike rows keep the result's order whichever way.
        std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t x, std::uint32_t y) {
            const int c = compareNames(text(x), text(y));
            return ascending ? c < 0 : c > 0;
        });
    } else {
        // Each row's value once, then the values sorted: a million rows sort
        // without reading a row's details again at each comparison. The
        // place in the order before breaks ties, so that the sort is stable.
        struct Keyed {
            std::int64_t key;
            std::uint32_t place;
            std::uint32_t row;
        };
        std::vector<Keyed> keyed(order_.size());
        for (std::size_t k = 0; k < order_.size(); ++k)
            keyed[k] = {sortKey(order_[k], Column(column)), std::uint32_t(k), order_[k]};
        std::sort(keyed.begin(), keyed.end(), [&](const Keyed& x, const Keyed& y) {
            if (x.key != y.key)
                return ascending ? x.key < y.key : x.key > y.key;
            return x.place < y.place;
        });
        for (std::size_t k = 0; k < keyed.size(); ++k)
            order_[k] = keyed[k].row;
    }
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
