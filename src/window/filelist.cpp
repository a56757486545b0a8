#include "filelist.h"

#include "nativetext.h"

namespace kestrim {

DirectoryListingModel::DirectoryListingModel(DirectoryListing::Filter filter, QObject* parent)
    : QAbstractListModel(parent)
    , listing_(filter)
{
}

std::error_code DirectoryListingModel::setPath(const Path& path)
{
    // Read first: a failure must leave the shown entries untouched.
    DirectoryListing next(listing_.filter());
    if (std::error_code ec = next.setPath(path))
        return ec;
    beginResetModel();
    listing_ = std::move(next);
    endResetModel();
    return {};
}

Path DirectoryListingModel::setFileName(const Path& fileName, std::error_code& ec)
{
    DirectoryListing next = listing_;
    const Path name = next.setFileName(fileName, ec);
    if (ec)
        return {};
    beginResetModel();
    listing_ = std::move(next);
    endResetModel();
    return name;
}

int DirectoryListingModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(listing_.count());
}

QVariant DirectoryListingModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || std::size_t(index.row()) >= listing_.count())
        return {};
    const Path& name = listing_.name(std::size_t(index.row()));
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return displayText(name);
    if (role == Qt::UserRole)
        return QByteArray(name.native().data(), qsizetype(name.native().size()));
    return {};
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

std::error_code FileList::setPath(const Path& path)
{
    return model_->setPath(path);
}

std::error_code FileList::setFileName(const Path& fileName)
{
    std::error_code ec;
    const Path name = model_->setFileName(fileName, ec);
    if (ec || name.empty())
        return ec;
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
