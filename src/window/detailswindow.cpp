/*
 * Lists the rows of a comparison in a table that can be sorted, searched and filtered by result,
 * with a count below it. showComparison() stores both folders and hands the rows to the model; the
 * search box and check boxes then act on the model, whose shownChanged signal refreshes the count.
 * Handlers get row numbers of the view, which model_->resultRow() must turn into rows of the
 * result before pathOfRow() joins a name to a folder. So the folders and the rows have to come
 * from the same comparison.
 */
#include "window/detailswindow.h"

#include "qtpath/nativetext.h"
#include "window/detailsmodel.h"
#include "window/platformservices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrim {

// Qt::Window makes this a window of its own although it has an owner, which still deletes it.
DetailsWindow::DetailsWindow(PlatformServices& services, QWidget* owner)
    : QWidget(owner, Qt::Window)
    , services_(services)
    , model_(new DetailsModel(this))
    , search_(new QLineEdit(this))
    , table_(new QTableView(this))
    , status_(new QLabel(this))
{
    setObjectName(QStringLiteral("Details"));
    setWindowTitle(QStringLiteral("比較の詳細"));
    search_->setObjectName(QStringLiteral("Search"));
    search_->setPlaceholderText(QStringLiteral("名前で探す"));
    search_->setClearButtonEnabled(true);
    auto* top = new QHBoxLayout;
    top->addWidget(search_, 1);
    // Both arrays run in step: k = 2 gives the box for OnlyA the object name ShowOnlyA and the
    // slot shown_[2]. A new result needs its entry at the same place in each.
    constexpr std::array results = {RowResult::Differ, RowResult::Same, RowResult::OnlyA,
                                    RowResult::OnlyB};
    constexpr std::array names = {"ShowDiffer", "ShowSame", "ShowOnlyA", "ShowOnlyB"};
    for (std::size_t k = 0; k < results.size(); ++k) {
        auto* box = new QCheckBox(QString::fromUtf8(ResultText(results[k])), this);
        box->setObjectName(QString::fromLatin1(names[k]));
        // Checked before the connection is made, so building the window does not call setShown().
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this,
                [this, result = results[k]](bool on) { model_->setShown(result, on); });
        top->addWidget(box);
        shown_[k] = box;
    }
    table_->setObjectName(QStringLiteral("Table"));
    table_->setModel(model_);
    table_->setSortingEnabled(true);
    // Section -1 means no sort column. Enabling sorting applies the header's current section at
    // once, so this has to come after it.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    status_->setObjectName(QStringLiteral("Status"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(table_, 1);
    layout->addWidget(status_);

    auto* copy = new QAction(this);
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works while the table or a child of it has the focus, which leaves the search
    // box its own copy key.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    table_->addAction(copy);
    connect(copy, &QAction::triggered, this, &DetailsWindow::copySelectedRows);
    connect(search_, &QLineEdit::textChanged, model_, &DetailsModel::setSearch);
    connect(model_, &DetailsModel::shownChanged, this, &DetailsWindow::tellShownCount);
    connect(table_, &QTableView::doubleClicked, this, &DetailsWindow::openFileOfRow);
    connect(table_, &QTableView::customContextMenuRequested, this, &DetailsWindow::showRowMenu);
    resize(900, 500);
}

void DetailsWindow::showComparison(const ResultRows& rows, const Path& folderA,
                                   const Path& folderB, const QString& title)
{
    folderA_ = folderA;
    folderB_ = folderB;
    setWindowTitle(QStringLiteral("比較の詳細 - ") + title);
    // Drops the sort column picked for the previous comparison before the new rows arrive.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    model_->setRows(rows);
    // Column widths from the first rows alone: measuring a million rows
    // would take seconds.
    table_->horizontalHeader()->setResizeContentsPrecision(200);
    table_->resizeColumnsToContents();
}

void DetailsWindow::tellShownCount()
{
    const QLocale locale;
    // The two-argument arg() fills both places in one pass. With a locale that groups by commas,
    // 1234 of 56789 rows reads 1,234 and 56,789.
    status_->setText(QStringLiteral("表示 %1 件 / 全 %2 件")
                         .arg(locale.toString(qulonglong(model_->shownCount())),
                              locale.toString(qulonglong(model_->totalCount()))));
}

void DetailsWindow::copySelectedRows()
{
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection lists rows in the order they were picked: row 7 and then row 2 gives {7, 2}.
    // Sorted, they are copied from top to bottom as the table shows them.
    std::ranges::sort(rows);
    // Leaves before the clipboard is touched, so what it held stays there.
    if (rows.empty())
        return;
    QApplication::clipboard()->setText(model_->tabSeparated(rows));
}

// A's file, or B's: a pair's B's name where it has its own; a file of B
// alone by its own name.
Path DetailsWindow::pathOfRow(std::size_t row, bool ofB) const
{
    // Needs a model that has its rows: rows() is dereferenced here, and `row` counts in the
    // result, not in the view.
    const ResultRows& rows = *model_->rows();
    if (!ofB)
        return JoinPath(folderA_, rows.name(row));
    const Path* inB = rows.nameInB(row);
    return JoinPath(folderB_, inB ? *inB : rows.name(row));
}

void DetailsWindow::openFileOfRow(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const std::size_t row = model_->resultRow(index.row());
    // A double-click opens A's file, except where the row exists in B alone.
    const bool ofB = model_->rows()->result(row) == RowResult::OnlyB;
    static_cast<void>(services_.openDocument(this, pathOfRow(row, ofB)));
}

void DetailsWindow::showRowMenu(const QPoint& at)
{
    const QModelIndex index = table_->indexAt(at);
    if (!index.isValid())
        return;
    // Looked up before the menu opens and captured by value, so the actions keep to this row of
    // the result and not to a position in the view.
    const std::size_t row = model_->resultRow(index.row());
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("RowMenu"));
    QAction* a = menu.addAction(QStringLiteral("Aのフォルダーを開く"));
    a->setObjectName(QStringLiteral("OpenFolderA"));
    QAction* b = menu.addAction(QStringLiteral("Bのフォルダーを開く"));
    b->setObjectName(QStringLiteral("OpenFolderB"));
    connect(a, &QAction::triggered, this, [this, row] {
        static_cast<void>(services_.openDocument(this, pathOfRow(row, false).parent_path()));
    });
    connect(b, &QAction::triggered, this, [this, row] {
        static_cast<void>(services_.openDocument(this, pathOfRow(row, true).parent_path()));
    });
    // The table reports the position in its viewport's coordinates, hence indexAt() takes it as it
    // is and the viewport maps it. exec() returns once the menu closes, so the menu can live on
    // the stack.
    menu.exec(table_->viewport()->mapToGlobal(at));
}

} // namespace kestrim
