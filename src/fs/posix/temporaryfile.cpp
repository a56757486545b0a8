#include "temporaryfile.h"

#include "copyrules.h"
#include "posix.h"

#include "seams/seams.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace kestrim::posix {

namespace {

// Whether the entry `name` in `folder` still is the open file `fd`.
bool nameIsFile(int folder, const char* name, int fd)
{
    struct stat entry, open;
    return ::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && entry.st_dev == open.st_dev && entry.st_ino == open.st_ino;
}

// The umask of the process, which a file created with its final mode would
// have had taken off. Read where the system tells it without changing it
// (Linux 4.7 and later); elsewhere set and set back, once for the process.
mode_t creationMask()
{
    static const mode_t mask = [] {
        if (FILE* status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, status))
                found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(status);
            if (found)
                return mode_t(value);
        }
        const mode_t old = ::umask(022);
        ::umask(old);
        return old;
    }();
    return mask;
}

} // namespace

TemporaryFile::~TemporaryFile()
{
    // The lock goes last: until the name is gone, no clean-up may take it.
    if (!name_.empty())
        ::unlinkat(folder_, name_.c_str(), 0);
    fd_.reset();
    lock_.reset();
}

int TemporaryFile::create()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = NewTemporaryName();
        NativeHandle fd(::openat(folder_, name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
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
            if (error != ENOLCK && error != EOPNOTSUPP && error != ENOSYS && error != EINVAL) {
                if (nameIsFile(folder_, name.c_str(), fd.get()))
                    ::unlinkat(folder_, name.c_str(), 0);
                return error;
            }
        }
        if (!nameIsFile(folder_, name.c_str(), fd.get()))
            continue;
        fd_ = std::move(fd);
        name_ = std::move(name);
        return 0;
    }
    return EEXIST;
}

int TemporaryFile::setMode(mode_t mode)
{
    return ::fchmod(fd_.get(), mode & ~creationMask()) == 0 ? 0 : errno;
}

int TemporaryFile::close()
{
    // The lock stays with a second descriptor until the rename, so that
    // closing this one can still report write failures.
    if (!name_.empty() && !lock_) {
        lock_.reset(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock_)
            return errno;
    }
    return fd_.close() ? 0 : errno;
}

int TemporaryFile::renameTo(const Path& target)
{
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0)
        return errno;
    name_.clear();
    lock_.reset();
    return 0;
}

bool TemporaryFile::discard()
{
    // The name goes before the descriptors, which may hold the lock.
    const bool gone =
        name_.empty() || ::unlinkat(folder_, name_.c_str(), 0) == 0 || errno == ENOENT;
    fd_.reset();
    if (!gone)
        return false;
    name_.clear();
    lock_.reset();
    return true;
}

void RemoveLeftovers(int folder)
{
    FolderEntries entries(folder);
    while (const FolderEntries::Entry* next = entries.next()) {
        const char* name = next->name;
        if (!IsTemporaryName(name))
            continue;
        // Look before opening: opening a FIFO or a device can act on it.
        struct stat seen;
        if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(seen.st_mode))
            continue;
        NativeHandle fd(::openat(folder, name,
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd)
            fd.reset(::openat(folder, name,
                              O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // What was opened must be the file looked at, not one put in its
        // place meanwhile.
        struct stat st;
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != seen.st_dev
            || st.st_ino != seen.st_ino)
            continue;
        // A running copy holds its lock until its file is renamed away.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (nameIsFile(folder, name, fd.get()))
            ::unlinkat(folder, name, 0);
    }
}

} // namespace kestrim::posix
