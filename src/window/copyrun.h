#pragma once

#include "copy/filecopy.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kestrim {

/// Lets the window follow a run of copies from its own thread and stop it.
struct CopyWatch {
    /// Handed to the copies; `monitor.cancelled` stops the run.
    CopyMonitor monitor;
    /// Files copied so far, of the run's `names`.
    std::atomic<std::size_t> filesDone{0};
    /// Whether the sizes of the files to copy are known yet, and their sum.
    std::atomic<bool> sized{false};
    std::atomic<std::int64_t> bytesTotal{0};
    /// The sizes of the files copied to their end.
    std::atomic<std::int64_t> bytesOfFilesDone{0};
    /// When set, called on the copying thread before each file with its index
    /// in `names`. Lets a test hold the run at a known file.
    std::function<void(std::size_t)> beforeFile;

    /// Bytes copied so far, also within the file in progress where the copy
    /// tells them.
    std::int64_t bytesDone() const;
};

/// Which of the two runs of copies.
enum class CopyRunKind {
    /// `CopyDifferingFiles`: the output folder is made when missing.
    DifferingFiles,
    /// `CopyListedFiles`: nothing is copied into what is not a folder.
    ListedFiles,
};

/// Runs `kind` over `names` from `sourceFolder` into `targetFolder`, with the
/// same result as the run itself, watched through `watch`. A cancel stops
/// the run before the next file (and within the file in progress where the
/// copy watches its monitor); the files already copied stay, and the result
/// says how many there were, with the reason `std::errc::operation_canceled`.
CopyResult RunCopies(CopyRunKind kind, const Path& sourceFolder, const std::vector<Path>& names,
                     const Path& targetFolder, CopyWatch& watch);

} // namespace kestrim
