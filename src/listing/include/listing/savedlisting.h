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
/// of, as it stood when the listing was saved. Its name and its hash are kept
/// apart, in `SavedListing::names` and `SavedListing::hashes` at the same
/// index: a `Path` of a folder and a name keeps each part apart too (some
/// 160 bytes a path), and a listing of a tree holds a million entries, most
/// of them with no hash; an entry is 24 bytes.
struct ListingEntry {
    std::int64_t size = 0;
    /// Last-modified time in nanoseconds since the epoch.
    std::int64_t modifiedNs = 0;
    /// File (a plain file, or a link that leads nowhere), Directory or
    /// Special (FIFO, socket, device).
    FileInfo::Kind kind = FileInfo::Kind::File;
    /// Marked hidden by the file system itself (see `FileInfo::hidden`); a
    /// name hidden by its own text (a leading "." on POSIX) is told by the
    /// name, as for a live folder.
    bool hidden = false;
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
    /// Where the listing is hashed (`header.hashed`), by index of `entries`,
    /// each plain file's SHA-256, and all zeros for an entry that has none
    /// (a folder, a special file, a link that leads nowhere); empty where
    /// it is not hashed.
    std::vector<Sha256Digest> hashes;

    std::size_t size() const { return entries.size(); }
    /// The name of the entry at `index`.
    Path name(std::size_t index) const { return names[index]; }
    /// The SHA-256 of the entry at `index`, where it has one.
    const Sha256Digest* hash(std::size_t index) const
    {
        if (index >= hashes.size() || hashes[index] == Sha256Digest{})
            return nullptr;
        return &hashes[index];
    }
    /// Adds an entry at the end, with its hash where the listing is hashed.
    void add(const Path& name, const ListingEntry& entry,
             const std::optional<Sha256Digest>& sha256 = std::nullopt)
    {
        names.push_back(name);
        entries.push_back(entry);
        if (header.hashed)
            hashes.push_back(sha256.value_or(Sha256Digest{}));
    }
};

} // namespace kestrim
