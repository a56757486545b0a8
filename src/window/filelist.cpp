#include "window/filelist.h"

namespace kestrim {

DirectoryListingModel::DirectoryListingModel(const FolderListing& folder, QObject* parent)
    : NameListModel(parent)
    , folder_(folder)
{
    connect(&folder, &FolderListing::aboutToChange, this, [this] { beginResetModel(); });
    connect(&folder, &FolderListing::changed, this, [this] { endResetModel(); });
}

FileList::FileList(DirectoryListing::Filter filter, QWidget* parent)
    : QListView(parent)
    , folder_(new FolderListing(filter, this))
    , model_(new DirectoryListingModel(*folder_, this))
{
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // A double-click makes the entry under the pointer the one selected entry,
    // whatever else was selected for copying names, then the handler runs.
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        selectIndex(std::size_t(index.row()));
        emit entryDoubleClicked();
    });
    // After the model's own reset, which clears the selection.
    connect(folder_, &FolderListing::changed, this, &FileList::select);
}

void FileList::select(const Path& name)
{
    if (name.empty())
        return;
    const auto& names = folder_->listing().names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            selectIndex(i);
            break;
        }
    }
}

std::optional<std::size_t> FileList::selectedIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    if (rows.isEmpty())
        return std::nullopt;
    return std::size_t(rows.first().row());
}

void FileList::selectIndex(std::size_t index)
{
    const QModelIndex item = model_->index(int(index));
    // The view's setCurrentIndex() selects as the held keys say (Ctrl held
    // during a double-click would toggle the entry off): select afterwards.
    setCurrentIndex(item);
    selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
}

} // namespace kestrim
