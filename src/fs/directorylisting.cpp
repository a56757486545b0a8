#include "directorylisting.h"

#include "platform.h"
#include "seams.h"

#include <algorithm>
#include <utility>

namespace kestrim {

namespace {

template <typename Char>
Char foldAscii(Char c)
{
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

} // namespace

DirectoryListing::DirectoryListing(Filter filter)
    : filter_(filter)
{
}

Failure DirectoryListing::setPath(const Path& path)
{
    if (seams::beforeListing)
        seams::beforeListing(path);
    std::vector<Path> names;
    if (Failure failure = ReadDirectory(path, filter_, names))
        return failure;
    SortNames(names);
    path_ = path;
    names_ = std::move(names);
    return {};
}

Path DirectoryListing::setFileName(const Path& fileName, Failure& failure)
{
    const FileInfo info = QueryFile(fileName, failure);
    if (failure)
        return {};
    if (info.kind == FileInfo::Kind::Directory) {
        failure = setPath(fileName);
        return {};
    }
    failure = setPath(fileName.parent_path());
    return failure ? Path() : fileName.filename();
}

Failure ReadDirectory(const Path& directory, DirectoryListing::Filter filter,
                      std::vector<Path>& names)
{
    names.clear();
    const std::error_code reason = directory.empty()
        ? std::make_error_code(std::errc::no_such_file_or_directory)
        : platform::ReadNames(directory, filter, names);
    if (!reason)
        return {};
    names.clear();
    return {Failure::Step::ReadFolder, directory, reason};
}

void SortNames(std::vector<Path>& names)
{
    std::sort(names.begin(), names.end(), ListedBefore);
}

bool ListedBefore(const Path& a, const Path& b)
{
    const auto& x = a.native();
    const auto& y = b.native();
    const std::size_t n = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto cx = foldAscii(x[i]);
        const auto cy = foldAscii(y[i]);
        if (cx != cy)
            return static_cast<std::make_unsigned_t<std::decay_t<decltype(cx)>>>(cx)
                < static_cast<std::make_unsigned_t<std::decay_t<decltype(cy)>>>(cy);
    }
    if (x.size() != y.size())
        return x.size() < y.size();
    return x < y;
}

} // namespace kestrim
