#pragma once

// Whether two files of one name, one on each side, are the same: the one
// place that says so, so that a new criterion is one edit. Private to the
// compare library.

#include "fs/fileservices.h"
#include "fs/timeresolution.h"

namespace kestrim {

/// What the lookups of a pair tell of it.
enum class PairVerdict : unsigned char {
    /// The same, as far as the comparison looks.
    Same,
    /// Differing.
    Differ,
    /// Alike so far, to be compared further: its data read, or what stands
    /// on both sides looked at (see `CompareContents`), which decides.
    ToRead,
};

/// How a comparison tells the two files of a pair apart.
struct PairCheck {
    /// Times are compared too, at `resolution`: the coarser of the two file
    /// systems' (see `Coarser`).
    bool compareTimes = false;
    TimeResolution resolution = TimeResolution::Second;
    /// Pairs still alike are compared further (`ComparisonInput::contents`
    /// other than Skip).
    bool comparesContents = false;
};

/// The verdict on A's file `a` and B's file `b` of one name, as their
/// lookups found them: other sizes differ; with `compareTimes`, so do times
/// that differ at the resolution (see `TimesDiffer`). A pair alike so far is
/// the same, unless its contents are compared: then a plain file (a link
/// that leads nowhere among them) against a special one differs, and any
/// other pair is to be read.
PairVerdict CheckPair(const FileInfo& a, const FileInfo& b, const PairCheck& check);

} // namespace kestrim
