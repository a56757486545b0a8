#include "window/filelist.h"

#include <utility>

namespace kestrim {

DirectoryListingModel::DirectoryListingModel(DirectoryListing::Filter filter, QObject* parent)
    : NameListModel(parent)
    , listing_(filter)
{
}

void DirectoryListingModel::setListing(DirectoryListing listing)
{
    beginResetModel();
    listing_ = std::move(listing);
    endResetModel();
}

FileList::FileList(DirectoryListing::Filter filter, QWidget* parent)
    : QListView(parent)
    , model_(new DirectoryListingModel(filter, this))
    , reads_(new ListingReads(this))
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
    connect(reads_, &ListingReads::started, this, [this] { emit readingChanged(true); });
    connect(reads_, &ListingReads::apply, this, &FileList::showRead);
    connect(reads_, &ListingReads::finished, this, [this] { emit readingChanged(false); });
}

// The reads run on a worker thread: each works on a listing of its own and
// takes nothing of the window.
void FileList::setPath(const Path& path, Settled settled)
{
    reads_->request(
        [path, filter = listing().filter()] {
            ListingRead read;
            read.listing = DirectoryListing(filter);
            read.failure = read.listing.setPath(path);
            return read;
        },
        std::move(settled));
}

void FileList::setFileName(const Path& fileName, Settled settled)
{
    reads_->request(
        [fileName, filter = listing().filter()] {
            ListingRead read;
            read.listing = DirectoryListing(filter);
            read.selected = read.listing.setFileName(fileName, read.failure);
            return read;
        },
        std::move(settled));
}

void FileList::showRead(ListingRead* read)
{
    if (!read)
        return;
    model_->setListing(std::move(read->listing));
    if (read->selected.empty())
        return;
    const auto& names = listing().names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == read->selected) {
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
