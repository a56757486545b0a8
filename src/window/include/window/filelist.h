#pragma once

#include "fs/directorylisting.h"
#include "window/folderlisting.h"
#include "window/namelistmodel.h"

#include <QListView>

#include <optional>

namespace kestrim {

/// The model over a folder listing's snapshot, reset as each new one is read.
class DirectoryListingModel : public NameListModel {
    Q_OBJECT
public:
    explicit DirectoryListingModel(const FolderListing& folder, QObject* parent = nullptr);

    std::size_t nameCount() const override { return folder_.listing().names().size(); }
    Path nameAt(std::size_t index) const override { return folder_.listing().names()[index]; }

private:
    const FolderListing& folder_;
};

/// A file list: the files of one directory as last read, with one selected
/// entry (several where names may be copied out of it). It shows a folder
/// listing of its own, read off the window's thread; the selection is
/// cleared when the entries are read anew.
class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(DirectoryListing::Filter filter, QWidget* parent = nullptr);

    /// The listing shown, and where its paths are set and read.
    FolderListing& folder() { return *folder_; }
    const FolderListing& folder() const { return *folder_; }

    /// The index of the selected entry, if one is selected.
    std::optional<std::size_t> selectedIndex() const;
    void selectIndex(std::size_t index);

signals:
    /// A double-click on an entry, after it was selected.
    void entryDoubleClicked();

private:
    void select(const Path& name);

    FolderListing* folder_;
    DirectoryListingModel* model_;
};

} // namespace kestrim
