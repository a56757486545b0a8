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

/// The folders for `filesPerSide`, made on first use under
/// $KESTRIM_BENCH_DIR (default /tmp/kestrim-bench) and reused by later runs.
BenchFolders benchFolders(std::size_t filesPerSide);

} // namespace kestrim::bench
