#pragma once

#include "fs/fileservices.h"

#include <cstddef>

namespace kestrim::bench {

/// Folders A and B with `filesPerSide` files each: a fifth of all names only
/// in A, a fifth only in B, and the rest in both, a third of those equal, a
/// third differing in size and a third differing only in time.
struct BenchFolders {
    Path a;
    Path b;
};

/// How the folders' files are named.
enum class BenchNames {
    /// ASCII: "document-0000001.dat".
    Ascii,
    /// Japanese with voiced kana, in UTF-8 composed as Windows and Linux
    /// write them on both sides: "会議のデータ-0000001.dat".
    Japanese,
    /// The same, but a tenth of A's names decomposed, as a Mac writes them
    /// (デ as テ and a combining mark), against the composed ones in B.
    JapaneseTenthDecomposedInA,
};

/// The folders for `filesPerSide`, made on first use under
/// $KESTRIM_BENCH_DIR (default /tmp/kestrim-bench) and reused by later runs.
BenchFolders benchFolders(std::size_t filesPerSide, BenchNames names = BenchNames::Ascii);

} // namespace kestrim::bench
