#pragma once

#include "fs/fileservices.h"
#include "fs/namesort.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kestrim {

struct WholeListing;

/// A directory path, a filter of the kinds of file listed, and a snapshot of
/// the matching names, read when the path was last set. Subdirectories are
/// never listed. Only a new path replaces the snapshot.
class DirectoryListing {
public:
    enum class Filter {
        /// Every entry that is not a directory: plain, hidden and special
        /// files, and broken links.
        AllFiles,
        /// Files that are neither hidden nor special.
        PlainFiles,
    };

    explicit DirectoryListing(Filter filter);

    Filter filter() const { return filter_; }

    /// Reads the directory at `path`. On failure (not an existing directory,
    /// not readable) the old path and snapshot stay and the failure comes
    /// back.
    Failure setPath(const Path& path);

    /// Takes `names` for the snapshot of `path` without reading anything:
    /// the names that stand for a folder elsewhere (a saved listing's), as
    /// the filter would have let them through. They are sorted as a reading
    /// sorts them; nothing is left out and no status is known.
    void takeNames(const Path& path, std::vector<Path> names);

    /// The listing's file-name setting: a directory is taken as the new path;
    /// a file takes its parent as the path. Answers the bare name of the file
    /// so a caller may select it, or an empty name for a directory.
    Path setFileName(const Path& fileName, Failure& failure);

    /// The directory as it was last set successfully (empty before that).
    const Path& path() const { return path_; }

    std::size_t count() const { return names().size(); }
    const Path& name(std::size_t index) const { return names()[index]; }
    const std::vector<Path>& names() const { return names_ ? *names_ : noNames(); }
    /// The same names, for a holder that outlives this snapshot: it never
    /// changes, as a new path makes a new one, so a run may keep it without
    /// a copy of its own (hundreds of thousands of names).
    std::shared_ptr<const std::vector<Path>> sharedNames() const { return names_; }

    /// The names of the files that the filter left out of the snapshot,
    /// which a lookup in the directory finds all the same, in no order: for
    /// plain files, the hidden entries that are not directories (a hidden
    /// link is counted whatever it leads to) and the special files and links
    /// to them; for all files, none. Directories are never among them.
    const std::vector<Path>& leftOut() const { return leftOut_; }

    /// By index of `names()`, a name's status as the reading learnt it, as
    /// of the reading: the very answer a lookup of the name in `path()`
    /// gives. On Windows the folder's enumeration gives each entry's
    /// attributes, size and time with its name; elsewhere the reading asks
    /// for a status only where the folder's reading gave no type for an
    /// entry that is no link (some network file systems). Kind None for a
    /// name it learnt nothing of, and for one whose lookup the entry cannot
    /// stand for (on Windows a link or another reparse point, which a lookup
    /// follows); empty where it learnt of none (most file systems but
    /// Windows').
    const std::vector<FileInfo>& statuses() const { return statuses_; }

    /// The names of the directory's subfolders and of the links and other
    /// entries that stand for folders there, as the reading found them, in
    /// no order: what no filter lists. With `names()` and `leftOut()`, every
    /// name the directory held when it was read.
    const std::vector<Path>& folders() const { return folders_; }

    /// Every name the directory held when it was read (see `WholeListing`).
    WholeListing whole() const;

private:
    // What a listing moved from holds.
    static const std::vector<Path>& noNames();

    Filter filter_;
    Path path_;
    std::shared_ptr<const std::vector<Path>> names_;
    std::vector<Path> leftOut_;
    std::vector<FileInfo> statuses_;
    std::vector<Path> folders_;
};

/// Every name of a folder as one reading of a listing found it: the names
/// the listing holds under its filter, those the filter left out, and the
/// folder's subfolders (see `DirectoryListing::folders`). Views of the
/// listing's own lists.
struct WholeListing {
    DirectoryListing::Filter filter;
    std::span<const Path> names;
    std::span<const Path> leftOut;
    std::span<const Path> folders;
};

/// Reads the names of `directory` that `filter` lets through, in the
/// directory's own order (step ReadFolder; `names` is empty after a
/// failure). An entry that has gone since its name was read is left out; one
/// whose status cannot be read for another reason (no right to search the
/// folder) is listed as a file, never dropped. Given `leftOut`, the names of
/// the files the filter left out go there (see `DirectoryListing::leftOut`),
/// and given `statuses`, the statuses the reading learnt, by index of
/// `names` (see `DirectoryListing::statuses`), and given `folders`, the names
/// of its subfolders (see `DirectoryListing::folders`).
Failure ReadDirectory(const Path& directory, DirectoryListing::Filter filter,
                      std::vector<Path>& names, std::vector<Path>* leftOut = nullptr,
                      std::vector<FileInfo>* statuses = nullptr,
                      std::vector<Path>* folders = nullptr);

/// Where a folder stands: its device and its number there, so that a walk
/// over a tree can tell a folder it reaches a second time (through a bind
/// mount). Zero where the system does not say.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t node = 0;

    bool known() const { return device != 0 || node != 0; }
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

/// One folder of a tree as a walk reads it: its files as `ReadDirectory`
/// gives them, in the order of `SortNames` (their statuses following), and
/// its subfolders in that order too. Links to folders are no subfolders
/// (a walk does not follow them), nor are reparse points; the folders that
/// a listing of plain files hides (hidden by name or attribute) are kept
/// apart, in no order, and so are those links and reparse points. Between
/// them the lists hold every name of the folder.
struct FolderReading {
    std::vector<Path> files;
    std::vector<Path> leftOut;
    std::vector<FileInfo> statuses;
    std::vector<Path> folders;
    std::vector<Path> hiddenFolders;
    std::vector<Path> linkedFolders;
    FolderIdentity identity;
    /// The folder as the reading opened it, kept open where names are looked
    /// up relative to an open folder (POSIX; see `FolderLookup`), so that
    /// lookups in it need not open its path again.
    NativeHandle folder;

    /// Empties every list and closes the folder, keeping the lists' room.
    void clear();
};

/// Reads `directory` for a walk (step ReadFolder; everything empty after a
/// failure). The room of `reading`'s lists is kept and used again, so that
/// a walk that reads folder after folder into the same reading makes its
/// lists once. Beneath its top it is reached without passing through a link
/// (see `TreePath`): a link on the way fails with
/// FileErrc::LinkInPlaceOfFolderToRead, and nothing is read through it.
/// Once `cancelled` is set, the reading stops before its next request
/// (std::errc::operation_canceled).
Failure ReadFolder(const TreePath& directory, DirectoryListing::Filter filter,
                   FolderReading& reading, const std::atomic<bool>* cancelled = nullptr);

} // namespace kestrim
