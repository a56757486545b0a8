#include "copy/filecopy.h"

#include "targetnames.h"

#include "fs/directorylisting.h"
#include "fs/namekey.h"
#include "seams/seams.h"

#include <algorithm>
#include <map>
#include <optional>

namespace kestrim {

namespace {

// Copies every name until one fails, then waits until what was copied is
// on the disk; `result.total` is already set. A run that ends reports
// success only once its files are durable.
void copyNames(const Path& sourceFolder, const std::vector<Path>& names, const Path& targetFolder,
               CopyMonitor* monitor, CopyResult& result)
{
    // A folder that cannot be opened fails the first copy with a reason of
    // its own (a plain file there, say); where it does not, the run still
    // cannot promise its files are on the disk and fails with this.
    CopyDestination destination;
    Failure unopened = destination.open(targetFolder);
    TargetNames targets(targetFolder, names);
    for (const Path& name : names) {
        const Path source = JoinPath(sourceFolder, name);
        const Path targetName = targets.targetOf(name);
        const Path target = JoinPath(targetFolder, targetName);
        if (seams::beforeCopy)
            seams::beforeCopy(source, monitor ? monitor->cancelled : seams::neverCancelled);
        // Checked here too: an empty file gives its copy no piece of data to
        // notice the cancel at.
        if (monitor && monitor->cancelled) {
            result.failure = {Failure::Step::WriteTarget, target,
                              std::make_error_code(std::errc::operation_canceled)};
            break;
        }
        // A folder that ignores case or composition would put this file in
        // place of one the run has already copied.
        if (targets.replacesWritten(targetName)) {
            result.failure = {Failure::Step::WriteTarget, target,
                              make_error_code(FileErrc::SameNameAlreadyCopied)};
            break;
        }
        bool alreadyThere = false;
        result.failure = CopyFile(source, target, monitor, &alreadyThere);
        if (result.failure)
            break;
        ++(alreadyThere ? result.same : result.copied);
        if (monitor)
            ++monitor->filesCopied;
    }
    // The files copied before a failure stay and are made durable too.
    Failure flushed = destination.flush();
    if (!result.failure)
        result.failure = unopened ? std::move(unopened) : std::move(flushed);
}

// Whether every level of `relative` under `root` is listed by its folder as
// it is, byte for byte: then no folder took it for another name (as one
// that ignores case takes "sub" for "Sub", even where FUSE numbers the two
// apart).
bool listedAsItIs(const Path& root, const Path& relative)
{
    Path folder = root;
    for (const Path& level : relative) {
        FolderReading reading;
        if (ReadFolder(folder, DirectoryListing::Filter::AllFiles, reading))
            return false;
        if (!IndexInListing(reading.folders, level))
            return false;
        folder = JoinPath(folder, level);
    }
    return true;
}

// Copies names that may lie under subfolders ("photos/2024/a.jpg", from a
// walk over two trees) folder by folder: the names of each subfolder, in
// the order they first come, by a run of their own into the same subfolder
// of the target, made where missing, level by level; so each copy keeps its
// temporary file, the clean-up of leftovers and the check of names already
// written in the folder it lands in. The target's own names go first.
void copyUnderFolders(const Path& sourceFolder, const std::vector<Path>& names,
                      const Path& targetFolder, CopyMonitor* monitor, CopyResult& result)
{
    struct Group {
        Path folder;
        std::vector<Path> names;
    };
    std::vector<Group> groups(1);
    std::map<Path::string_type, std::size_t> groupOf{{Path::string_type(), 0}};
    for (const Path& name : names) {
        const Path folder = name.parent_path();
        const auto [at, added] = groupOf.emplace(folder.native(), groups.size());
        if (added)
            groups.push_back({folder, {}});
        groups[at->second].names.push_back(folder.empty() ? name : name.filename());
    }
    if (groups.size() == 1) {
        copyNames(sourceFolder, names, targetFolder, monitor, result);
        return;
    }
    // The folders written so far, by key, with their names' keys: a folder
    // that ignores case takes "Sub" and "sub" for one, and a copy into the
    // second must not replace a file the run wrote into the first.
    struct Written {
        Path folder;
        Path::string_type key;
        std::vector<Path::string_type> names;
    };
    std::vector<Written> written;
    for (const Group& group : groups) {
        const Path source = group.folder.empty() ? sourceFolder
                                                 : JoinPath(sourceFolder, group.folder);
        Path target = targetFolder;
        for (const Path& level : group.folder) {
            target = JoinPath(target, level);
            if ((result.failure = MakeDirectory(target)))
                return;
        }
        const Path::string_type key = NameKey(group.folder);
        std::size_t count = group.names.size();
        // Read only where an earlier folder shares the key, once.
        std::optional<bool> asItIs;
        for (const Written& other : written) {
            if (other.key != key)
                continue;
            if (!asItIs)
                asItIs = listedAsItIs(targetFolder, group.folder);
            if (*asItIs && listedAsItIs(targetFolder, other.folder))
                continue;
            for (std::size_t i = 0; i < count; ++i) {
                if (std::find(other.names.begin(), other.names.end(), NameKey(group.names[i]))
                    != other.names.end())
                    count = i;
            }
        }
        CopyResult part;
        copyNames(source, {group.names.begin(), group.names.begin() + std::ptrdiff_t(count)},
                  target, monitor, part);
        result.copied += part.copied;
        result.same += part.same;
        if (part.failure) {
            result.failure = std::move(part.failure);
            return;
        }
        if (count < group.names.size()) {
            result.failure = {Failure::Step::WriteTarget, JoinPath(target, group.names[count]),
                              make_error_code(FileErrc::SameNameAlreadyCopied)};
            return;
        }
        Written& done = written.emplace_back(Written{group.folder, key, {}});
        for (const Path& name : group.names)
            done.names.push_back(NameKey(name));
    }
}

} // namespace

CopyResult CopyDifferingFiles(const Path& sourceFolder, const std::vector<Path>& names,
                              const Path& outputFolder, CopyMonitor* monitor)
{
    CopyResult result;
    result.total = names.size();
    const bool present = ProbeDirectory(outputFolder, result.failure, Failure::Step::CheckFolder);
    if (!present && !result.failure)
        result.failure = MakeDirectory(outputFolder);
    if (result.failure)
        return result;
    copyUnderFolders(sourceFolder, names, outputFolder, monitor, result);
    return result;
}

CopyResult CopyListedFiles(const Path& sourceFolder, const std::vector<Path>& names,
                           const Path& destination, CopyMonitor* monitor)
{
    CopyResult result;
    result.total = names.size();
    bool present = ProbeDirectory(destination, result.failure, Failure::Step::CheckFolder);
    // A hidden folder that the user chose is still a folder: ending quietly
    // there would leave the user believing the files were copied.
    if (!result.failure && !present) {
        const FileInfo::Kind kind =
            QueryFile(destination, result.failure, Failure::Step::CheckFolder).kind;
        present = kind == FileInfo::Kind::Directory;
        // A folder chosen and gone since: copying nothing without a word
        // would read as success.
        if (!result.failure && kind == FileInfo::Kind::None && !destination.empty())
            result.failure = {Failure::Step::CheckFolder, destination,
                              std::make_error_code(std::errc::no_such_file_or_directory)};
    }
    if (result.failure)
        return result;
    if (present)
        copyUnderFolders(sourceFolder, names, destination, monitor, result);
    return result;
}

} // namespace kestrim
