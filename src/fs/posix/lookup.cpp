// Lookups and listings on POSIX: what stands at a path, the names of a
// folder, and what the system tells of the folder and the program.

#include "filesystemkinds.h"
#include "platform.h"
#include "posix.h"

#include "fs/caserule.h"
#include "fs/folderlookup.h"
#include "fs/timeresolution.h"

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace kestrim {

using posix::kFolderOpenFlag;
using posix::lastError;

const char PathSeparator = '/';

namespace {

// Nothing stands at the path: these answer "no" rather than fail.
bool isAbsence(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

FileInfo infoFromStat(const struct stat& st)
{
    FileInfo info;
    if (S_ISDIR(st.st_mode))
        info.kind = FileInfo::Kind::Directory;
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        info.kind = FileInfo::Kind::File; // a link here is one whose target is gone
    else
        info.kind = FileInfo::Kind::Special;
    info.size = static_cast<std::int64_t>(st.st_size);
    info.modified = static_cast<FileTime>(st.st_mtim.tv_sec);
    info.modifiedNanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    return info;
}

// stat that follows links; a link that cannot be followed (its target is
// gone, lies below a file, has too long a name, or the link loops) is
// described by itself, so it never turns a lookup into a failure or drops
// out of a listing. The entry's own status comes first: it answers for
// everything but a link in one call, which matters when a comparison looks
// up hundreds of thousands of names. Given `own`, that status goes there
// where the entry is no link.
int statFollowing(int dirFd, const char* path, struct stat& st,
                  std::optional<FileInfo>* own = nullptr)
{
    if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISLNK(st.st_mode)) {
        if (own)
            *own = infoFromStat(st);
        return 0;
    }
    struct stat target;
    if (::fstatat(dirFd, path, &target, 0) == 0)
        st = target;
    return 0; // otherwise st still describes the link
}

} // namespace

bool IsHiddenName(const Path& name)
{
    const auto& s = name.native();
    return !s.empty() && s.front() == '.';
}

FileInfo platform::LookUp(const Path& path, std::error_code& reason)
{
    struct stat st;
    if (statFollowing(AT_FDCWD, path.c_str(), st) != 0) {
        if (!isAbsence(errno))
            reason = lastError();
        return {};
    }
    return infoFromStat(st);
}

std::error_code platform::ReadNames(const TreePath& directory, DirectoryListing::Filter filter,
                                    std::vector<Path>& names, std::vector<Path>& leftOut,
                                    std::vector<FileInfo>& statuses,
                                    FolderReading* tree, const std::atomic<bool>* cancelled)
{
    NativeHandle folder;
    if (const std::error_code reason = posix::OpenBeneath(
            directory, O_RDONLY | O_DIRECTORY, folder, FileErrc::LinkInPlaceOfFolderToRead))
        return reason;
    const std::size_t joinedLength = directory.below.empty()
        ? directory.top.native().size()
        : directory.top.native().size() + 1 + directory.below.native().size();
    if (tree) {
        struct stat st;
        if (::fstat(folder.get(), &st) != 0)
            return lastError();
        tree->identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    }
    const bool plainOnly = filter == DirectoryListing::Filter::PlainFiles;
    posix::FolderEntries entries(folder.get());
    const auto stopped = [cancelled] {
        return cancelled && cancelled->load(std::memory_order_relaxed);
    };
    for (;;) {
        if (stopped())
            return std::make_error_code(std::errc::operation_canceled);
        const posix::FolderEntries::Entry* entry = entries.next();
        if (!entry) {
            if (const std::error_code reason = entries.error())
                return reason;
            break;
        }
        const char* name = entry->name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (plainOnly && name[0] == '.') {
            // A hidden link is not followed to tell whether it leads to a
            // folder.
            if (entry->type != DT_DIR)
                leftOut.emplace_back(name);
            else if (tree)
                tree->hiddenFolders.emplace_back(name);
            continue;
        }
        if (entry->type == DT_DIR) {
            if (tree)
                tree->folders.emplace_back(name);
            continue;
        }

        // The type from the directory read spares a status call for almost
        // every entry; links and file systems that give no type need one.
        FileInfo::Kind kind;
        // What the entry's own status call said of it, where one was made
        // and the entry is no link: the very answer a lookup of the name in
        // this folder gives (see FolderLookup), which a comparison that
        // starts at once need not ask again.
        std::optional<FileInfo> status;
        switch (entry->type) {
        case DT_REG:
            kind = FileInfo::Kind::File;
            break;
        case DT_DIR:
            kind = FileInfo::Kind::Directory;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat st;
            if (statFollowing(folder.get(), name, st, &status) == 0)
                kind = infoFromStat(st).kind;
            else if (errno == ENOENT)
                continue; // vanished since it was read
            else
                // Its name is known but its status cannot be read (no right
                // to search the folder, an I/O error): it stays listed as a
                // file, so the lookup that needs it reports why it failed.
                kind = FileInfo::Kind::File;
            break;
        }
        default:
            kind = FileInfo::Kind::Special;
            break;
        }
        if (kind == FileInfo::Kind::Directory) {
            // A folder itself, where the reading gave no type, or a link to
            // one, which is not walked.
            if (tree)
                (status ? tree->folders : tree->linkedFolders).emplace_back(name);
            continue;
        }
        if (plainOnly && kind != FileInfo::Kind::File) {
            leftOut.emplace_back(name);
            continue;
        }
        // A lookup takes a joined path too long for the system by that path,
        // and fails: that answer is the lookup's own to give.
        if (status && joinedLength + 1 + std::strlen(name) >= PATH_MAX)
            status.reset();
        // Kept only once a status is known, so that a folder whose reading
        // gives every type keeps none.
        if (status && statuses.empty())
            statuses.resize(names.size());
        if (!statuses.empty())
            statuses.push_back(status.value_or(FileInfo{}));
        names.emplace_back(name);
    }
    // Kept open for the names to be looked up in the folder as read.
    if (tree)
        tree->folder = std::move(folder);
    return {};
}

std::error_code platform::ReadEveryName(
    const TreePath& folder, FolderLimits& limits,
    const std::function<void(std::basic_string_view<Path::value_type>, bool mayBeLeftOut)>& add,
    const std::atomic<bool>* cancelled)
{
    // Looked at before each request the reading makes.
    const auto stopped = [cancelled] {
        return cancelled && cancelled->load(std::memory_order_relaxed);
    };
    const std::error_code cancel = std::make_error_code(std::errc::operation_canceled);
    if (stopped())
        return cancel;
    NativeHandle handle;
    if (folder.below.empty()) {
        // "folder/" as the joined paths walk it; see FolderLookup.
        Path walked = folder.top;
        walked += "/";
        handle.reset(::open(walked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!handle)
            return lastError();
    } else if (const std::error_code reason =
                   posix::OpenBeneath(folder, O_RDONLY | O_DIRECTORY, handle,
                                      FileErrc::LinkInPlaceOfFolderToRead)) {
        return reason;
    }
    // Names below a folder that cannot be searched fail to be looked up,
    // whether they are there or not.
    struct stat st;
    if (stopped())
        return cancel;
    if (::fstatat(handle.get(), ".", &st, 0) != 0)
        return lastError();
    if (stopped())
        return cancel;
    errno = 0;
    const long nameMax = ::fpathconf(handle.get(), _PC_NAME_MAX);
    limits.longestName = nameMax > 0 ? std::size_t(nameMax) : NAME_MAX;
    limits.longestPath = PATH_MAX;
    posix::FolderEntries entries(handle.get());
    for (;;) {
        // Each reading of a batch of names is a request of its own.
        if (stopped())
            return cancel;
        const posix::FolderEntries::Entry* entry = entries.next();
        if (!entry)
            return entries.error();
        const char* name = entry->name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        // A link or an entry of no given type is told apart only by a status
        // call, which this reading does not make.
        const unsigned char type = entry->type;
        add(name, type != DT_DIR && (name[0] == '.' || type != DT_REG));
    }
}

std::error_code platform::ReadFolderLimits(const Path& folder, FolderLimits& limits)
{
    // "folder/." is reached only through a folder that may be searched.
    Path inside = folder;
    inside += "/.";
    errno = 0;
    const long nameMax = ::pathconf(inside.c_str(), _PC_NAME_MAX);
    if (nameMax < 0 && errno != 0)
        return lastError();
    limits.longestName = nameMax > 0 ? std::size_t(nameMax) : NAME_MAX;
    limits.longestPath = PATH_MAX;
    return {};
}

bool platform::MissingNamesAreCheap(const Path& folder)
{
    const auto kind = posix::FileSystemOfFolder(folder);
    return kind && kind->missingNamesAreCheap;
}

FolderLookup::FolderLookup(const Path& folder)
    : FolderLookup(folder, NativeHandle())
{
}

FolderLookup::FolderLookup(const Path& folder, const NativeHandle& open)
    : folder_(folder)
{
    // A reading opened the folder's path as a folder, following a link as
    // the walk of "folder/" does: a name is looked up in it as in the folder
    // opened below.
    if (open) {
        folderOpen_ = open.get();
        followsInFolder_ = true;
        return;
    }
    // The joined path walks "folder/" before the name; opening exactly that
    // walks the same way (an empty folder text is the root). O_PATH asks for
    // no permission on the folder itself, as the walk does not; without it,
    // a folder that cannot be read leaves queries to the joined path.
    Path walked = folder;
    walked += "/";
    handle_.reset(::open(walked.c_str(), kFolderOpenFlag | O_DIRECTORY | O_CLOEXEC));
    folderOpen_ = handle_.get();
}

FileInfo FolderLookup::lookUp(const Path& name, std::error_code& reason) const
{
    const auto& n = name.native();
    // Only a plain name below an open folder is looked up relative to it;
    // anything else (no folder, an empty name, a name with a separator, a
    // joined path too long for the system) takes the joined path and its
    // own answer.
    if (folderOpen_ == NativeHandle::none() || n.empty() || n.find('/') != std::string::npos
        || folder_.native().size() + 1 + n.size() >= PATH_MAX)
        return platform::LookUp(path(name), reason);
    struct stat st;
    if (::fstatat(folderOpen_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (!isAbsence(error))
            reason = {error, std::generic_category()};
        return {};
    }
    if (!S_ISLNK(st.st_mode))
        return infoFromStat(st);
    // In a folder a walk opened beneath its top, a link is followed from
    // the folder as it is open, never from the joined path, whose folders
    // may have been swapped for links since; one that cannot be followed is
    // a file of its own, as statFollowing tells it.
    if (followsInFolder_) {
        struct stat target;
        return infoFromStat(::fstatat(folderOpen_, n.c_str(), &target, 0) == 0 ? target : st);
    }
    // The system follows only so many links in one walk, and the joined
    // path counts those of the folder's own path too: a link is followed
    // from the joined path, so it ends where the joined path's walk ends.
    return platform::LookUp(path(name), reason);
}

namespace {

// The text of the mount table, empty where it cannot be read.
std::string mountTable()
{
    std::string text;
    NativeHandle table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table)
        return text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(table.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return text;
}

} // namespace

bool FolderIgnoresCase(const Path& folder)
{
#ifdef __linux__
    Path walked = folder;
    walked += "/";
    NativeHandle open(::open(walked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!open)
        return false;
    struct stat st;
    if (::fstat(open.get(), &st) != 0)
        return false;
#if defined(FS_CASEFOLD_FL)
    // A folder of ext4, f2fs or tmpfs marked to ignore case.
    int flags = 0;
    if (::ioctl(open.get(), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL))
        return true;
#endif
    const std::optional<posix::FileSystemKind> kind = posix::FileSystemOf(open.get());
    if (kind && kind->resolution == TimeResolution::TwoSeconds)
        return true;
    // The mount table names the others (exFAT, SMB, ntfs3 and its options,
    // and what FUSE serves).
    const std::string table = mountTable();
    return TypeIgnoresCase(MountTypeOf(table, major(st.st_dev), minor(st.st_dev)),
                           MountOptionsOf(table, major(st.st_dev), minor(st.st_dev)));
#else
    (void)folder;
    return false;
#endif
}

TimeResolution FolderTimeResolution(const Path& folder)
{
#ifdef __linux__
    // The file system that the joined paths "folder/name" reach.
    const auto kind = posix::FileSystemOfFolder(folder);
    if (!kind)
        return TimeResolution::Second;
    if (!kind->inUserSpace)
        return kind->resolution;
    // FUSE serves any file system; the mount table names the one it is.
    Path walked = folder;
    walked += "/";
    struct stat st;
    if (::stat(walked.c_str(), &st) != 0)
        return TimeResolution::Second;
    const std::string text = mountTable();
    return TimeResolutionOfType(MountTypeOf(text, major(st.st_dev), minor(st.st_dev)));
#else
    (void)folder;
    return TimeResolution::Second;
#endif
}

bool MayWriteInto(const Path& folder)
{
    // The effective user's rights, as a write would be checked: root passes
    // the permission bits, not a read-only mount.
    return !folder.empty()
           && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

Path ExecutablePath()
{
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return Path(std::move(buffer));
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace kestrim
