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
    /// Files left as they were because the target already was the source
    /// itself (a copy into its own folder, or through a link to it): not
    /// among `copied`.
    std::size_t same = 0;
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
/// FileErrc::SameNameAlreadyCopied). Nor one that stands for another name
/// of the source folder that the run does not copy (it compared the same):
/// the source's folders are read, once each, for names that share a key
/// (NameKey), and where the target takes two such for one entry the run
/// fails before writing it (step WriteTarget,
/// FileErrc::TargetTakesTwoSourcesForOne, `path` and `otherPath` the two
/// sources). Where the folder holds the name composed differently, once,
/// and not as it is, and the source holds no other name of that form, the
/// copy replaces that file under the name it has (see TargetNames); a
/// subfolder so is written into under the name it has. A target that is
/// its source itself is left and counted in `same`, not `copied`.
///
/// A name may be a path under subfolders ("photos/2024/a.jpg", from a walk
/// over two trees): it is copied to the same path under `outputFolder`, its
/// folders made where missing. The names of each subfolder are copied as a
/// run of their own, the output folder's own names first, then each
/// subfolder's in the order its first name comes. Where a folder that
/// ignores case takes two subfolders of the run for one ("Sub" and "sub"),
/// a copy never replaces a file the run wrote into the other: the run fails
/// there as above.
CopyResult CopyDifferingFiles(const Path& sourceFolder, const std::vector<Path>& names,
                              const Path& outputFolder, CopyMonitor* monitor = nullptr);

/// Copies each of `names`, in order, from `sourceFolder` to the same name in
/// `destination`. When `destination` is not a folder (hidden ones included)
/// but a file of another kind, nothing is copied and nothing fails; where
/// nothing stands at all (the folder is gone), nothing is copied and the run
/// fails (step CheckFolder, no_such_file_or_directory). The
/// first failure ends the run: the files before it are copied, the rest are
/// not. Durability, leftovers, names under subfolders and `monitor` as for
/// CopyDifferingFiles.
CopyResult CopyListedFiles(const Path& sourceFolder, const std::vector<Path>& names,
                           const Path& destination, CopyMonitor* monitor = nullptr);

} // namespace kestrim
