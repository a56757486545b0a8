#include "fs/directorylisting.h"

#include "platform.h"

#include "seams/seams.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>

namespace kestrim {

namespace {

template <typename Char>
Char foldAscii(Char c)
{
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

// Sorts names as a list shows them, their statuses (where there are any)
// following them.
void sortWithStatuses(std::vector<Path>& names, std::vector<FileInfo>& statuses)
{
    // A listing is kept as long as its folder is shown: none of the room
    // its reading grew into (up to as much again).
    names.shrink_to_fit();
    if (statuses.empty()) {
        SortNames(names);
        return;
    }
    const std::vector<std::uint32_t> order = IndicesInListingOrder(names);
    std::vector<Path> sortedNames;
    std::vector<FileInfo> sortedStatuses;
    sortedNames.reserve(names.size());
    sortedStatuses.reserve(names.size());
    for (const std::uint32_t i : order) {
        sortedNames.push_back(std::move(names[i]));
        sortedStatuses.push_back(statuses[i]);
    }
    names = std::move(sortedNames);
    statuses = std::move(sortedStatuses);
}

} // namespace

DirectoryListing::DirectoryListing(Filter filter)
    : filter_(filter)
    , names_(std::make_shared<const std::vector<Path>>())
{
}

const std::vector<Path>& DirectoryListing::noNames()
{
    static const std::vector<Path> none;
    return none;
}

Failure DirectoryListing::setPath(const Path& path)
{
    if (seams::beforeListing)
        seams::beforeListing(path);
    std::vector<Path> names;
    std::vector<Path> leftOut;
    std::vector<FileInfo> statuses;
    if (Failure failure = ReadDirectory(path, filter_, names, &leftOut, &statuses))
        return failure;
    sortWithStatuses(names, statuses);
    path_ = path;
    names_ = std::make_shared<const std::vector<Path>>(std::move(names));
    leftOut_ = std::move(leftOut);
    statuses_ = std::move(statuses);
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
                      std::vector<Path>& names, std::vector<Path>* leftOut,
                      std::vector<FileInfo>* statuses)
{
    names.clear();
    std::vector<Path> unused;
    std::vector<Path>& leftOutNames = leftOut ? *leftOut : unused;
    leftOutNames.clear();
    std::vector<FileInfo> unusedStatuses;
    std::vector<FileInfo>& statusesOfNames = statuses ? *statuses : unusedStatuses;
    statusesOfNames.clear();
    const std::error_code reason = directory.empty()
        ? std::make_error_code(std::errc::no_such_file_or_directory)
        : platform::ReadNames(directory, filter, names, leftOutNames, statusesOfNames);
    if (!reason)
        return {};
    names.clear();
    leftOutNames.clear();
    statusesOfNames.clear();
    return {Failure::Step::ReadFolder, directory, reason};
}

Failure ReadFolder(const Path& directory, DirectoryListing::Filter filter,
                   FolderReading& reading)
{
    if (seams::beforeListing)
        seams::beforeListing(directory);
    reading = {};
    const std::error_code reason = directory.empty()
        ? std::make_error_code(std::errc::no_such_file_or_directory)
        : platform::ReadNames(directory, filter, reading.files, reading.leftOut,
                              reading.statuses, &reading);
    if (reason) {
        reading = {};
        return {Failure::Step::ReadFolder, directory, reason};
    }
    sortWithStatuses(reading.files, reading.statuses);
    SortNames(reading.folders);
    return {};
}

void SortNames(std::vector<Path>& names)
{
    std::sort(names.begin(), names.end(), ListedBefore);
}

int ListingOrder(const Path& a, const Path& b)
{
    const auto& x = a.native();
    const auto& y = b.native();
    using Unit = std::make_unsigned_t<Path::value_type>;
    const std::size_t n = std::min(x.size(), y.size());
    // Names in one folder mostly share a long start ("IMG_0", "document-00"):
    // that part is equal byte for byte and needs no folding, so it is passed
    // over a word at a time. Folding starts at the first byte that differs.
    constexpr std::size_t perWord = sizeof(std::uint64_t) / sizeof(Unit);
    std::size_t i = 0;
    for (; i + perWord <= n; i += perWord) {
        std::uint64_t wx, wy;
        std::memcpy(&wx, x.data() + i, sizeof wx);
        std::memcpy(&wy, y.data() + i, sizeof wy);
        if (wx != wy) {
            // The bytes before the first that differs are equal too.
            if constexpr (std::endian::native == std::endian::little)
                i += std::size_t(std::countr_zero(wx ^ wy)) / 8 / sizeof(Unit);
            break;
        }
    }
    for (; i < n; ++i) {
        const Unit cx = foldAscii(Unit(x[i]));
        const Unit cy = foldAscii(Unit(y[i]));
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    const int bytes = x.compare(y);
    return (bytes > 0) - (bytes < 0);
}

bool ListedBefore(const Path& a, const Path& b)
{
    return ListingOrder(a, b) < 0;
}

std::optional<std::size_t> IndexInListing(std::span<const Path> sorted, const Path& name)
{
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name, ListedBefore);
    if (it == sorted.end() || it->native() != name.native())
        return std::nullopt;
    return std::size_t(it - sorted.begin());
}

std::vector<std::uint32_t> IndicesInListingOrder(std::span<const Path> names)
{
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), std::uint32_t(0));
    if (!std::is_sorted(names.begin(), names.end(), ListedBefore))
        std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
            return ListedBefore(names[x], names[y]);
        });
    return order;
}

} // namespace kestrim
