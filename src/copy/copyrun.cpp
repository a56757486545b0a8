#include "copy/copyrun.h"

#include "parallel/orderedpass.h"

#include <algorithm>

namespace kestrim {

namespace {

// Reads the sizes of the files to copy, many at once, since on a network
// folder each lookup waits on the device. A file that cannot be looked up
// counts as empty here; its copy reports the failure.
std::vector<std::int64_t> sizesOf(const Path& sourceFolder, const std::vector<Path>& names,
                                  const CopyWatch& watch)
{
    std::vector<std::int64_t> sizes(names.size(), 0);
    const unsigned threads = unsigned(std::clamp<std::size_t>(names.size() / 16, 1, 32));
    RunOrderedPass(names.size(), {threads, false}, {&watch.monitor.cancelled, nullptr},
                   [&](std::size_t i) {
                       Failure failure;
                       sizes[i] = QueryFile(JoinPath(sourceFolder, names[i]), failure).size;
                       return StepAnswer::Done;
                   });
    return sizes;
}

} // namespace

CopyResult RunCopies(CopyRunKind kind, const Path& sourceFolder, const std::vector<Path>& names,
                     const Path& targetFolder, CopyWatch& watch)
{
    std::int64_t total = 0;
    for (const std::int64_t size : sizesOf(sourceFolder, names, watch))
        total += size;
    watch.bytesTotal = total;
    watch.sized = true;
    // Cancelled while sizing: nothing is written, no folder made, no
    // leftover removed, nothing flushed.
    if (watch.monitor.cancelled)
        return {0, names.size(),
                {Failure::Step::CheckFolder, targetFolder,
                 std::make_error_code(std::errc::operation_canceled)}};
    return kind == CopyRunKind::DifferingFiles
               ? CopyDifferingFiles(sourceFolder, names, targetFolder, &watch.monitor)
               : CopyListedFiles(sourceFolder, names, targetFolder, &watch.monitor);
}

} // namespace kestrim
