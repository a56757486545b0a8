// The file services that read the same on every platform: they are built on
// the platform's lookups and joins.

#include "fs/fileservices.h"

#include "platform.h"

#include "fs/folderlookup.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

// A lookup that must find something: a path where nothing stands fails.
FileInfo findExisting(const Path& path, Failure& failure, Failure::Step step)
{
    const FileInfo info = QueryFile(path, failure, step);
    // QueryFile reports a missing file without a failure; here it becomes one.
    if (!failure && !info.exists())
        failure = {step, path, std::make_error_code(std::errc::no_such_file_or_directory)};
    return failure ? FileInfo{} : info;
}

} // namespace

Path JoinPath(const Path& directory, const Path& name)
{
    Path::string_type joined;
    joined.reserve(directory.native().size() + 1 + name.native().size());
    joined += directory.native();
    joined += Path::value_type(PathSeparator);
    joined += name.native();
    return Path(std::move(joined));
}

std::optional<Path> PathBeneath(const Path& top, const Path& inner)
{
    if (top.empty() || inner.empty())
        return std::nullopt;
    std::error_code reason;
    const Path topResolved = std::filesystem::weakly_canonical(top, reason);
    if (reason)
        return std::nullopt;
    const Path innerResolved = std::filesystem::weakly_canonical(inner, reason);
    if (reason)
        return std::nullopt;
    // Compared level by level; an empty level is a separator at the end.
    std::vector<Path> levelsOfTop;
    for (const Path& level : topResolved)
        if (!level.empty())
            levelsOfTop.push_back(level);
    std::size_t matched = 0;
    Path below;
    for (const Path& level : innerResolved) {
        if (level.empty())
            continue;
        if (matched < levelsOfTop.size()) {
            if (level != levelsOfTop[matched])
                return std::nullopt;
            ++matched;
            continue;
        }
        below = below.empty() ? level : JoinPath(below, level);
    }
    if (matched < levelsOfTop.size() || below.empty())
        return std::nullopt;
    return below;
}

FileInfo QueryFile(const Path& path, Failure& failure, Failure::Step step)
{
    // Cleared first, so a caller can reuse one Failure from call to call and test it after each.
    failure = {};
    if (path.empty())
        return {};
    std::error_code reason;
    const FileInfo info = platform::LookUp(path, reason);
    if (reason)
        failure = {step, path, reason};
    return info;
}

FileInfo FolderLookup::query(const Path& name, Failure& failure, Failure::Step step) const
{
    // A pass asks millions of times with a failure that holds nothing yet:
    // emptying it again (two paths made and let go) costs more than the
    // rest of the call but the status call itself.
    if (failure.step != Failure::Step::None || failure.reason || !failure.path.empty()
        || !failure.otherPath.empty())
        failure = {};
    std::error_code reason;
    const FileInfo info = lookUp(name, reason);
    if (reason)
        failure = {step, path(name), reason};
    return info;
}

bool ProbeFile(const Path& path, Failure& failure, Failure::Step step)
{
    return QueryFile(path, failure, step).isFile();
}

bool ProbeDirectory(const Path& path, Failure& failure, Failure::Step step)
{
    const FileInfo info = QueryFile(path, failure, step);
    if (failure || !info.exists() || info.kind == FileInfo::Kind::Special || info.hidden)
        return false;
    return !IsHiddenName(path.filename());
}

// A path where nothing stands is a failure here, not a size of 0. With a failure the size is that
// of a blank FileInfo, so `failure` has to be tested first.
std::int64_t FileSize(const Path& path, Failure& failure, Failure::Step step)
{
    return findExisting(path, failure, step).size;
}

FileTime FileModified(const Path& path, Failure& failure, Failure::Step step)
{
    return findExisting(path, failure, step).modified;
}

} // namespace kestrim
