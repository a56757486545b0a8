// Copies on POSIX: one file through a temporary file beside its target,
// and the folder that a run of copies writes into.

#include "copydata.h"
#include "copyrules.h"
#include "filesystemkinds.h"
#include "platform.h"
#include "posix.h"
#include "temporaryfile.h"

#include "seams/seams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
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

struct platform::CopyJob::System {
    System(const TreePath& sourcePlace, const TreePath& targetPlace, CopyMonitor* watcher,
           const CopySource* from, const CopyDestination* into)
        : source(sourcePlace)
        , target(targetPlace)
        , monitor(watcher)
        , heldSource(from && from->handle_ ? from->handle_.get() : -1)
        , heldTarget(into && into->handle_ ? into->handle_.get() : -1)
    {
        if (heldTarget >= 0)
            local = into->flushReachesCopies_;
    }

    // The source's folder, opened once, and its name there.
    std::error_code openSourceFolder()
    {
        if (sourceFolder >= 0)
            return {};
        sourceName = source.name();
        if (heldSource >= 0 && !sourceName.empty()) {
            sourceFolder = heldSource;
            return {};
        }
        const std::error_code reason = posix::OpenFolderOf(
            source, ownSourceFolder, sourceName, FileErrc::LinkInPlaceOfFolderToRead);
        if (!reason)
            sourceFolder = ownSourceFolder.get();
        return reason;
    }

    const TreePath& source;
    const TreePath& target;
    CopyMonitor* monitor;
    // The folders a run holds open, where it does: -1 where not.
    const int heldSource;
    const int heldTarget;
    // The source's folder, held by the run or opened here, and its name there.
    int sourceFolder = -1;
    NativeHandle ownSourceFolder;
    Path sourceName;
    NativeHandle in;
    // The source as opened.
    struct stat src = {};
    // The target's folder, held by the run or opened here, and its name there.
    Path name;
    int folder = -1;
    NativeHandle ownFolder;
    // Made in `folder`: declared after it, so removed while it is open.
    std::optional<posix::TemporaryFile> temp;
    std::optional<bool> local;

    bool knownLocal()
    {
        if (!local)
            local = knownLocalFileSystem(folder);
        return *local;
    }
};

namespace {

platform::CopyEntryKind kindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return platform::CopyEntryKind::Regular;
    return S_ISDIR(st.st_mode) ? platform::CopyEntryKind::Folder : platform::CopyEntryKind::Other;
}

FolderIdentity identityOf(const struct stat& st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

std::error_code systemError(int error)
{
    return {error, std::generic_category()};
}

} // namespace

platform::CopyJob::CopyJob(const TreePath& source, const TreePath& target,
                           CopyMonitor* monitor, const CopySource* from,
                           const CopyDestination* into)
    : system_(std::make_unique<System>(source, target, monitor, from, into))
{
}

platform::CopyJob::~CopyJob() = default;

std::error_code platform::CopyJob::lookAtSource(CopyEntryKind& kind)
{
    System& s = *system_;
    if (const std::error_code reason = s.openSourceFolder())
        return reason;
    struct stat st;
    if (::fstatat(s.sourceFolder, s.sourceName.c_str(), &st, 0) != 0)
        return lastError();
    kind = kindOf(st);
    return {};
}

std::error_code platform::CopyJob::openSource(CopyEntryKind& kind, SourceStamp& stamp)
{
    System& s = *system_;
    if (const std::error_code reason = s.openSourceFolder())
        return reason;
    s.in.reset(::openat(s.sourceFolder, s.sourceName.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!s.in || ::fstat(s.in.get(), &s.src) != 0)
        return lastError();
    kind = kindOf(s.src);
    stamp = stampOf(s.src);
    return {};
}

FolderIdentity platform::CopyJob::sourceIdentity() const
{
    return identityOf(system_->src);
}

bool platform::CopyJob::sourceEntryIs(const FolderIdentity& identity) const
{
    const System& s = *system_;
    struct stat entry;
    return s.sourceFolder >= 0
        && ::fstatat(s.sourceFolder, s.sourceName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0
        && identityOf(entry) == identity;
}

std::error_code platform::CopyJob::openTargetFolder()
{
    System& s = *system_;
    // The folder itself, held: the temporary file and the rename work in
    // this very folder even if its path is changed meanwhile, and it is
    // reached without passing through a link.
    s.name = s.target.name();
    if (s.heldTarget >= 0 && !s.name.empty()) {
        s.folder = s.heldTarget;
        return {};
    }
    const std::error_code reason =
        posix::OpenFolderOf(s.target, s.ownFolder, s.name, FileErrc::LinkInPlaceOfFolder);
    if (!reason)
        s.folder = s.ownFolder.get();
    return reason;
}

std::error_code platform::CopyJob::lookAtTarget(CopyTargetEntry& entry)
{
    System& s = *system_;
    struct stat old;
    if (::fstatat(s.folder, s.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::error_code() : lastError();
    entry.exists = true;
    entry.identity = identityOf(old);
    entry.link = S_ISLNK(old.st_mode);
    entry.folder = S_ISDIR(old.st_mode);
    entry.plainFile = S_ISREG(old.st_mode);
    // A rename replaces a read-only file as any other.
    return {};
}

std::error_code platform::CopyJob::createTemporary()
{
    System& s = *system_;
    // A folder that takes new names but lets none go (append-only) would
    // keep the temporary file: the rename fails and so does its removal.
    struct statx attributes;
    if (::statx(s.folder, "", AT_EMPTY_PATH, 0, &attributes) == 0
        && (attributes.stx_attributes_mask & attributes.stx_attributes
            & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)))
        return systemError(EPERM);
    s.temp.emplace(s.folder);
    if (const int error = s.temp->create())
        return systemError(error);
    return {};
}

platform::CopiedData platform::CopyJob::copyData()
{
    System& s = *system_;
    const posix::CopyStatus status = posix::CopyData(s.in.get(), s.temp->fd(), s.src, s.monitor);
    if (status.error == ECANCELED)
        return {{}, false, true};
    if (status.error)
        return {systemError(status.error), status.reading};
    return {};
}

std::error_code platform::CopyJob::sourceStamp(SourceStamp& stamp)
{
    struct stat after;
    if (::fstat(system_->in.get(), &after) != 0)
        return lastError();
    stamp = stampOf(after);
    return {};
}

std::error_code platform::CopyJob::takeSourceTimes()
{
    System& s = *system_;
    const timespec times[2] = {s.src.st_atim, s.src.st_mtim};
    if (::futimens(s.temp->fd(), times) != 0)
        return lastError();
    // The source's permissions only now: until its rename the file is its
    // owner's alone, so that a clean-up can open it if it is left. A file
    // system that cannot hold them (FAT refuses most) keeps its own, as it
    // would have for a file created with them.
    if (const int error = s.temp->setMode(s.src.st_mode & 0777);
        error && error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EINVAL)
        return systemError(error);
    return {};
}

bool platform::CopyJob::runFlushReachesIt()
{
    return system_->knownLocal();
}

std::error_code platform::CopyJob::syncTemporary()
{
    return ::fdatasync(system_->temp->fd()) == 0 ? std::error_code() : lastError();
}

std::error_code platform::CopyJob::moveIntoPlace()
{
    System& s = *system_;
    // Some file systems report a failed write only on the close: there it
    // comes first. One known to behave reports write-back errors on the
    // run's flush, never on a close, and closes the file after its rename,
    // which spares the file a second descriptor to keep its lock on.
    if (s.knownLocal()) {
        if (const int error = s.temp->renameTo(s.name))
            return systemError(error);
        if (const int error = s.temp->close())
            return systemError(error);
        return {};
    }
    if (const int error = s.temp->close())
        return systemError(error);
    if (const int error = s.temp->renameTo(s.name))
        return systemError(error);
    const timespec times[2] = {s.src.st_atim, s.src.st_mtim};
    keepTimeAfterRename(s.folder, s.name, times);
    return {};
}

bool platform::CopyJob::discardTemporary()
{
    return !system_->temp || system_->temp->discard();
}

Path platform::CopyJob::temporaryName() const
{
    return system_->temp ? Path(system_->temp->name()) : Path();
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

namespace {

// Makes the last level of `path`, beneath its top, in its folder as that is
// reached (held in `folder` after, with the level's `name`); `made` tells
// whether this call made it, rather than finding it there.
Failure makeLevel(const TreePath& path, NativeHandle& folder, Path& name, bool& made)
{
    const auto failed = [&](std::error_code reason) {
        return Failure{Failure::Step::MakeFolder, path.joined(), reason};
    };
    made = false;
    if (const std::error_code reason =
            posix::OpenFolderOf(path, folder, name, FileErrc::LinkInPlaceOfFolder))
        return failed(reason);
    if (::mkdirat(folder.get(), name.c_str(), 0777) == 0) {
        made = true;
        return {};
    }
    const auto ec = lastError();
    if (ec.value() != EEXIST)
        return failed(ec);
    // A folder that is there already is made; a link to one beneath a top
    // is no folder of the tree, and never written through.
    struct stat st;
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        if (S_ISLNK(st.st_mode)) {
            // One that leads nowhere (or to itself): "File exists" would not
            // tell the user what is in the way.
            struct stat target;
            const bool leads = ::fstatat(folder.get(), name.c_str(), &target, 0) == 0;
            return failed(make_error_code(leads ? FileErrc::LinkInPlaceOfFolder
                                                : FileErrc::LinkWhereFolderGoes));
        }
    }
    return failed(ec);
}

} // namespace

void CopySource::open(const TreePath& folder)
{
    if (posix::OpenBeneath(folder, kFolderOpenFlag | O_DIRECTORY, handle_,
                           FileErrc::LinkInPlaceOfFolderToRead))
        handle_.reset();
}

Failure CopyDestination::open(const TreePath& folder)
{
    *this = CopyDestination();
    path_ = folder.joined();
    NativeHandle opened;
    std::error_code reason =
        posix::OpenBeneath(folder, O_RDONLY | O_DIRECTORY, opened, FileErrc::LinkInPlaceOfFolder);
    const bool searchOnly = reason == std::errc::permission_denied;
    if (searchOnly)
        reason = posix::OpenBeneath(folder, O_DIRECTORY | kFolderOpenFlag, opened,
                                    FileErrc::LinkInPlaceOfFolder);
    return take(std::move(opened), reason, searchOnly, true);
}

Failure CopyDestination::make(const TreePath& folder)
{
    // A top is taken as given, by its path.
    if (folder.below.empty()) {
        if (Failure failure = MakeDirectory(folder))
            return failure;
        return open(folder);
    }
    *this = CopyDestination();
    NativeHandle parent;
    Path name;
    bool made = false;
    if (Failure failure = makeLevel(folder, parent, name, made))
        return failure;
    path_ = folder.joined();
    NativeHandle opened;
    std::error_code reason = posix::OpenLevel(parent.get(), name, O_RDONLY | O_DIRECTORY, opened,
                                              FileErrc::LinkInPlaceOfFolder);
    const bool searchOnly = reason == std::errc::permission_denied;
    if (searchOnly)
        reason = posix::OpenLevel(parent.get(), name, O_DIRECTORY | kFolderOpenFlag, opened,
                                  FileErrc::LinkInPlaceOfFolder);
    // No copy but this run's can have left anything yet in a folder it has
    // only just made.
    return take(std::move(opened), reason, searchOnly, !made);
}

Failure CopyDestination::take(NativeHandle opened, std::error_code reason, bool searchOnly,
                              bool removeLeftovers)
{
    if (reason)
        return {Failure::Step::CheckFolder, path_, reason};
    if (searchOnly) {
        // A folder that may only be searched still takes the copies; no
        // leftovers can be found in it.
        flushFile_ = fileSystemHandle(opened.get());
    } else if (removeLeftovers) {
        posix::RemoveLeftovers(opened.get());
    }
    handle_ = std::move(opened);
    struct stat st;
    device_ = ::fstat(handle_.get(), &st) == 0 ? std::uint64_t(st.st_dev) : 0;
    // What the copies into the folder would each ask of its file system,
    // asked once for them all.
    if (const auto kind = posix::FileSystemOf(handle_.get())) {
        flushReachesCopies_ = kind->flushReportsErrors;
        mayTakeTwoNamesForOne_ = !posix::HoldsNamesApart(handle_.get(), *kind);
    }
    return {};
}

bool CopyDestination::flushesWith(const CopyDestination& other) const
{
    // A folder not opened has nothing to flush; one whose file system is
    // not known is flushed on its own.
    if (!other.handle_)
        return true;
    return handle_ && device_ != 0 && device_ == other.device_;
}

Failure CopyDestination::flush()
{
    if (!handle_)
        return {};
    const int through = flushFile_ ? flushFile_.get() : handle_.get();
    int error = 0;
    if (seams::flushFileSystem) {
        error = seams::flushFileSystem(through);
    } else if (::syncfs(through) != 0) {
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

Failure MakeDirectory(const TreePath& path)
{
    const auto failed = [&](std::error_code reason) {
        return Failure{Failure::Step::MakeFolder, path.joined(), reason};
    };
    // A top is taken as given: a link to a folder there is the user's own.
    if (path.below.empty()) {
        if (::mkdir(path.top.c_str(), 0777) == 0)
            return {};
        const auto ec = lastError();
        struct stat st;
        if (ec.value() == EEXIST && ::stat(path.top.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return {};
        // A link that leads nowhere (or to itself) stands there: "File
        // exists" would not tell the user what is in the way.
        if (ec.value() == EEXIST && ::lstat(path.top.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return failed(make_error_code(FileErrc::LinkWhereFolderGoes));
        return failed(ec);
    }
    NativeHandle folder;
    Path name;
    bool made = false;
    return makeLevel(path, folder, name, made);
}

} // namespace kestrim
