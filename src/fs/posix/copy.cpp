// Copies on POSIX: one file through a temporary file beside its target,
// and the folder that a run of copies writes into.

#include "copydata.h"
#include "filesystemkinds.h"
#include "posix.h"
#include "temporaryfile.h"

#include "fs/copyrules.h"
#include "fs/platform.h"
#include "fs/seams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kestrim {

using posix::kFolderOpenFlag;
using posix::lastError;
using posix::stampOf;

namespace {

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

// Whether `folder` is on a local file system known to behave: the flush of
// a whole file system (CopyDestination::flush()) writes out the copies in it
// and reports their write-back errors, and a rename keeps a file's times.
// Elsewhere each new copy is synced on its own, and its time looked at
// again after its rename.
bool knownLocalFileSystem(int folder)
{
    const auto kind = posix::FileSystemOf(folder);
    return kind && kind->flushReportsErrors;
}

} // namespace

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

    posix::TemporaryFile temp(folder.get());
    if (const int error = temp.create())
        return systemFailure(Op::WriteTarget, target, error);

    auto finish = [&]() -> Failure {
        const posix::CopyStatus status = posix::CopyData(in.get(), temp.fd(), src, monitor);
        if (status.error == ECANCELED)
            return failure(Op::WriteTarget, target,
                           std::make_error_code(std::errc::operation_canceled));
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
        // The source's permissions only now: until its rename the file is
        // its owner's alone, so that a clean-up can open it if it is left.
        // A file system that cannot hold them (FAT refuses most) keeps its
        // own, as it would have for a file created with them.
        if (const int error = temp.setMode(src.st_mode & 0777);
            error && error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EINVAL)
            return systemFailure(Op::WriteTarget, target, error);
        // An old file is about to be replaced: its new content must be on the
        // disk before the rename is, or a crash could leave neither. A new name
        // waits for the run's flush of the whole file system instead, where
        // that flush is known to reach it and report its failures.
        const bool local = knownLocalFileSystem(folder.get());
        if ((replacing || !local) && ::fdatasync(temp.fd()) != 0)
            return systemFailure(Op::WriteTarget, target, errno);
        if (const int error = temp.close())
            return systemFailure(Op::WriteTarget, target, error);
        if (const int error = temp.renameTo(name))
            return systemFailure(Op::WriteTarget, target, error);
        if (!local)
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
    posix::TemporaryFile file(folder);
    if (file.create() != 0)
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
        posix::RemoveLeftovers(opened.get());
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

} // namespace kestrim
