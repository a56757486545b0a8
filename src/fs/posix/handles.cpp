// Closing what the system opened, on POSIX.

#include "posix.h"

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace kestrim {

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
