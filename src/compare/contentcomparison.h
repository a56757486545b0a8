#pragma once

#include "compare/comparisonrun.h"
#include "fs/filecontents.h"

#include <cstddef>
#include <vector>

namespace kestrim {

/// Where the data of a comparison's pairs is read, and how.
struct ContentInput {
    /// The folders that the names of the lists are relative to: A's names
    /// (`inBoth`) to `folderA`, B's (`ContentPair::nameInB`) to `folderB`.
    Path folderA;
    Path folderB;
    /// How many pairs are read at once, and the largest piece read of a
    /// file at a time; 0 picks by the storage of the two folders (see
    /// `PlanFor`).
    unsigned pairsAtOnce = 0;
    std::size_t largestPiece = 0;
};

/// How a comparison reads its pairs: how many at once, and the largest
/// piece of a file read at a time.
struct ReadingPlan {
    unsigned pairsAtOnce = 1;
    std::size_t largestPiece = 0;
};

/// The plan where A's files are on `a` and B's on `b`:
/// - a spinning disk on either side: one pair at a time, in pieces of up to
///   8 MiB, as every file read beside another, and every turn from A's file
///   to B's, costs a seek;
/// - elsewhere 16 pairs at once (as many as the processors on memory), in
///   pieces of 256 KiB: an SSD or a network share answers many requests at
///   once, and the system reads ahead of each file on its own. From the
///   page cache, a piece costs a call into the system and the comparison
///   works on what the copy left in the processor's cache, where the two
///   pieces of a pair and the copy's own lines fit best at 256 KiB a side:
///   on two processors with 1 MiB of cache each, 1 GiB pairs took 1.13
///   times the best bare reading of the same files in pieces of 256 KiB,
///   1.17 in pieces of 128 KiB and 1.2 in pieces of 512 KiB; cold the sizes
///   did alike.
ReadingPlan PlanFor(Storage a, Storage b);

/// Compares the data of `result`'s pairs still to be read (`toRead`, which
/// is emptied): A's file at `folderA`/(its name in `inBoth`), B's at
/// `folderB`/(`nameInB`, or else A's name), each as `ContentReader` does,
/// several pairs at once (see `ContentInput::pairsAtOnce`). A pair is added
/// to `differing`, which keeps the order of `inBoth`, unless it is the same
/// (`ContentAnswer::Same`): its data read and found equal, both empty
/// regular files, both the same kind of special entry, or one entry. Any
/// other pair, one that changed while it was compared among them, is
/// differing.
///
/// A file that cannot be read stops the reading at the earliest such pair
/// in order, whatever the number read at once: `failure` says which file
/// and why (step ReadContents), and `differing` then holds only the names
/// before that pair's, while the other lists stay whole, as names and sizes
/// were compared in full before. A cancel (`monitor->cancelled`) stops it
/// the same way, with `std::errc::operation_canceled` and A's file of the
/// first pair not compared. Nothing is read where `result` holds a failure
/// already.
///
/// `monitor`, when given, is told the bytes compared of the bytes to
/// compare, and may stop the reading.
void CompareContents(const ContentInput& input, ComparisonResult& result,
                     ComparisonMonitor* monitor = nullptr);

/// `differing` (a part of `inBoth`, in its order) with the names of `inBoth`
/// marked in `alsoDiffering` added, up to the name of `inBoth` at `end`.
PathList AddDiffering(const PathList& differing, const PathList& inBoth,
                      const std::vector<char>& alsoDiffering, std::size_t end);

} // namespace kestrim
