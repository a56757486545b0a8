#include "fs/directorylisting.h"

#include "arrange.h"
#include "platform.h"

#include "seams/seams.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace kestrim {

namespace {

// Room for as many names as most folders hold, made before a folder is
// read: a list of names that grows one at a time moves every name it holds
// at each step, and moving a path costs nearly what making it does.
constexpr std::size_t kNamesToStart = 128;

// Sorts names as a list shows them, their statuses (where there are any)
// following them, in the room they have.
void sortWithStatuses(std::vector<Path>& names, std::vector<FileInfo>& statuses)
{
    if (statuses.empty()) {
        SortNames(names);
    } else {
        std::vector<std::uint32_t> order = IndicesInListingOrder(names);
        arrange(names, order);
        arrange(statuses, order);
    }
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
    std::vector<Path> folders;
    if (Failure failure = ReadDirectory(path, filter_, names, &leftOut, &statuses, &folders))
        return failure;
    sortWithStatuses(names, statuses);
    // A listing is kept as long as its folder is shown: none of the room
    // its reading grew into (up to as much again).
    names.shrink_to_fit();
    statuses.shrink_to_fit();
    path_ = path;
    names_ = std::make_shared<const std::vector<Path>>(std::move(names));
    leftOut_ = std::move(leftOut);
    statuses_ = std::move(statuses);
    folders_ = std::move(folders);
    return {};
}

WholeListing DirectoryListing::whole() const
{
    return {filter_, names(), leftOut_, folders_};
}

void DirectoryListing::takeNames(const Path& path, std::vector<Path> names)
{
    SortNames(names);
    path_ = path;
    names_ = std::make_shared<const std::vector<Path>>(std::move(names));
    leftOut_.clear();
    statuses_.clear();
    folders_.clear();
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
                      std::vector<FileInfo>* statuses, std::vector<Path>* folders)
{
    names.clear();
    names.reserve(kNamesToStart);
    std::vector<Path> unused;
    std::vector<Path>& leftOutNames = leftOut ? *leftOut : unused;
    leftOutNames.clear();
    std::vector<FileInfo> unusedStatuses;
    std::vector<FileInfo>& statusesOfNames = statuses ? *statuses : unusedStatuses;
    statusesOfNames.clear();
    // The subfolders come as a walk's reading finds them.
    FolderReading tree;
    const std::error_code reason = directory.empty()
        ? std::make_error_code(std::errc::no_such_file_or_directory)
        : platform::ReadNames(directory, filter, names, leftOutNames, statusesOfNames,
                              folders ? &tree : nullptr);
    if (folders) {
        folders->clear();
        if (!reason) {
            folders->reserve(tree.folders.size() + tree.hiddenFolders.size()
                             + tree.linkedFolders.size());
            for (std::vector<Path>* some : {&tree.folders, &tree.hiddenFolders, &tree.linkedFolders})
                std::move(some->begin(), some->end(), std::back_inserter(*folders));
        }
    }
    if (!reason)
        return {};
    names.clear();
    leftOutNames.clear();
    statusesOfNames.clear();
    return {Failure::Step::ReadFolder, directory, reason};
}

void FolderReading::clear()
{
    for (std::vector<Path>* names : {&files, &leftOut, &folders, &hiddenFolders, &linkedFolders})
        names->clear();
    statuses.clear();
    identity = {};
    folder = {};
}

Failure ReadFolder(const TreePath& directory, DirectoryListing::Filter filter,
                   FolderReading& reading, const std::atomic<bool>* cancelled)
{
    if (seams::beforeListing)
        seams::beforeListing(directory.joined());
    reading.clear();
    reading.files.reserve(kNamesToStart);
    const std::error_code reason = directory.top.empty()
        ? std::make_error_code(std::errc::no_such_file_or_directory)
        : platform::ReadNames(directory, filter, reading.files, reading.leftOut,
                              reading.statuses, &reading, cancelled);
    if (reason) {
        reading.clear();
        return {Failure::Step::ReadFolder, directory.joined(), reason};
    }
    sortWithStatuses(reading.files, reading.statuses);
    SortNames(reading.folders);
    return {};
}

} // namespace kestrim
