#pragma once

#include "fs/fileservices.h"
#include "fs/nativehandle.h"

namespace kestrim {

/// Looks names up in one folder and answers exactly as
/// `QueryFile(JoinPath(folder, name))` would, but resolves the folder's own
/// path once instead of once per name. Where the folder cannot be opened
/// (missing, not a folder, no permission) every query falls back to the
/// joined path, so its answer or failure is the joined path's own. A name
/// that is a link is followed from the joined path too: the system follows
/// only so many links in one walk, counting the folder's own.
class FolderLookup {
public:
    explicit FolderLookup(const Path& folder);
    /// The same, where the caller holds the folder open (a walk's reading
    /// of it, see `FolderReading::folder`): the lookups borrow `open`, which
    /// must outlive this, instead of opening the folder's path again, and a
    /// name that is a link is followed from that folder, not from the joined
    /// path (whose folders may have been swapped for links since it was
    /// opened); so a chain of links that the joined path's walk would give
    /// up on is followed to its end. Where `open` holds nothing, as the
    /// constructor above.
    FolderLookup(const Path& folder, const NativeHandle& open);
    FolderLookup(const FolderLookup&) = delete;
    FolderLookup& operator=(const FolderLookup&) = delete;

    const Path& folder() const { return folder_; }

    /// The joined path that `query(name)` answers for.
    Path path(const Path& name) const { return JoinPath(folder_, name); }

    /// One status call on folder/name; see `QueryFile`. A failure names the
    /// joined path and `step`.
    FileInfo query(const Path& name, Failure& failure,
                   Failure::Step step = Failure::Step::LookUp) const;

private:
    // The platform's lookup of folder/name (see platform::LookUp).
    FileInfo lookUp(const Path& name, std::error_code& reason) const;

    Path folder_;
    // The folder, opened once (POSIX), or borrowed from whoever opened it;
    // lookups go through `folderOpen_`.
    NativeHandle handle_;
    NativeHandle::Native folderOpen_ = NativeHandle::none();
    // Links are followed from `folderOpen_` (a borrowed folder, POSIX).
    bool followsInFolder_ = false;
};

} // namespace kestrim
