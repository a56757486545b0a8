#pragma once

#include "compare/comparisonrun.h"
#include "fs/failure.h"
#include "fs/filehash.h"
#include "fs/fileservices.h"
#include "fs/pathlist.h"
#include "fs/timeresolution.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrim {

/// One entry of a saved listing: a file or folder of the tree it was made
/// of, as it stood when the listing was saved. Its name and its hash are kept
/// apart, in `SavedListing::names` and `SavedListing::hashes` at the same
/// index: a `Path` of a folder and a name keeps each part apart too (some
/// 160 bytes a path), and a listing of a tree holds a million entries, most
/// of them with no hash; an entry is 24 bytes. (Packed to 20, its numbers
/// would lie at addresses a reference to them may not take.)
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
static_assert(sizeof(ListingEntry) == 24);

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

/// The names of a listing's entries, each a path relative to the listing's
/// top, kept as their folders and their last parts: the entries of one
/// folder follow one another in a listing, and a path of a tree repeats its
/// folders' names (a name costs its last part's characters and one number,
/// and each run of names in one folder its folder's path once).
class ListingNames {
public:
    using Native = std::basic_string_view<Path::value_type>;

    std::size_t size() const { return leafEnds_.size(); }
    bool empty() const { return leafEnds_.empty(); }

    /// The last part of the name at `index`.
    Native leaf(std::size_t index) const
    {
        const std::size_t start = index == 0 ? 0 : leafEnds_[index - 1];
        return Native(leaves_).substr(start, leafEnds_[index] - start);
    }
    /// The folder of the name at `index`, relative to the top: empty at the
    /// top.
    Native folder(std::size_t index) const { return runFolder(runOf(index)); }
    /// The whole name at `index`, joined with this platform's separator.
    Path::string_type joined(std::size_t index) const
    {
        const Native folder = this->folder(index);
        Path::string_type path;
        path.reserve(folder.size() + 1 + leaf(index).size());
        path.append(folder);
        if (!folder.empty())
            path.push_back(Path::value_type(PathSeparator));
        path.append(leaf(index));
        return path;
    }
    Path operator[](std::size_t index) const { return Path(joined(index)); }

    /// The runs of names in one folder, in order: run `run` holds the names
    /// from `runBegin(run)` up to `runBegin(run + 1)` (`size()` for the last).
    std::size_t runCount() const { return runFirst_.size(); }
    std::size_t runBegin(std::size_t run) const
    {
        return run < runFirst_.size() ? runFirst_[run] : size();
    }
    Native runFolder(std::size_t run) const
    {
        const std::size_t start = run == 0 ? 0 : folderEnds_[run - 1];
        return Native(folders_).substr(start, folderEnds_[run] - start);
    }
    /// The run that holds the name at `index`.
    std::size_t runOf(std::size_t index) const
    {
        return std::size_t(std::upper_bound(runFirst_.begin(), runFirst_.end(), index)
                           - runFirst_.begin())
            - 1;
    }

    void push_back(const Path& path) { push_back(Native(path.native())); }
    void push_back(Native path)
    {
        const std::size_t cut = path.rfind(Path::value_type(PathSeparator));
        if (cut == Native::npos)
            pushJoined(Native(), path);
        else
            pushJoined(path.substr(0, cut), path.substr(cut + 1));
    }
    /// Adds `name` in `folder` (empty: at the top).
    void pushJoined(Native folder, Native name)
    {
        if (runFirst_.empty() || runFolder(runFirst_.size() - 1) != folder) {
            folders_.append(folder);
            folderEnds_.push_back(folders_.size());
            runFirst_.push_back(size());
        }
        leaves_.append(name);
        if (leaves_.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("the last parts of a listing's names exceed 4 GiB");
        leafEnds_.push_back(std::uint32_t(leaves_.size()));
    }
    /// Adds the paths of `other`, which is left empty.
    void append(PathList&& other)
    {
        for (std::size_t k = 0; k < other.size(); ++k)
            push_back(other.native(k));
        other.clear();
    }
    /// Room for `count` more names of up to `characters` more characters.
    void reserve(std::size_t count, std::size_t characters = 0)
    {
        leafEnds_.reserve(leafEnds_.size() + count);
        leaves_.reserve(leaves_.size() + characters);
    }
    /// The number of characters held: the last parts', and each run's folder.
    std::size_t characters() const { return leaves_.size() + folders_.size(); }
    /// How many characters of last parts it holds room for without growing.
    std::size_t characterCapacity() const { return leaves_.capacity(); }

    friend bool operator==(const ListingNames& a, const ListingNames& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a.leaf(k) != b.leaf(k) || a.folder(k) != b.folder(k))
                return false;
        }
        return true;
    }

private:
    Path::string_type leaves_;
    std::vector<std::uint32_t> leafEnds_;
    Path::string_type folders_;
    std::vector<std::size_t> folderEnds_;
    std::vector<std::size_t> runFirst_;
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
    ListingNames names;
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
