#pragma once

#include "compare/comparisonrun.h"

namespace kestrim {

/// What a comparison of two trees starts from.
struct TreeInput {
    /// The folders at the top of the two trees.
    Path folderA;
    Path folderB;
    /// Also compare last-modified times, not only sizes.
    bool compareTimes = false;
    /// Also compare the data of the pairs whose sizes (and times) are
    /// equal, once the whole trees are walked (see `CompareContents`).
    bool compareContents = false;
    /// How many threads walk the trees, the caller's among them: with more
    /// than one, the caller's keeps watch while threads drawn from the
    /// process's source read and compare the folders, and the lookups of a
    /// large folder draw from the same source, whose limit holds for all of
    /// them. 0 lets the walk pick: it draws threads while folders wait to be
    /// read, up to 63 (64 with the caller's), so that on a network share
    /// many round trips are in flight, while a tree without subfolders
    /// starts none. With 1 the walk starts no thread.
    unsigned threads = 0;
    /// The folder the differing files are copied into, where the run is to
    /// copy them (empty where not). Lying beneath A or B (not being B), it
    /// is left out of the walk on both sides, with everything beneath it:
    /// the copies would otherwise land in the trees they are read from.
    Path outputFolder{};
    /// Also keep what the lookups read of each pair (see `ComparisonDetails`).
    bool details = false;
    /// Files and folders left out on both sides, where given (see
    /// `Exclusions`): an excluded file is in no list; an excluded folder is
    /// neither read nor looked up, nor anything beneath it. Each counts in
    /// `ComparisonResult::excluded`.
    std::shared_ptr<const Exclusions> exclusions = nullptr;
};

/// Compares the trees under `folderA` and `folderB`, folder pair by folder
/// pair. At each pair the files directly inside are compared as
/// `RunComparison` compares two folders: A's files as a listing of all
/// files reads them, B's as a listing of plain files does, looked up in
/// the other folder by its file system's own rules. Then the subfolders:
/// one of A that B holds too (the same name, or the one a lookup of it in
/// B finds, or the one composed otherwise) is walked as a pair; one on a
/// side alone gives every file beneath it to that side's "only" list, by
/// that side's listing rule at every depth. A's file against B's folder of
/// the same name: the file is only in A, the folder's files only in B.
/// Times compare at the resolution of the file systems that hold each pair
/// of folders: a folder on another device than the one above it (a FAT
/// stick mounted inside B) has its own asked, once for each device.
/// Links to folders are not walked into, nor are the folders that B's
/// listing hides (hidden ones); a folder reached a second time (a bind
/// mount looping back to a folder above it) is walked once: the loop ends
/// the walk of its own side there, while the other side's folder at that
/// place is walked as a folder on its side alone, giving its files to that
/// side's list. Empty folders are in no list.
///
/// The lists hold paths relative to A (for the differing, only in A and in
/// both) or to B (only in B), joined with the platform's separator, in
/// walk order: a folder's own files in listing order, then its subfolders
/// in listing order, each with everything beneath it. The result is the
/// serial walk's own however many folders are read at once: the first
/// failure in walk order (a folder that cannot be read, a lookup that
/// fails) ends the lists there, as in a comparison of two folders, and is
/// the run's failure. A cancel ends them at the first folder not walked,
/// and the call returns within a tenth of a second of the requests in
/// flight, or without waiting for those that wait longer (see `WalksLetGo`).
///
/// `monitor` counts the folders read (`foldersRead`) and the files
/// compared (`done` of `total`, which grows as folders are read).
ComparisonResult CompareTrees(const TreeInput& input, ComparisonMonitor* monitor = nullptr);

/// The same, with the resolutions of the file systems of the two tops
/// given instead of asked; a mount inside a tree is still asked.
ComparisonResult CompareTrees(const TreeInput& input, TimeResolution resolutionA,
                              TimeResolution resolutionB,
                              ComparisonMonitor* monitor = nullptr);

/// Whether a cancel let a walk's call return while some of its threads still
/// waited for requests in flight (see `CompareTrees`): they end on their
/// own once those come back. A program that ends before then must not run
/// what ends it under them (static objects' destructors): it leaves at once.
bool WalksLetGo();

/// Waits until every walk that a cancel let go has ended.
void WaitForWalksLetGo();

} // namespace kestrim
