#include "directorylisting.h"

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

std::error_code DirectoryListing::setPath(const Path& path)
{
    std::vector<Path> names;
    if (std::error_code ec = ReadDirectory(path, filter_, names))
        return ec;
    SortNames(names);
    path_ = path;
    names_ = std::move(names);
    return {};
}

Path DirectoryListing::setFileName(const Path& fileName, std::error_code& ec)
{
    const FileInfo info = QueryFile(fileName, ec);
    if (ec)
        return {};
    if (info.kind == FileInfo::Kind::Directory) {
        ec = setPath(fileName);
        return {};
    }
    ec = setPath(fileName.parent_path());
    return ec ? Path() : fileName.filename();
}

void SortNames(std::vector<Path>& names)
{
    std::sort(names.begin(), names.end(), [](const Path& a, const Path& b) {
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
    });
}

} // namespace kestrim
