#pragma once

#include "report/resultrows.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace kestrim {

class DetailsModel;
class PlatformServices;

/// 「比較の詳細」: every file of a comparison, one a row, with both sides'
/// sizes and times and why a pair differs. A window of its own beside the
/// one that owns it, not modal; it shows the comparison it was given until
/// it is given the next.
class DetailsWindow : public QWidget {
    Q_OBJECT
public:
    DetailsWindow(PlatformServices& services, QWidget* owner);

    /// Shows `rows` of the comparison of `folderA` and `folderB`, named in
    /// the title with `title`.
    void showComparison(const ResultRows& rows, const Path& folderA, const Path& folderB,
                        const QString& title);

    DetailsModel& model() const { return *model_; }

private slots:
    void copySelectedRows();
    void openFileOfRow(const QModelIndex& index);
    void showRowMenu(const QPoint& at);
    void tellShownCount();

private:
    Path pathOfRow(std::size_t row, bool ofB) const;

    PlatformServices& services_;
    DetailsModel* model_;
    QLineEdit* search_;
    std::array<QCheckBox*, 4> shown_{};
    QTableView* table_;
    QLabel* status_;
    Path folderA_;
    Path folderB_;
};

} // namespace kestrim
