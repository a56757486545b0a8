#pragma once

#include "copy/filecopy.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrim {

/// Lets another thread follow a run of copies and stop it.
struct CopyWatch {
    /// Handed to the copies: `monitor.cancelled` stops the run, and it counts
    /// the files and bytes copied.
    CopyMonitor monitor;
    /// Whether the sizes of the files to copy are known yet, and their sum.
    std::atomic<bool> sized{false};
    std::atomic<std::int64_t> bytesTotal{0};
};

/// Which of the two runs of copies.
enum class CopyRunKind {
    /// `CopyDifferingFiles`: the output folder is made when missing.
    DifferingFiles,
    /// `CopyListedFiles`: nothing is copied into what is not a folder.
    ListedFiles,
};

/// Runs `kind` over `names` from `sourceFolder` into `targetFolder`, with the
/// same result as the run itself, watched through `watch`. A cancel
/// abandons the file in progress; the files already copied stay, and the
/// result says how many there were, with the reason
/// `std::errc::operation_canceled`.
CopyResult RunCopies(CopyRunKind kind, const Path& sourceFolder, const std::vector<Path>& names,
                     const Path& targetFolder, CopyWatch& watch);

} // namespace kestrim
