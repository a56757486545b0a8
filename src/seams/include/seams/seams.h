#pragma once

// Points where a test steps into a run, to hold it at a known place or to
// bring about what cannot be brought about for real at the right moment.
// Every one is unset outside tests; set one through `Scoped`, which unsets
// it again.

#include <atomic>
#include <filesystem>
#include <functional>
#include <utility>

namespace kestrim::seams {

/// Called on the looking thread before each lookup of a comparison (with the
/// joined path; possibly from many threads at once) and before each file of
/// a run of copies (with the source's path), with the run's cancel flag, so
/// that a test can hold the run until it lets it go or the run is cancelled.
using StepHook = std::function<void(const std::filesystem::path&, const std::atomic<bool>& cancelled)>;
inline StepHook beforeLookup;
inline StepHook beforeCopy;

/// The cancel flag a hook is given where the run has none to give.
inline const std::atomic<bool> neverCancelled{false};

/// Called on the reading thread before a listing reads its folder (with the
/// folder's path), so that a test can hold the read until it lets it go.
inline std::function<void(const std::filesystem::path&)> beforeListing;

/// Called on the copying thread before a copy reads each piece of file data
/// (after it has looked at its cancel), and after it has written each one
/// (pieces are at most 8 MiB and about 100 ms).
inline std::function<void()> beforeReadingPiece;
inline std::function<void()> afterCopiedPiece;

/// Called on the reading thread before a comparison of file data reads each
/// piece of a pair (after it has looked at its cancel), with A's path and
/// the run's cancel flag, so that a test can change a file between pieces
/// or hold the reading.
inline StepHook beforeComparingPiece;

/// Called on the hashing thread before the hash of a file's data reads each
/// piece (after it has looked at its cancel), with the file's path and the
/// cancel flag, so that a test can change the file between pieces or hold
/// the hashing.
inline StepHook beforeHashingPiece;

/// Called on the reading thread before a comparison of file data opens the
/// two regular files of a pair to read them, once it has looked at what
/// stands at both paths, with A's path and the run's cancel flag, so that a
/// test can swap a file for another kind of entry just then.
inline StepHook beforeOpeningPair;

/// Stands in for the flush of the file system in CopyDestination::flush(),
/// given the descriptor that the flush would use (POSIX); answers 0 or the
/// errno to report.
inline std::function<int(int descriptor)> flushFileSystem;

/// Stands in for the lock a copy takes on its new temporary file; answers 0
/// or the errno to report.
inline std::function<int()> lockTemporaryFile;

/// Stands in for leaving the program at once, as the window does when told
/// to end a second time while a run that does not answer is stopping.
inline std::function<void()> leaveAtOnce;

/// Set, a place beneath a top is reached one name at a time even where the
/// kernel resolves a whole path without links at once (openat2), as on a
/// kernel that has no such call.
inline std::atomic<bool> nameByName{false};

/// Sets a seam for as long as it lives.
template <typename Hook>
class Scoped {
public:
    Scoped(Hook& seam, Hook hook)
        : seam_(seam)
    {
        seam_ = std::move(hook);
    }
    ~Scoped() { seam_ = nullptr; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    Hook& seam_;
};

} // namespace kestrim::seams
