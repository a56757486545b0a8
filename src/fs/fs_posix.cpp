// The file system services on POSIX systems. Every system call of the core
// is made here.

#include "directorylisting.h"
#include "fileservices.h"
#include "folderlookup.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace kestrim {

const char PathSeparator = '/';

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
    return info;
}

// stat that follows links; a link that dangles or loops is described by
// itself, so it never turns a lookup into a failure. The entry's own status
// comes first: it answers for everything but a link in one call, which
// matters when a comparison looks up hundreds of thousands of names.
int statFollowing(int dirFd, const char* path, struct stat& st)
{
    if (::fstatat(dirFd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (!S_ISLNK(st.st_mode))
        return 0;
    struct stat target;
    if (::fstatat(dirFd, path, &target, 0) == 0) {
        st = target;
        return 0;
    }
    const int error = errno;
    if (error == ENOENT || error == ELOOP)
        return 0; // st still describes the link
    errno = error;
    return -1;
}

FileInfo queryAt(int dirFd, const char* path, std::error_code& ec)
{
    ec.clear();
    if (!*path)
        return {};
    struct stat st;
    if (statFollowing(dirFd, path, st) != 0) {
        if (!isAbsence(errno))
            ec = lastError();
        return {};
    }
    return infoFromStat(st);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

Path JoinPath(const Path& directory, const Path& name)
{
    Path::string_type joined;
    joined.reserve(directory.native().size() + 1 + name.native().size());
    joined += directory.native();
    joined += PathSeparator;
    joined += name.native();
    return Path(std::move(joined));
}

bool IsHiddenName(const Path& name)
{
    const auto& s = name.native();
    return !s.empty() && s.front() == '.';
}

FileInfo QueryFile(const Path& path, std::error_code& ec)
{
    return queryAt(AT_FDCWD, path.c_str(), ec);
}

bool ProbeFile(const Path& path, std::error_code& ec)
{
    return QueryFile(path, ec).isFile();
}

bool ProbeDirectory(const Path& path, std::error_code& ec)
{
    const FileInfo info = QueryFile(path, ec);
    if (ec || !info.exists() || info.kind == FileInfo::Kind::Special)
        return false;
    return !IsHiddenName(path.filename());
}

std::int64_t FileSize(const Path& path, std::error_code& ec)
{
    const FileInfo info = QueryFile(path, ec);
    if (!ec && !info.exists())
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec ? 0 : info.size;
}

FileTime FileModified(const Path& path, std::error_code& ec)
{
    const FileInfo info = QueryFile(path, ec);
    if (!ec && !info.exists())
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return ec ? 0 : info.modified;
}

std::error_code CopyFile(const Path& source, const Path& target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return lastError();
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        const auto ec = lastError();
        ::close(in);
        return ec;
    }
    std::error_code ec;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ec = lastError();
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ec = lastError();
                break;
            }
            done += w;
        }
        if (ec)
            break;
    }
    ::close(in);
    if (::close(out) != 0 && !ec)
        ec = lastError();
    return ec;
}

std::error_code MakeDirectory(const Path& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    const auto ec = lastError();
    struct stat st;
    if (ec.value() == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return ec;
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

std::error_code ReadDirectory(const Path& directory, DirectoryListing::Filter filter,
                              std::vector<Path>& names)
{
    names.clear();
    if (directory.empty())
        return std::make_error_code(std::errc::no_such_file_or_directory);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const auto ec = lastError();
        ::close(fd);
        return ec;
    }
    const bool plainOnly = filter == DirectoryListing::Filter::PlainFiles;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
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
            if (statFollowing(::dirfd(dir.get()), name, st) != 0)
                continue; // vanished since it was read
            kind = infoFromStat(st).kind;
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
    // no permission on the folder itself, as the walk does not.
#ifdef O_PATH
    const int access = O_PATH;
#else
    const int access = O_RDONLY; // without read permission, queries take the joined path
#endif
    Path walked = folder;
    walked += "/";
    handle_ = ::open(walked.c_str(), access | O_DIRECTORY | O_CLOEXEC);
}

FolderLookup::~FolderLookup()
{
    if (handle_ >= 0)
        ::close(int(handle_));
}

FileInfo FolderLookup::query(const Path& name, std::error_code& ec) const
{
    const auto& n = name.native();
    // Only a plain name below an open folder is looked up relative to it;
    // anything else (no folder, an empty or absolute name, a joined path too
    // long for the system) takes the joined path and its own answer.
    if (handle_ < 0 || n.empty() || n.front() == '/'
        || folder_.native().size() + 1 + n.size() >= PATH_MAX)
        return QueryFile(path(name), ec);
    return queryAt(int(handle_), n.c_str(), ec);
}

} // namespace kestrim
