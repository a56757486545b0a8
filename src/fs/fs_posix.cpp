// The file system services on POSIX systems. Every system call of the core
// is made here.

#include "copyrules.h"
#include "directoryhandle.h"
#include "directorylisting.h"
#include "fileservices.h"
#include "seams.h"
#include "folderlookup.h"
#include "nativehandle.h"
#include "platform.h"
#include "timeresolution.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kestrim {

const char PathSeparator = '/';

void NativeHandle::reset(Native native) noexcept
{
    const Native old = std::exchange(native_, native);
    if (old == none())
        return;
    // A handle closed on the way out of a failed step keeps its reason.
    const int error = errno;
    ::close(old);
    errno = error;
}

bool NativeHandle::close() noexcept
{
    const Native old = release();
    return old == none() || ::close(old) == 0;
}

void DirectoryHandle::reset(Native native) noexcept
{
    const Native old = std::exchange(native_, native);
    if (old == none())
        return;
    const int error = errno;
    ::closedir(old);
    errno = error;
}

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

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
// up hundreds of thousands of names.
int statFollowing(int dirFd, const char* path, struct stat& st)
{
    if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISLNK(st.st_mode))
        return 0;
    struct stat target;
    if (::fstatat(dirFd, path, &target, 0) == 0)
        st = target;
    return 0; // otherwise st still describes the link
}

// A folder opened only to work in it needs no right to read it.
#ifdef O_PATH
constexpr int kFolderOpenFlag = O_PATH;
#else
constexpr int kFolderOpenFlag = O_RDONLY;
#endif

// A reading of the names of the folder open as `folder`, which takes the
// descriptor over; none, errno set, where the system gives none.
DirectoryHandle openListing(NativeHandle folder)
{
    if (!folder)
        return {};
    DirectoryHandle listing(::fdopendir(folder.get()));
    if (listing)
        folder.release();
    return listing;
}

// Whether the entry `name` in `folder` still is the open file `fd`.
bool nameIsFile(int folder, const char* name, int fd)
{
    struct stat entry, open;
    return ::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && entry.st_dev == open.st_dev && entry.st_ino == open.st_ino;
}

// A file created exclusively under a short random name beside the target,
// removed again unless it was renamed into place. It is locked (flock) for
// as long as it exists under that name, which tells a later copy that it
// is no leftover of a killed one.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder)
        : folder_(folder)
    {
    }
    ~TemporaryFile()
    {
        fd_.reset();
        if (!name_.empty())
            ::unlinkat(folder_, name_.c_str(), 0);
        lock_.reset();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Answers 0 or the errno of the failure.
    int create(mode_t mode)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = NewTemporaryName();
            NativeHandle fd(::openat(folder_, name.c_str(),
                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (!fd) {
                if (errno != EEXIST)
                    return errno;
                continue;
            }
            // Between the create and the lock another copy may have taken
            // the new file for a leftover: it then holds the lock or has
            // removed the name, and the name is left to it.
            const int locked = seams::lockTemporaryFile
                ? seams::lockTemporaryFile()
                : (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno);
            if (locked != 0) {
                const int error = locked;
                if (error == EWOULDBLOCK)
                    continue;
                // A file system without locks (some network ones) still takes
                // the copy; a clean-up there cannot lock this file either, so
                // it leaves it alone.
                if (error != ENOLCK && error != EOPNOTSUPP && error != ENOSYS
                    && error != EINVAL) {
                    if (nameIsFile(folder_, name.c_str(), fd.get()))
                        ::unlinkat(folder_, name.c_str(), 0);
                    return error;
                }
            }
            if (!nameIsFile(folder_, name.c_str(), fd.get()))
                continue;
            // The lock stays with this second descriptor until the rename,
            // so closing the first one can still report write failures.
            lock_.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
            if (!lock_) {
                const int error = errno;
                ::unlinkat(folder_, name.c_str(), 0);
                return error;
            }
            fd_ = std::move(fd);
            name_ = std::move(name);
            return 0;
        }
        return EEXIST;
    }

    int fd() const { return fd_.get(); }

    // Closing reports write failures that some file systems only see then.
    int close()
    {
        return fd_.close() ? 0 : errno;
    }

    // Removes the file unless it was renamed; answers whether it is gone.
    bool discard()
    {
        fd_.reset();
        if (!name_.empty() && ::unlinkat(folder_, name_.c_str(), 0) != 0 && errno != ENOENT)
            return false;
        name_.clear();
        return true;
    }

    const std::string& name() const { return name_; }

    int renameTo(const Path& target)
    {
        if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0)
            return errno;
        name_.clear();
        lock_.reset();
        return 0;
    }

private:
    int folder_;
    NativeHandle fd_;
    NativeHandle lock_;
    std::string name_;
};

// Removes the temporary files in `folder` that no copy holds: what copies
// killed before they finished left. Best effort: what cannot be listed,
// opened or removed stays.
void removeLeftovers(int folder)
{
    const DirectoryHandle listing =
        openListing(NativeHandle(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        NativeHandle fd(::openat(folder, entry->d_name,
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd)
            fd.reset(::openat(folder, entry->d_name,
                              O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A running copy holds its lock until its file is renamed away.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (nameIsFile(folder, entry->d_name, fd.get()))
            ::unlinkat(folder, entry->d_name, 0);
    }
}

struct CopyStatus {
    int error = 0;
    bool reading = false; // whether the source or the target failed
    bool ended = false;   // the data ended before the length asked for
};

// Moves file data in pieces small enough that a cancel is seen promptly.
// The kernel's own copy goes first; a kernel copy that fails or sees no
// data at all (files of /proc claim to be empty) hands over to the next
// way, which carries on from the offsets where it stopped. The plain read
// and write at the end tells which side failed.
class DataCopier {
public:
    DataCopier(int in, int out, CopyMonitor* monitor)
        : in_(in)
        , out_(out)
        , monitor_(monitor)
    {
    }

    // Copies from the current offsets `length` bytes, or to the end of the
    // data when `length` is negative. Stops early where the data ends.
    CopyStatus copy(std::int64_t length)
    {
        while (length != 0) {
            if (monitor_ && monitor_->cancelled)
                return {ECANCELED, false};
            const std::size_t want = length < 0 ? kPiece : std::size_t(std::min<std::int64_t>(length, kPiece));
            CopyStatus status;
            const ssize_t n = piece(want, status);
            if (status.error)
                return status;
            if (n == 0)
                return {0, false, length > 0};
            if (length > 0)
                length -= n;
            if (monitor_)
                monitor_->bytesCopied += n;
            if (seams::afterCopiedPiece)
                seams::afterCopiedPiece();
        }
        return {};
    }

private:
    static constexpr std::size_t kPiece = std::size_t(8) << 20;
    enum class Way { Kernel, Send, Plain };

    // Answers the bytes moved, 0 at the end of the data.
    ssize_t piece(std::size_t want, CopyStatus& status)
    {
        for (;;) {
            ssize_t n = -1;
            if (way_ == Way::Kernel)
                n = ::copy_file_range(in_, nullptr, out_, nullptr, want, 0);
            else if (way_ == Way::Send)
                n = ::sendfile(out_, in_, nullptr, want);
            else
                return plainPiece(want, status);
            if (n > 0) {
                started_ = true;
                return n;
            }
            if (n == 0 && started_)
                return 0;
            if (n < 0 && errno == EINTR)
                continue;
            way_ = way_ == Way::Kernel && !started_ ? Way::Send : Way::Plain;
        }
    }

    ssize_t plainPiece(std::size_t want, CopyStatus& status)
    {
        if (buffer_.empty())
            buffer_.resize(kBuffer);
        want = std::min(want, kBuffer);
        ssize_t n;
        while ((n = ::read(in_, buffer_.data(), want)) < 0) {
            if (errno != EINTR) {
                status = {errno, true};
                return 0;
            }
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out_, buffer_.data() + done, std::size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                status = {errno, false};
                return 0;
            }
            done += w;
        }
        started_ = true;
        return n;
    }

    static constexpr std::size_t kBuffer = std::size_t(256) << 10;
    int in_;
    int out_;
    CopyMonitor* monitor_;
    Way way_ = Way::Kernel;
    bool started_ = false;
    std::vector<char> buffer_; // for the plain way only
};

// Copies the data of `in` (described by `st`) to the empty file `out`.
// A file with fewer blocks than its size has holes: only its data regions
// are copied, and the holes stay holes in the copy. Any other file is read
// to the end of its data, whatever size it claims.
CopyStatus copyData(int in, int out, const struct stat& st, CopyMonitor* monitor)
{
    DataCopier copier(in, out, monitor);
    const bool holes = st.st_size > 0 && std::int64_t(st.st_blocks) * 512 < std::int64_t(st.st_size);
    if (!holes)
        return copier.copy(-1);
    const off_t size = st.st_size;
    for (off_t at = 0; at < size;) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole up to the end
            if (at == 0 && errno == EINVAL)
                return copier.copy(-1); // the file system cannot tell holes
            return {errno, true};
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return {errno, true};
        hole = std::min(hole, size);
        if (::lseek(in, data, SEEK_SET) < 0)
            return {errno, true};
        if (::lseek(out, data, SEEK_SET) < 0)
            return {errno, false};
        const CopyStatus status = copier.copy(hole - data);
        if (status.error)
            return status;
        // Files of /sys claim a page that they neither hold nor fill: what
        // they answer is all their data.
        if (status.ended)
            return {};
        at = hole;
    }
    if (::ftruncate(out, size) != 0)
        return {errno, false};
    return {};
}

SourceStamp stampOf(const struct stat& st)
{
    return {st.st_size,
            {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
            {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
}

// Some file systems (fusefat) give a renamed file the time of the rename:
// the copy's time is set once more where the rename changed it. Which file
// stands at the name cannot change the outcome much: the copy is in place.
// Both times are given: fusefat ignores a time that is left as it is.
void keepTimeAfterRename(int folder, const Path& name, const timespec (&times)[2])
{
    struct stat st;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
        || (st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == times[1].tv_nsec))
        return;
    ::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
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

Failure CopyFile(const Path& source, const Path& target, CopyMonitor* monitor)
{
    using Op = Failure::Step;
    auto failure = [](Op step, const Path& path, std::error_code code) {
        return Failure{step, path, code};
    };
    auto systemFailure = [&](Op operation, const Path& path, int error) {
        return failure(operation, path, {error, std::generic_category()});
    };
    auto notRegular = [&](const struct stat& st) {
        return failure(Op::ReadSource, source,
                       S_ISDIR(st.st_mode) ? std::error_code(EISDIR, std::generic_category())
                                           : make_error_code(FileErrc::NotRegularFile));
    };

    // Look before opening: opening a device can have effects of its own.
    struct stat src;
    if (::stat(source.c_str(), &src) != 0)
        return systemFailure(Op::ReadSource, source, errno);
    if (!S_ISREG(src.st_mode))
        return notRegular(src);
    // Without blocking, so a FIFO put there since the look cannot hold us.
    NativeHandle in(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in)
        return systemFailure(Op::ReadSource, source, errno);
    if (::fstat(in.get(), &src) != 0)
        return systemFailure(Op::ReadSource, source, errno);
    if (!S_ISREG(src.st_mode))
        return notRegular(src);

    const Path name = target.filename();
    if (name.empty())
        return systemFailure(Op::WriteTarget, target, EISDIR);
    const Path parent = target.parent_path();
    // The temporary file and the rename work in this very folder, even if
    // its path is changed meanwhile.
    NativeHandle folder(::open(parent.empty() ? "." : parent.c_str(),
                               O_DIRECTORY | O_CLOEXEC | kFolderOpenFlag));
    if (!folder)
        return systemFailure(Op::WriteTarget, target, errno);

    struct stat old;
    bool replacing = false;
    if (::fstatat(folder.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        if (old.st_dev == src.st_dev && old.st_ino == src.st_ino)
            return {}; // the target is the source itself: it already holds the copy
        // A link at the target that is the very link named as the source:
        // replacing it by a copy of what it leads to would change the folder.
        struct stat sourceEntry;
        if (S_ISLNK(old.st_mode) && ::lstat(source.c_str(), &sourceEntry) == 0
            && old.st_dev == sourceEntry.st_dev && old.st_ino == sourceEntry.st_ino)
            return {};
        if (S_ISDIR(old.st_mode))
            return systemFailure(Op::WriteTarget, target, EISDIR);
        replacing = S_ISREG(old.st_mode);
    } else if (errno != ENOENT) {
        return systemFailure(Op::WriteTarget, target, errno);
    }

    // A folder that takes new names but lets none go (append-only) would
    // keep the temporary file: the rename fails and so does its removal.
    struct statx attributes;
    if (::statx(folder.get(), "", AT_EMPTY_PATH, 0, &attributes) == 0
        && (attributes.stx_attributes_mask & attributes.stx_attributes
            & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)))
        return systemFailure(Op::WriteTarget, target, EPERM);

    TemporaryFile temp(folder.get());
    if (const int error = temp.create(src.st_mode & 0777))
        return systemFailure(Op::WriteTarget, target, error);

    auto finish = [&]() -> Failure {
        const CopyStatus status = copyData(in.get(), temp.fd(), src, monitor);
        if (status.error == ECANCELED)
            return failure(Op::WriteTarget, target, std::make_error_code(std::errc::operation_canceled));
        if (status.error)
            return status.reading ? systemFailure(Op::ReadSource, source, status.error)
                                  : systemFailure(Op::WriteTarget, target, status.error);

        // The data read is the source's only if nothing wrote to it meanwhile.
        struct stat after;
        if (::fstat(in.get(), &after) != 0)
            return systemFailure(Op::ReadSource, source, errno);
        if (stampOf(after) != stampOf(src))
            return failure(Op::ReadSource, source, make_error_code(FileErrc::SourceChanged));

        const timespec times[2] = {src.st_atim, src.st_mtim};
        if (::futimens(temp.fd(), times) != 0)
            return systemFailure(Op::WriteTarget, target, errno);
        // An old file is about to be replaced: its new content must be on the
        // disk before the rename is, or a crash could leave neither. A new name
        // waits for the run's flush of the whole file system instead.
        if (replacing && ::fdatasync(temp.fd()) != 0)
            return systemFailure(Op::WriteTarget, target, errno);
        if (const int error = temp.close())
            return systemFailure(Op::WriteTarget, target, error);
        if (const int error = temp.renameTo(name))
            return systemFailure(Op::WriteTarget, target, error);
        keepTimeAfterRename(folder.get(), name, times);
        return {};
    };
    Failure result = finish();
    // Where the temporary file cannot be removed (the folder was made
    // append-only meanwhile, say), the failure names it, not the target.
    if (result && !temp.discard())
        result.path = (parent.empty() ? Path(".") : parent) / temp.name();
    return result;
}

namespace {

// A descriptor that syncfs takes on the file system of `folder`, a folder
// that may be searched and written but not read (and so not opened but by
// O_PATH, which syncfs refuses): an unnamed file made in it, or, where the
// file system makes none, a temporary file removed at once. None when the
// folder cannot be written either.
NativeHandle fileSystemHandle(int folder)
{
    NativeHandle unnamed(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed)
        return unnamed;
    TemporaryFile file(folder);
    if (file.create(0600) != 0)
        return {};
    return NativeHandle(::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0)); // the name goes with `file`
}

} // namespace

Failure CopyDestination::open(const Path& folder)
{
    handle_.reset();
    path_ = folder;
    NativeHandle opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool searchOnly = !opened && errno == EACCES;
    if (searchOnly)
        opened.reset(::open(folder.c_str(), O_DIRECTORY | O_CLOEXEC | kFolderOpenFlag));
    if (!opened)
        return {Failure::Step::CheckFolder, folder, lastError()};
    if (!searchOnly) {
        removeLeftovers(opened.get());
    } else if (NativeHandle file = fileSystemHandle(opened.get())) {
        // A folder that may only be searched still takes the copies; no
        // leftovers can be found in it.
        opened = std::move(file);
    }
    handle_ = std::move(opened);
    return {};
}

Failure CopyDestination::flush()
{
    if (!handle_)
        return {};
    int error = 0;
    if (seams::flushFileSystem) {
        error = seams::flushFileSystem(handle_.get());
    } else if (::syncfs(handle_.get()) != 0) {
        // Write-back errors since the folder was opened come back here
        // (Linux 5.8 and later); the flush writes the folder entries too.
        error = errno;
        if (error == EBADF) {
            // A folder that could only be searched and not written: no
            // copy went into it, and a flush of everything has no error
            // to check.
            ::sync();
            error = 0;
        }
    }
    if (error)
        return {Failure::Step::WriteTarget, path_, {error, std::generic_category()}};
    return {};
}

Failure MakeDirectory(const Path& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    const auto ec = lastError();
    struct stat st;
    if (ec.value() == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return {Failure::Step::MakeFolder, path, ec};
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

std::error_code platform::ReadNames(const Path& directory, DirectoryListing::Filter filter,
                                    std::vector<Path>& names)
{
    const DirectoryHandle listing =
        openListing(NativeHandle(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!listing)
        return lastError();
    const bool plainOnly = filter == DirectoryListing::Filter::PlainFiles;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (!entry) {
            if (errno != 0)
                return lastError();
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (plainOnly && name[0] == '.')
            continue;

        // The type from the directory read spares a status call for almost
        // every entry; links and file systems that give no type need one.
        FileInfo::Kind kind;
        switch (entry->d_type) {
        case DT_REG:
            kind = FileInfo::Kind::File;
            break;
        case DT_DIR:
            kind = FileInfo::Kind::Directory;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            struct stat st;
            if (statFollowing(::dirfd(listing.get()), name, st) == 0)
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
        if (kind == FileInfo::Kind::Directory)
            continue;
        if (plainOnly && kind != FileInfo::Kind::File)
            continue;
        names.emplace_back(name);
    }
    return {};
}

FolderLookup::FolderLookup(const Path& folder)
    : folder_(folder)
{
    // The joined path walks "folder/" before the name; opening exactly that
    // walks the same way (an empty folder text is the root). O_PATH asks for
    // no permission on the folder itself, as the walk does not; without it,
    // a folder that cannot be read leaves queries to the joined path.
    Path walked = folder;
    walked += "/";
    handle_.reset(::open(walked.c_str(), kFolderOpenFlag | O_DIRECTORY | O_CLOEXEC));
}

FileInfo FolderLookup::lookUp(const Path& name, std::error_code& reason) const
{
    const auto& n = name.native();
    // Only a plain name below an open folder is looked up relative to it;
    // anything else (no folder, an empty name, a name with a separator, a
    // joined path too long for the system) takes the joined path and its
    // own answer.
    if (!handle_ || n.empty() || n.find('/') != std::string::npos
        || folder_.native().size() + 1 + n.size() >= PATH_MAX)
        return platform::LookUp(path(name), reason);
    struct stat st;
    if (::fstatat(handle_.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == ELOOP)
            return platform::LookUp(path(name), reason);
        if (!isAbsence(error))
            reason = {error, std::generic_category()};
        return {};
    }
    // The system follows only so many links in one walk, and the joined
    // path counts those of the folder's own path too: a link is followed
    // from the joined path, so it ends where the joined path's walk ends.
    if (S_ISLNK(st.st_mode))
        return platform::LookUp(path(name), reason);
    return infoFromStat(st);
}

TimeResolution FolderTimeResolution(const Path& folder)
{
#ifdef __linux__
    // The file system that the joined paths "folder/name" reach.
    Path walked = folder;
    walked += "/";
    struct statfs fs;
    if (::statfs(walked.c_str(), &fs) != 0)
        return TimeResolution::Second;
    if (fs.f_type == MSDOS_SUPER_MAGIC)
        return TimeResolution::TwoSeconds;
    if (fs.f_type != FUSE_SUPER_MAGIC)
        return TimeResolution::Second;
    // FUSE serves any file system; the mount table names the one it is.
    struct stat st;
    if (::stat(walked.c_str(), &st) != 0)
        return TimeResolution::Second;
    NativeHandle table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!table)
        return TimeResolution::Second;
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(table.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return TimeResolutionOfType(MountTypeOf(text, major(st.st_dev), minor(st.st_dev)));
#else
    (void)folder;
    return TimeResolution::Second;
#endif
}

} // namespace kestrim
