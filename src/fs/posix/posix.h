#pragma once

// What the POSIX files of src/fs share.

#include "copyrules.h"
#include "directoryhandle.h"

#include "fs/fileservices.h"
#include "fs/nativehandle.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace kestrim::posix {

/// Opens `place` with `flags` (O_CLOEXEC is added): its top by the path as
/// given, then each name below it relative to the folder before it, never
/// through a link, the last name included. A link on the way answers
/// `link`; another failure the system's reason. With nothing below the top,
/// the top is opened by its path alone.
std::error_code OpenBeneath(const TreePath& place, int flags, NativeHandle& opened,
                            FileErrc link);

/// Opens `name`, one name, in the open `folder` with `flags` (O_NOFOLLOW and
/// O_CLOEXEC are added): a link there answers `link`; "." and "..", which
/// leave the folder, EXDEV; another failure the system's reason.
std::error_code OpenLevel(int folder, const std::string& name, int flags, NativeHandle& opened,
                          FileErrc link);

/// Opens the folder that holds `place` (O_PATH, as OpenBeneath does) and
/// answers its last name, to be worked on relative to that folder.
std::error_code OpenFolderOf(const TreePath& place, NativeHandle& folder, Path& name,
                             FileErrc link);

/// errno, as the reason of a failure.
inline std::error_code lastError()
{
    return {errno, std::generic_category()};
}

/// How a folder is opened only to work in it, which needs no right to read
/// it where the system has O_PATH.
#ifdef O_PATH
inline constexpr int kFolderOpenFlag = O_PATH;
#else
inline constexpr int kFolderOpenFlag = O_RDONLY;
#endif

/// The size and times of a file's status, as a copy or a comparison of
/// data takes them before and after reading it.
inline SourceStamp stampOf(const struct stat& st)
{
    return {st.st_size,
            {st.st_mtim.tv_sec, st.st_mtim.tv_nsec},
            {st.st_ctim.tv_sec, st.st_ctim.tv_nsec}};
}

/// The entries of the folder open as `folder`, "." and ".." among them, one
/// at a time, read from where the descriptor stands; the descriptor stays
/// open and the caller's. On Linux they come straight from getdents64, many
/// to a call, with no calls besides to set up a reading (fdopendir asks for
/// the folder's status and flags first, on every folder of a walk);
/// elsewhere through readdir, on a descriptor of its own.
class FolderEntries {
public:
    struct Entry {
        const char* name;
        unsigned char type; // d_type: DT_REG, DT_DIR, DT_LNK, DT_UNKNOWN, ...
    };

    explicit FolderEntries(int folder);
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;
    ~FolderEntries();

    /// The next entry, valid until the next call; nullptr at the end, or
    /// where the folder cannot be read further (`error` says why).
    const Entry* next();

    /// Why `next` stopped early; none at the end of the folder.
    std::error_code error() const { return error_; }

private:
    int folder_;
    std::error_code error_;
    Entry entry_{};
#ifdef __linux__
    std::unique_ptr<char[]> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
#else
    DirectoryHandle listing_;
#endif
};

} // namespace kestrim::posix
