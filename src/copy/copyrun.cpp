#include "copyrun.h"

#include <algorithm>
#include <system_error>
#include <thread>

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

CopyResult RunCopies(CopyRunKind kind, const Path& sourceFolder, const std::vector<Path>& names,
                     const Path& targetFolder, CopyWatch& watch)
{
    std::int64_t total = 0;
    for (const std::int64_t size : sizesOf(sourceFolder, names, watch))
        total += size;
    watch.bytesTotal = total;
    watch.sized = true;
    return kind == CopyRunKind::DifferingFiles
               ? CopyDifferingFiles(sourceFolder, names, targetFolder, &watch.monitor)
               : CopyListedFiles(sourceFolder, names, targetFolder, &watch.monitor);
}

} // namespace kestrim
