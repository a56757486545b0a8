#pragma once

#include "fs/directorylisting.h"
#include "window/listingreads.h"
#include "window/namelistmodel.h"

#include <QListView>

#include <optional>

namespace kestrim {

/// The model over a directory listing's snapshot.
class DirectoryListingModel : public NameListModel {
    Q_OBJECT
public:
    DirectoryListingModel(DirectoryListing::Filter filter, QObject* parent = nullptr);

    const DirectoryListing& listing() const { return listing_; }
    /// Shows `listing` in place of the one shown.
    void setListing(DirectoryListing listing);

    std::size_t nameCount() const override { return listing_.names().size(); }
    Path nameAt(std::size_t index) const override { return listing_.names()[index]; }

private:
    DirectoryListing listing_;
};

/// A file list: the files of one directory as last read, with one selected
/// entry (several where names may be copied out of it). Its folder is read
/// off the window's thread: a path set takes effect once it is read.
class FileList : public QListView {
    Q_OBJECT
public:
    using Settled = ListingReads::Settled;

    explicit FileList(DirectoryListing::Filter filter, QWidget* parent = nullptr);

    /// The listing shown: the one last read, while newer ones are read.
    const DirectoryListing& listing() const { return model_->listing(); }

    /// Points the list at `path` once it is read; on failure the old
    /// directory and entries stay. The selection is cleared when the entries
    /// are read anew. A path set later supersedes this one, as if each were
    /// read when set: see ListingReads. `settled` is told how the read of
    /// `path` ended, once the list has settled with it the newest.
    void setPath(const Path& path, Settled settled = {});

    /// The file-name setting, read as setPath() reads: a folder becomes the
    /// path; a file's folder becomes the path and the file is selected.
    void setFileName(const Path& fileName, Settled settled = {});

    /// Whether a path set is still being read.
    bool reading() const { return reads_->reading(); }

    /// The index of the selected entry, if one is selected.
    std::optional<std::size_t> selectedIndex() const;
    void selectIndex(std::size_t index);

signals:
    /// A double-click on an entry, after it was selected.
    void entryDoubleClicked();
    /// Reading began (true), or every path set has been read (false) and the
    /// list shows where it ends.
    void readingChanged(bool reading);

private:
    void showRead(ListingRead* read);

    DirectoryListingModel* model_;
    ListingReads* reads_;
};

} // namespace kestrim
