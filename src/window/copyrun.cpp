#include "copyrun.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace kestrim {

namespace {

// The one call into the runs of copies.
CopyResult runOf(CopyRunKind kind, const Path& sourceFolder, const std::vector<Path>& names,
                 const Path& targetFolder, CopyMonitor* monitor)
{
    // The runs do not take a monitor yet: the loop below stops between files.
    // Once they do, `monitor` is passed on here and a cancel also abandons
    // the file in progress.
    (void)monitor;
    return kind == CopyRunKind::DifferingFiles
               ? CopyDifferingFiles(sourceFolder, names, targetFolder)
               : CopyListedFiles(sourceFolder, names, targetFolder);
}

// Reads the sizes of the files to copy, many at once, since on a network
// folder each lookup waits on the device. A file that cannot be looked up
// counts as empty here; its copy reports the failure.
std::vector<std::int64_t> sizesOf(const Path& sourceFolder, const std::vector<Path>& names,
                                  const CopyWatch& watch)
{
    std::vector<std::int64_t> sizes(names.size(), 0);
    const unsigned threads = unsigned(std::clamp<std::size_t>(names.size() / 16, 1, 32));
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        Failure failure;
        for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
            if (watch.monitor.cancelled)
                return;
            sizes[i] = QueryFile(JoinPath(sourceFolder, names[i]), failure).size;
        }
    };
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    return sizes;
}

} // namespace

std::int64_t CopyWatch::bytesDone() const
{
    return std::max(monitor.bytesCopied.load(), bytesOfFilesDone.load());
}

CopyResult RunCopies(CopyRunKind kind, const Path& sourceFolder, const std::vector<Path>& names,
                     const Path& targetFolder, CopyWatch& watch)
{
    if (names.empty())
        return runOf(kind, sourceFolder, names, targetFolder, &watch.monitor);

    const std::vector<std::int64_t> sizes = sizesOf(sourceFolder, names, watch);
    std::int64_t total = 0;
    for (const std::int64_t size : sizes)
        total += size;
    watch.bytesTotal = total;
    watch.sized = true;

    CopyResult result;
    result.total = names.size();
    // One file per call, so that the run can stop between two files; each
    // call checks or makes the target folder again, as the run would once.
    std::vector<Path> one(1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (watch.beforeFile)
            watch.beforeFile(i);
        if (watch.monitor.cancelled) {
            result.failure = {Failure::Step::WriteTarget, JoinPath(targetFolder, names[i]),
                              std::make_error_code(std::errc::operation_canceled)};
            return result;
        }
        one[0] = names[i];
        const CopyResult step = runOf(kind, sourceFolder, one, targetFolder, &watch.monitor);
        result.copied += step.copied;
        if (step.failure) {
            result.failure = step.failure;
            return result;
        }
        // A destination that is not a folder: the run copies nothing at all.
        if (step.copied == 0)
            return result;
        watch.bytesOfFilesDone += sizes[i];
        ++watch.filesDone;
    }
    return result;
}

} // namespace kestrim
