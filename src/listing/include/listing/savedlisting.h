#pragma once

#include "compare/comparisonrun.h"
#include "fs/failure.h"
#include "fs/filehash.h"
#include "fs/fileservices.h"
#include "fs/pathlist.h"
#include "fs/timeresolution.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrim {

/// One entry of a saved listing: a file or folder of the tree it was made
/// of, as it stood when the listing was saved.
/// Its name is kept apart, in `SavedListing::names` at the same index: a
/// `Path` of a folder and a name keeps each part apart too (some 160 bytes
/// a path), and a listing of a tree holds a million of them.
struct ListingEntry {
    /// File (a plain file, or a link that leads nowhere), Directory or
    /// Special (FIFO, socket, device).
    FileInfo::Kind kind = FileInfo::Kind::File;
    /// Marked hidden by the file system itself (see `FileInfo::hidden`); a
    /// name hidden by its own text (a leading "." on POSIX) is told by the
    /// name, as for a live folder.
    bool hidden = false;
    std::int64_t size = 0;
    /// Last-modified time in nanoseconds since the epoch.
    std::int64_t modifiedNs = 0;
    /// Where the listing was saved with hashes, the SHA-256 of a plain
    /// file's data.
    std::optional<Sha256Digest> sha256;
};

/// What a saved listing says of itself.
struct ListingHeader {
    /// The folder as given when the listing was saved (its bytes).
    Path folder;
    /// The whole tree beneath it, or only the files directly inside.
    bool recursive = false;
    /// Whether every plain file's entry holds its SHA-256.
    bool hashed = false;
    /// When it was saved, nanoseconds since the epoch.
    std::int64_t madeNs = 0;
    /// The rules of the file system it was saved from: whether it takes two
    /// names that differ in letter case alone for one, and how finely it
    /// keeps times.
    bool ignoresCase = false;
    TimeResolution resolution = TimeResolution::Second;
};

/// A saved listing: a folder's entries, in memory, standing for the folder.
struct SavedListing {
    ListingHeader header;
    /// In walk order: a folder's own entries (its files, then its folders,
    /// each in the order of `SortNames`), then each walked subfolder's.
    std::vector<ListingEntry> entries;
    /// By index of `entries`, each entry's path relative to the listing's
    /// top, joined with this platform's separator (a listing read from a
    /// file made on another platform is joined anew).
    PathList names;

    std::size_t size() const { return entries.size(); }
    /// The name of the entry at `index`.
    Path name(std::size_t index) const { return names[index]; }
    void add(const Path& name, const ListingEntry& entry)
    {
        names.push_back(name);
        entries.push_back(entry);
    }
};

} // namespace kestrim
