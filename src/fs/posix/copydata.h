#pragma once

// Moving the data of one file into another on POSIX.

#include "fs/fileservices.h"

#include <sys/stat.h>

namespace kestrim::posix {

struct CopyStatus {
    int error = 0;        // 0, ECANCELED or the errno of the failure
    bool reading = false; // whether the source or the target failed
    bool ended = false;   // the data ended before the length asked for
};

/// Copies the data of `in` (described by `st`) to the empty file `out`, in
/// pieces of CopyPieceSize (at most 8 MiB and about 100 ms), each told to
/// `monitor` and seams::afterCopiedPiece; `monitor`'s cancel is looked at
/// before each.
/// A file with fewer blocks than its size has holes: only its data regions
/// are copied, and the holes stay holes in the copy. Any other file is read
/// to the end of its data, whatever size it claims.
CopyStatus CopyData(int in, int out, const struct stat& st, CopyMonitor* monitor);

} // namespace kestrim::posix
