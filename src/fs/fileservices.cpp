// The file services that read the same on every platform: they are built on
// the platform's lookups and joins.

#include "fileservices.h"

#include <utility>

namespace kestrim {

namespace {

// A lookup that must find something: a path where nothing stands fails.
FileInfo findExisting(const Path& path, Failure& failure)
{
    const FileInfo info = QueryFile(path, failure);
    if (!failure && !info.exists())
        failure = {Failure::Step::LookUp, path,
                   std::make_error_code(std::errc::no_such_file_or_directory)};
    return failure ? FileInfo{} : info;
}

} // namespace

Path JoinPath(const Path& directory, const Path& name)
{
    Path::string_type joined;
    joined.reserve(directory.native().size() + 1 + name.native().size());
    joined += directory.native();
    joined += PathSeparator;
    joined += name.native();
    return Path(std::move(joined));
}

bool ProbeFile(const Path& path, Failure& failure)
{
    return QueryFile(path, failure).isFile();
}

bool ProbeDirectory(const Path& path, Failure& failure)
{
    const FileInfo info = QueryFile(path, failure);
    if (failure || !info.exists() || info.kind == FileInfo::Kind::Special || info.hidden)
        return false;
    return !IsHiddenName(path.filename());
}

std::int64_t FileSize(const Path& path, Failure& failure)
{
    return findExisting(path, failure).size;
}

FileTime FileModified(const Path& path, Failure& failure)
{
    return findExisting(path, failure).modified;
}

} // namespace kestrim
