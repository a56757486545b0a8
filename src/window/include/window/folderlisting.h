#pragma once

#include "fs/directorylisting.h"
#include "window/listingreads.h"

#include <QObject>

#include <vector>

namespace kestrim {

/// A folder's listing as last read, and the reads of the paths set since,
/// made off the window's thread: a path set takes effect once it is read.
/// A file list shows one; B's listing is one that nothing shows.
class FolderListing : public QObject {
    Q_OBJECT
public:
    using Settled = ListingReads::Settled;

    explicit FolderListing(DirectoryListing::Filter filter, QObject* parent = nullptr);

    /// The listing last read, while newer ones are read.
    const DirectoryListing& listing() const { return listing_; }

    /// Points the listing at `path` once it is read; on failure the old
    /// directory and entries stay. A path set later supersedes this one, as
    /// if each were read when set: see ListingReads. `settled` is told how
    /// the read of `path` ended, once the listing has settled with it the
    /// newest.
    void setPath(const Path& path, Settled settled = {});

    /// The file-name setting, read as setPath() reads: a folder becomes the
    /// path; a file's folder becomes the path, and the file is the one to
    /// select.
    void setFileName(const Path& fileName, Settled settled = {});

    /// Takes `names` for the listing of `path`, read from nothing: the names
    /// of a saved listing that stands for a folder elsewhere. It supersedes
    /// the paths set before it, as a path set does.
    void takeNames(const Path& path, std::vector<Path> names);

    /// Whether a path set is still being read.
    bool reading() const { return reads_->reading(); }

signals:
    /// Reading began (true), or every path set has been read (false) and the
    /// listing is where it ends.
    void readingChanged(bool reading);
    /// A listing newly read is about to replace the one held.
    void aboutToChange();
    /// The listing newly read is held; `selected` is the name a file-name
    /// setting asks to select, empty for none. Comes before the read's
    /// `Settled` runs, and before readingChanged(false).
    void changed(const kestrim::Path& selected);

private:
    void take(ListingRead* read);

    DirectoryListing listing_;
    ListingReads* reads_;
};

} // namespace kestrim
