#pragma once

// What the POSIX files of src/fs share.

#include "copyrules.h"
#include "directoryhandle.h"

#include "fs/nativehandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace kestrim::posix {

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

/// A reading of the names of the folder open as `folder`, which takes the
/// descriptor over; none, errno set, where the system gives none.
DirectoryHandle OpenListing(NativeHandle folder);

} // namespace kestrim::posix
