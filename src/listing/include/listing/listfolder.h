#pragma once

#include "compare/comparisonrun.h"
#include "fs/failure.h"
#include "listing/savedlisting.h"

namespace kestrim {

/// What a listing of a live folder starts from.
struct ListFolderInput {
    /// The folder, taken as given, links and all.
    Path folder;
    /// The whole tree beneath it, or only what stands directly inside.
    bool recursive = false;
    /// Also the SHA-256 of every plain file's data.
    bool hashes = false;
    /// How many threads read folders and files, the caller's among them; 0
    /// lets the listing pick, 1 starts no thread.
    unsigned threads = 0;
    /// The file the listing is to be saved in, where given: lying in the
    /// folder listed (or beneath it, with `recursive`), it is left out, as
    /// an older listing or nothing may stand there now.
    Path savedIn{};
};

/// Lists `input.folder` as a saved listing holds it: every entry, of every
/// kind (plain files, hidden ones, special ones, links that lead nowhere,
/// folders, links to folders as folders), with its size and time, and the
/// rules of the file system it is on (whether it ignores case, how finely
/// it keeps times). With `recursive`, every folder beneath it is listed
/// too, reached from the top without passing through a link; links to
/// folders are entries, never walked, and a folder reached a second time
/// (a bind mount looping back) is not walked again. With `hashes`, each
/// plain file's data is read and its SHA-256 kept; a file that changes
/// while it is read fails the listing.
///
/// Entries are in walk order: a folder's files, then its folders, each in
/// the order of `SortNames`, then each walked subfolder's entries. Names are
/// relative to the top, joined with this platform's separator.
///
/// The first failure (a folder that cannot be read, a file whose status or
/// data cannot be read) ends the listing and is set in `failure`; so does a
/// cancel (`monitor->cancelled`, std::errc::operation_canceled). `monitor`
/// counts the folders read (`foldersRead`), the entries listed (`done`,
/// with `total`), and where hashed the bytes read of the bytes to read.
SavedListing ListFolder(const ListFolderInput& input, ComparisonMonitor* monitor,
                        Failure& failure);

/// Lists `input.folder` as `ListFolder` does and saves the listing in
/// `file` (`input.savedIn` is taken to be `file`), as `WriteListingFile`
/// writes it. Without hashes, each folder's entries are written as the walk
/// takes them in walk order, and let go: no more of the listing is held
/// than the folders read ahead. With hashes, the whole listing is held,
/// hashed, then written. Answers the failure of either (`file` is then as
/// it was); `entries` is set to the number of entries saved.
Failure SaveFolderListing(const ListFolderInput& input, const Path& file,
                          ComparisonMonitor* monitor, std::size_t& entries);

} // namespace kestrim
