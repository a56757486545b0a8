#pragma once

#include "fs/fileservices.h"

#include <cstddef>
#include <vector>

namespace kestrim {

/// How a run of copies ended.
struct CopyResult {
    /// Files copied before the run ended.
    std::size_t copied = 0;
    /// Files the run was asked to copy.
    std::size_t total = 0;
    /// What stopped the run; empty when it ran to its end.
    Failure failure;
};

/// Copies each of `names`, in order, from `sourceFolder` to the same name in
/// `outputFolder`, making `outputFolder` first when ProbeDirectory does not
/// see it (only that one level; its parent must exist). Files already in the
/// output folder stay unless a copy replaces them. The first failure ends
/// the run: the files before it are copied, the rest are not. The run ends
/// only once the files it copied are on stable storage; a write-back error
/// fails it. Leftovers of killed copies in `outputFolder` are removed first.
/// `monitor`, when given, watches and may stop every copy of the run.
///
/// A copy never replaces a file that the same run put in place: where the
/// folder takes a name for one already copied (it ignores case or
/// composition), the run fails there (step WriteTarget,
/// FileErrc::SameNameAlreadyCopied). Where the folder holds the name
/// composed differently, once, and not as it is, the copy replaces that
/// file under the name it has (see TargetNames).
CopyResult CopyDifferingFiles(const Path& sourceFolder, const std::vector<Path>& names,
                              const Path& outputFolder, CopyMonitor* monitor = nullptr);

/// Copies each of `names`, in order, from `sourceFolder` to the same name in
/// `destination`. When `destination` is not a folder (hidden ones included)
/// but a file of another kind, nothing is copied and nothing fails; where
/// nothing stands at all (the folder is gone), nothing is copied and the run
/// fails (step CheckFolder, no_such_file_or_directory). The
/// first failure ends the run: the files before it are copied, the rest are
/// not. Durability, leftovers and `monitor` as for CopyDifferingFiles.
CopyResult CopyListedFiles(const Path& sourceFolder, const std::vector<Path>& names,
                           const Path& destination, CopyMonitor* monitor = nullptr);

} // namespace kestrim
