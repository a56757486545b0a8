#pragma once

// Points where a test steps into a copy, for what cannot be brought about
// for real at the right moment. Unset outside tests.

#include <functional>

namespace kestrim::seams {

/// Called after each piece of file data a copy writes (pieces are at most
/// 8 MiB), on the copying thread.
inline std::function<void()> afterCopiedPiece;

/// Stands in for the flush of the file system in CopyDestination::flush(),
/// given the descriptor that the flush would use (POSIX); answers 0 or the
/// errno to report.
inline std::function<int(int descriptor)> flushFileSystem;

/// Stands in for the lock a copy takes on its new temporary file; answers 0
/// or the errno to report.
inline std::function<int()> lockTemporaryFile;

} // namespace kestrim::seams
