#include "filelist.h"

namespace kestrim {

DirectoryListingModel::DirectoryListingModel(DirectoryListing::Filter filter, QObject* parent)
    : NameListModel(parent)
    , listing_(filter)
{
}

Failure DirectoryListingModel::setPath(const Path& path)
{
    // Read first: a failure must leave the shown entries untouched.
    DirectoryListing next(listing_.filter());
    if (Failure failure = next.setPath(path))
        return failure;
    beginResetModel();
    listing_ = std::move(next);
    endResetModel();
    return {};
}

Path DirectoryListingModel::setFileName(const Path& fileName, Failure& failure)
{
    DirectoryListing next = listing_;
    const Path name = next.setFileName(fileName, failure);
    if (failure)
        return {};
    beginResetModel();
    listing_ = std::move(next);
    endResetModel();
    return name;
}

FileList::FileList(DirectoryListing::Filter filter, QWidget* parent)
    : QListView(parent)
    , model_(new DirectoryListingModel(filter, this))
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
}

Failure FileList::setPath(const Path& path)
{
    return model_->setPath(path);
}

Failure FileList::setFileName(const Path& fileName)
{
    Failure failure;
    const Path name = model_->setFileName(fileName, failure);
    if (failure || name.empty())
        return failure;
    const auto& names = listing().names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            selectIndex(i);
            break;
        }
    }
    return {};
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
