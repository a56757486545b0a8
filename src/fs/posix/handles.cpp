// Closing what the system opened, on POSIX.

#include "posix.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

namespace kestrim {

KeptSystemError::KeptSystemError() noexcept
    : error_(static_cast<unsigned long>(errno))
{
}

KeptSystemError::~KeptSystemError()
{
    errno = static_cast<int>(error_);
}

bool NativeHandleTraits::close(Native native) noexcept
{
    return ::close(native) == 0;
}

bool DirectoryHandleTraits::close(Native native) noexcept
{
    return ::closedir(native) == 0;
}

DirectoryHandle posix::OpenListing(NativeHandle folder)
{
    if (!folder)
        return {};
    DirectoryHandle listing(::fdopendir(folder.get()));
    if (listing)
        folder.release();
    return listing;
}

} // namespace kestrim
