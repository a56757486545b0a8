#pragma once

#include "fs/fileservices.h"
#include "fs/timeresolution.h"


#include <span>
#include <vector>

namespace kestrim {

/// What the window holds when a comparison starts.
struct ComparisonInput {
    /// The names of A's listing (`File1`), in its order.
    std::span<const Path> namesA;
    /// The folder A's listing was last read from; the sizes and times of A's
    /// files are read there.
    Path listingPathA;
    /// The names of B's listing (`File2`), in its order.
    std::span<const Path> namesB;
    /// The texts of the path boxes: A's names are looked for in `textB`, and
    /// B's names in `textA`.
    Path textA;
    Path textB;
    /// Also compare last-modified times (`Fdatacheck`).
    bool compareTimes = false;
};

/// The lists a run fills, each in the order of the listing it was walked in.
struct ComparisonResult {
    /// A's names found in both folders whose sizes (or times) differ. Every
    /// one of them is in `inBoth` as well.
    std::vector<Path> differing;
    /// A's names not found in B.
    std::vector<Path> onlyInA;
    /// A's names found in both folders.
    std::vector<Path> inBoth;
    /// B's names not found in A.
    std::vector<Path> onlyInB;
    /// Set when a step failed (FindInOther or ReadSize): the run stopped
    /// there, and the lists hold what was found before it.
    Failure failure;
};

/// Compares A and B. Each name of A's listing is looked up as
/// `textB`/name: when a file of any kind stands there (hidden and special
/// ones too) the name is in both, and `listingPathA`/name is read for the
/// other size and time; otherwise it is only in A. Then each name of B's
/// listing is looked up as `textA`/name; where no file stands it is only in
/// B. Presence is always a lookup of the joined path, never a match of the
/// two listings' names. Times are read only with `compareTimes`, and compare
/// at whole seconds, or at two seconds where either folder is on FAT (see
/// `TimesDiffer`).
///
/// Each path is looked up at most once per run: one lookup gives kind, size
/// and time together, and a path joined again in the second pass takes the
/// answer of the first. Neither folder is read again.
///
/// With `compareTimes`, the file systems of `listingPathA` and `textB` are
/// asked once each how finely they keep times.
ComparisonResult RunComparison(const ComparisonInput& input);

/// The same, with the resolutions of the file systems of `listingPathA`
/// (`resolutionA`) and `textB` (`resolutionB`) given instead of asked.
ComparisonResult RunComparison(const ComparisonInput& input, TimeResolution resolutionA,
                               TimeResolution resolutionB);

} // namespace kestrim
