/*
 * Keeps one directory listing and replaces it with listings read on a worker thread. Each request
 * builds a ListingRead of its own; take() then moves it into listing_, between the signals
 * aboutToChange and changed. Until then listing_ keeps its old content.
 */
#include "window/folderlisting.h"

#include <utility>

namespace kestrim {

FolderListing::FolderListing(DirectoryListing::Filter filter, QObject* parent)
    : QObject(parent)
    , listing_(filter)
    , reads_(new ListingReads(this))
{
    connect(reads_, &ListingReads::started, this, [this] { emit readingChanged(true); });
    connect(reads_, &ListingReads::apply, this, &FolderListing::take);
    connect(reads_, &ListingReads::finished, this, [this] { emit readingChanged(false); });
}

// The reads run on a worker thread: each works on a listing of its own and
// takes nothing of the window.
void FolderListing::setPath(const Path& path, Settled settled)
{
    // The path and the filter are copied into the closure on the calling thread, so the worker
    // never touches listing_.
    reads_->request(
        [path, filter = listing_.filter()] {
            ListingRead read;
            read.listing = DirectoryListing(filter);
            read.failure = read.listing.setPath(path);
            return read;
        },
        std::move(settled));
}

void FolderListing::setFileName(const Path& fileName, Settled settled)
{
    reads_->request(
        [fileName, filter = listing_.filter()] {
            ListingRead read;
            read.listing = DirectoryListing(filter);
            // The returned name travels with the listing and goes out through changed(), where a
            // list can select it.
            read.selected = read.listing.setFileName(fileName, read.failure);
            return read;
        },
        std::move(settled));
}

void FolderListing::takeNames(const Path& path, std::vector<Path> names)
{
    reads_->request([path, names = std::move(names), filter = listing_.filter()] {
        ListingRead read;
        read.listing = DirectoryListing(filter);
        read.listing.takeNames(path, names);
        return read;
    });
}

void FolderListing::take(ListingRead* read)
{
    // Without a read the old listing stays, and no signal makes the views reset.
    if (!read)
        return;
    // Models begin their reset on this signal and end it on changed(), so listing_ may be replaced
    // only between the two.
    emit aboutToChange();
    listing_ = std::move(read->listing);
    emit changed(read->selected);
}

} // namespace kestrim
