// Reading files to compare their data, and what a folder's files are kept
// on, on POSIX.

#include "platform.h"
#include "posix.h"

#include "fs/filecontents.h"

#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include "filesystemkinds.h"

#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kestrim {

using posix::lastError;
using posix::stampOf;

namespace {

#ifdef __linux__
// The first character of a small file of /sys, or nothing.
char firstCharacterOf(const std::string& path)
{
    NativeHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char c = 0;
    if (!file || ::read(file.get(), &c, 1) != 1)
        return 0;
    return c;
}
#endif

} // namespace

std::error_code platform::LookAtEntry(const TreePath& path, EntryToCompare& entry)
{
    using Kind = EntryToCompare::Kind;
    entry = {};
    NativeHandle folder;
    Path name;
    if (const std::error_code reason = posix::OpenFolderOf(path, folder, name,
                                                           FileErrc::FolderBecameLink))
        return reason;
    struct stat st;
    if (::fstatat(folder.get(), name.c_str(), &st, 0) != 0) {
        const int error = errno;
        // A link whose target is missing, or that loops, is a file of its
        // own to a listing: the link itself stands there.
        if ((error != ENOENT && error != ELOOP) || ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISLNK(st.st_mode))
            return {error, std::generic_category()};
        entry.size = st.st_size;
        entry.identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
        // Some file systems give a link no size: the text is read until it
        // fits.
        std::string target(std::max<std::size_t>(std::size_t(st.st_size) + 1, 256), '\0');
        for (;;) {
            const ssize_t n = ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
            if (n < 0)
                return lastError();
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                break;
            }
            target.resize(2 * target.size());
        }
        entry.kind = Kind::Link;
        entry.target = std::move(target);
        return {};
    }
    entry.size = st.st_size;
    entry.identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    if (S_ISREG(st.st_mode)) {
        entry.kind = Kind::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        entry.kind = Kind::Folder;
    } else if (S_ISFIFO(st.st_mode)) {
        entry.kind = Kind::Fifo;
    } else if (S_ISSOCK(st.st_mode)) {
        entry.kind = Kind::Socket;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        entry.kind = S_ISCHR(st.st_mode) ? Kind::CharacterDevice : Kind::BlockDevice;
        entry.device = std::uint64_t(st.st_rdev);
    }
    return {};
}

std::error_code platform::OpenToRead(const TreePath& path, FileToRead& file)
{
    file = {};
    // The file is opened in its folder as that folder is reached, never
    // through a link on the way: a folder of the tree swapped for a link
    // since it was listed leads nowhere else.
    NativeHandle folder;
    Path name;
    if (const std::error_code reason = posix::OpenFolderOf(path, folder, name,
                                                           FileErrc::FolderBecameLink))
        return reason;
    // Without blocking, so that a FIFO put where a file was cannot hold the
    // reading; it is then seen not to be a regular file, and not read.
    NativeHandle handle(
        ::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!handle) {
        const int error = errno;
        // A link whose target is missing, or that loops, is a file of its
        // own to a listing, yet holds no data to read.
        struct stat link;
        if ((error == ENOENT || error == ELOOP)
            && ::fstatat(folder.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(link.st_mode))
            return {};
        return {error, std::generic_category()};
    }
    struct stat st;
    if (::fstat(handle.get(), &st) != 0)
        return lastError();
    if (!S_ISREG(st.st_mode))
        return {};
#ifdef POSIX_FADV_SEQUENTIAL
    // Read ahead far, and keep what was read from crowding out the pages
    // that the user's own work keeps in memory.
    ::posix_fadvise(handle.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ::posix_fadvise(handle.get(), 0, 0, POSIX_FADV_NOREUSE);
#endif
    file.identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    file.stamp = stampOf(st);
    file.regular = true;
    file.handle = std::move(handle);
    return {};
}

std::error_code platform::StampOf(const NativeHandle& file, SourceStamp& stamp)
{
    struct stat st;
    if (::fstat(file.get(), &st) != 0)
        return lastError();
    stamp = stampOf(st);
    return {};
}

std::error_code platform::ReadPiece(const NativeHandle& file, char* into, std::size_t size,
                                    std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(file.get(), into + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return {};
}

Storage StorageOf(const Path& folder)
{
#ifdef __linux__
    Path walked = folder;
    walked += "/";
    struct stat st;
    if (::stat(walked.c_str(), &st) != 0)
        return Storage::SolidState;
    // A type the program does not know is no memory, and no disk file
    // system of the kernel's own.
    const auto kind = posix::FileSystemOfFolder(folder);
    if (kind && kind->inMemory)
        return Storage::Memory;
    // A file system on a block device of its own (a file system in user
    // space on a disk too): the disk says whether it spins. A partition's
    // queue is its disk's.
    const std::string device = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":"
        + std::to_string(minor(st.st_dev));
    // A virtual machine's disk says it spins or not as its emulation was
    // set up, whatever lies beneath: the host's disks and cache answer many
    // requests at once.
    char real[PATH_MAX];
    if (::realpath(device.c_str(), real)
        && (std::strstr(real, "/virtio") || std::strstr(real, "/xen/")))
        return Storage::SolidState;
    for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
        switch (firstCharacterOf(device + queue)) {
        case '1':
            return Storage::Spinning;
        case '0':
            return Storage::SolidState;
        default:
            break;
        }
    }
    // No device to ask: a disk file system of the kernel's own that spans
    // devices (btrfs) or lies over others (overlayfs), or else a network
    // share or a file system in user space.
    if (kind && kind->missingNamesAreCheap)
        return Storage::SolidState;
    return Storage::Remote;
#else
    (void)folder;
    return Storage::SolidState;
#endif
}

} // namespace kestrim
