#pragma once

#include "report/resultrows.h"

#include <QAbstractTableModel>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrim {

/// The rows of a comparison's details as a table: one row a file, sorted by
/// any column, kept where the name holds a search text (case and
/// composition aside) and the result is among those shown. A model over the
/// result itself: it holds only the order of the rows.
class DetailsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DetailsModel(QObject* parent = nullptr);

    /// Shows `rows`, whose lists must outlive it or the next call, all of
    /// them, in their own order.
    void setRows(const ResultRows& rows);
    const std::optional<ResultRows>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /// Keeps the rows whose name holds `text`.
    void setSearch(const QString& text);
    /// Shows the rows of `result`, or not.
    void setShown(RowResult result, bool shown);

    std::size_t shownCount() const { return shown_.size(); }
    std::size_t totalCount() const { return order_.size(); }
    /// The row of the result that the table's row `row` shows.
    std::size_t resultRow(int row) const { return shown_[std::size_t(row)]; }

    /// The rows `rows` of the table (in order) as tab-separated text, the
    /// column names first.
    QString tabSeparated(const std::vector<int>& rows) const;

signals:
    void shownChanged();

private:
    void refilter();
    std::int64_t sortKey(std::size_t row, Column column) const;

    std::optional<ResultRows> rows_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> shown_;
    QString search_;
    std::array<bool, 4> show_{true, true, true, true};
    // What the rows shown were last kept by.
    QString previousSearch_;
    std::array<bool, 4> previousShow_{true, true, true, true};
};

} // namespace kestrim
