#pragma once

// Which subfolders of a pair of folders meet, when two trees are walked:
// each of A's subfolders is sought in B, and B's that none meets stand on
// B's side alone. Private to the compare library.

#include "fs/fileservices.h"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kestrim {

/// What a lookup of one of A's subfolder names in B's folder finds there.
enum class FoundInB : unsigned char {
    /// Nothing at all.
    Nothing,
    /// A folder, or a link that leads to one.
    Folder,
    /// Anything else: a file, a special file.
    Other,
};

/// B's folder as the walk's reading of it shows it: its subfolders, in
/// listing order (`SortNames`), and, in any order, the folders that a
/// listing of plain files hides and the names it left out.
struct SubfoldersOfB {
    std::span<const Path> folders = {};
    std::span<const Path> hidden = {};
    std::span<const Path> leftOut = {};
};

/// Looks one of A's subfolder names up in B's folder, as the file system
/// finds it (by its own rules: ignoring case on FAT). Nothing where the
/// pairing is to stop: the lookup failed, or the walk was cancelled.
using SubfolderLookup = std::function<std::optional<FoundInB>(const Path& nameInA)>;

/// One subfolder of a pair of folders: its name on each side that holds it,
/// pointing into the names given to `PairSubfolders` (null on a side that
/// does not), and whether B's files beneath it count for B's list.
struct SubfolderPair {
    const Path* inA = nullptr;
    const Path* inB = nullptr;
    /// False where another of A's subfolders met the same one of B's
    /// before it: its files are listed once, for the first.
    bool countsB = true;
};

/// The subfolders of a pair of folders, A's (`foldersA`, in listing order)
/// and B's, in listing order of their names (A's name for a pair): each of
/// A's meets, first, B's subfolder of the same name byte for byte; else, by
/// a lookup, the folder that the file system takes its name for: the one of
/// B's subfolders whose `NameKey` matches (one that another of A's met
/// already, where the file system takes both for it: "Sub" and "sub" on
/// FAT; then it counts no B files), else a folder B's reading hides or a
/// name it left out with a matching key, else none (the lookup found a link
/// to a folder, which is not walked); else, where the lookup found nothing
/// at all, B's subfolder that none met whose name differs from it only in
/// how it is composed (`ComposedAlikePairs`). An A's subfolder where the
/// lookup found anything other than a folder is on A's side alone. B's
/// subfolders that none met follow on B's side alone. Lookups are made for
/// A's names in order, and only for those B's subfolders do not hold byte
/// for byte. Nothing where a lookup answered nothing.
std::optional<std::vector<SubfolderPair>> PairSubfolders(std::span<const Path> foldersA,
                                                         const SubfoldersOfB& b,
                                                         const SubfolderLookup& lookUp);

} // namespace kestrim
