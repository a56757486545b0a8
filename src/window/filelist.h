#pragma once

#include "fs/directorylisting.h"
#include "namelistmodel.h"

#include <QListView>

#include <optional>

namespace kestrim {

/// The model over a directory listing's snapshot.
class DirectoryListingModel : public NameListModel {
    Q_OBJECT
public:
    DirectoryListingModel(DirectoryListing::Filter filter, QObject* parent = nullptr);

    const DirectoryListing& listing() const { return listing_; }
    Failure setPath(const Path& path);
    Path setFileName(const Path& fileName, Failure& failure);

    const std::vector<Path>& names() const override { return listing_.names(); }

private:
    DirectoryListing listing_;
};

/// A file list: the files of one directory as last read, with one selected
/// entry (several where names may be copied out of it).
class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(DirectoryListing::Filter filter, QWidget* parent = nullptr);

    const DirectoryListing& listing() const { return model_->listing(); }

    /// Points the list at `path`; on failure the old directory and entries
    /// stay. The selection is cleared when the entries are read anew.
    Failure setPath(const Path& path);

    /// The file-name setting: a folder becomes the path; a file's folder
    /// becomes the path and the file is selected.
    Failure setFileName(const Path& fileName);

    /// The index of the selected entry, if one is selected.
    std::optional<std::size_t> selectedIndex() const;
    void selectIndex(std::size_t index);

signals:
    /// A double-click on an entry, after it was selected.
    void entryDoubleClicked();

private:
    DirectoryListingModel* model_;
};

} // namespace kestrim
