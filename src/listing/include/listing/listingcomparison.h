#pragma once

#include "compare/comparisonrun.h"
#include "compare/exclusions.h"
#include "fs/directorylisting.h"
#include "listing/savedlisting.h"

#include <memory>
#include <vector>

namespace kestrim {

/// One side of a comparison that a saved listing takes part in: a folder
/// here, read when the comparison runs, or a listing saved earlier (on this
/// machine or another), which stands for the folder it was made of.
struct ListingSide {
    /// The listing, or null for a live folder.
    std::shared_ptr<const SavedListing> listing;
    /// The live folder; for a listing, the file it was read from (what a
    /// failure names), which may be empty.
    Path path;

    static ListingSide live(Path folder) { return {nullptr, std::move(folder)}; }
    static ListingSide saved(std::shared_ptr<const SavedListing> listing, Path file = {})
    {
        return {std::move(listing), std::move(file)};
    }
    bool isListing() const { return listing != nullptr; }
};

/// How a comparison with a listing runs: as `TreeInput` and `ComparisonInput`.
struct ListingComparisonInput {
    /// The whole trees, or the files directly inside the tops alone. A
    /// listing saved without its subfolders cannot serve a comparison of
    /// trees: the run fails at once (`FileErrc::ListingNotRecursive`).
    bool recursive = false;
    bool compareTimes = false;
    /// Compare the data of the pairs still equal by size (and time), by
    /// their SHA-256: a listing's own, a live file's read and hashed now. A
    /// listing saved without hashes fails the run at once
    /// (`FileErrc::ListingWithoutHashes`).
    bool compareContents = false;
    bool details = false;
    std::shared_ptr<const Exclusions> exclusions = nullptr;
    /// The folder differing files are to be copied into, where there is one:
    /// lying beneath a live side's folder, it is left out of the walk there
    /// with everything beneath it, as `TreeInput::outputFolder` is.
    Path outputFolder{};
    /// How many threads list a live side and hash its files, the caller's
    /// among them; 0 lets the run pick, as `TreeInput::threads`.
    unsigned threads = 0;
};

/// The names of the files directly inside the listing's folder that a
/// listing of that folder by `filter` would show: every entry that is not a
/// folder (`AllFiles`, A's), or the plain ones that are not hidden
/// (`PlainFiles`, B's); in the listing's order.
std::vector<Path> TopFileNames(const SavedListing& listing, DirectoryListing::Filter filter);

/// Compares A and B, either of which may be a saved listing, with the rules
/// and the result of `CompareTrees` (with `recursive`) or `RunComparison`:
/// A's files are all entries that are not folders (hidden and special ones
/// too), B's the plain files that are not hidden; a name is in both where
/// any file (not a folder) stands at it on the other side; a subfolder on
/// one side gives every file beneath it to that side's list (hidden folders
/// of B are not walked); lists in walk order, relative paths joined with
/// the platform's separator; exclusions, details (a one-sided entry's size
/// and time from its side, read already: `ComparisonDetails::oneSidedRead`)
/// and counts as there.
///
/// A live side is listed first, in full. Where it is looked in for the
/// other side's name, a byte-equal name of its listing is the answer; where
/// its listing holds none, but one that a file system could take for it
/// (the same `NameKey`) or the name is one a file system may find unlisted
/// (`MayStandUnlisted`), the folder is asked itself, beneath its top, so
/// that its own file system's rule (a case-folding ext4 folder, FAT, a
/// share) decides, as in a comparison of two folders; else nothing stands
/// there. A listing side follows its saved names by the rule recorded with
/// it: letter case ignored (`CaseKey`) where its file system ignored it.
/// On both, names composed otherwise pair as `ComposedAlikePairs` pairs
/// them. Times compare at the coarser of the two sides' resolutions.
///
/// With contents, a pair is the same when both SHA-256 are equal, or both
/// are empty files, or both special entries; a file a listing holds no hash
/// for (a link that led nowhere) never is. A live side's file is read beneath
/// its top, never through a link, and only for a pair still equal by size
/// (and time); a failure to read it ends the run as `CompareContents` does.
/// Nothing in a listing makes the run read outside the live folder: its
/// names are looked up one name at a time in folders of the live side's own.
///
/// `monitor` counts the names compared and the bytes hashed, and may stop
/// the run (`std::errc::operation_canceled`).
ComparisonResult CompareWithListing(const ListingSide& a, const ListingSide& b,
                                    const ListingComparisonInput& input,
                                    ComparisonMonitor* monitor = nullptr);

} // namespace kestrim
