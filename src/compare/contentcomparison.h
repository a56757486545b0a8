#pragma once

#include "compare/comparisonrun.h"
#include "fs/filecontents.h"

#include <cstddef>

namespace kestrim {

/// Where the data of a comparison's pairs is read, and how.
struct ContentInput {
    /// The folders that the names of the lists are relative to: A's names
    /// (`inBoth`) to `folderA`, B's (`ContentPair::nameInB`) to `folderB`.
    Path folderA;
    Path folderB;
    /// How many pairs are read at once; 0 picks by the storage of the two
    /// folders (see `PairsReadAtOnce`).
    unsigned pairsAtOnce = 0;
    /// The largest piece read of a file at a time; 0 picks, so that the
    /// buffers of all pairs in flight take at most 64 MiB.
    std::size_t largestPiece = 0;
};

/// How many pairs are read at once where A's files are on `a` and B's on
/// `b`. One on a spinning disk, where every file read beside another costs
/// seeks between them; 16 on a network share, where every read waits for an
/// answer and many waits overlap; 4 on a disk that seeks not (an SSD, or
/// memory), whose queue a few readers keep full.
unsigned PairsReadAtOnce(Storage a, Storage b);

/// Compares the data of `result`'s pairs still to be read (`toRead`, which
/// is emptied): A's file at `folderA`/(its name in `inBoth`), B's at
/// `folderB`/(`nameInB`, or else A's name), each as `ContentReader` does,
/// several pairs at once (see `ContentInput::pairsAtOnce`). A pair whose
/// data differ, or that changed while it was read, is added to `differing`,
/// which keeps the order of `inBoth`; one that is one file, or that is not
/// of regular files, is not.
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

} // namespace kestrim
