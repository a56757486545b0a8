// Closing what the system opened, on Windows.

#include "win32.h"

#include "fs/directoryhandle.h"
#include "fs/nativehandle.h"

#include <utility>

namespace kestrim {

void NativeHandle::reset(Native native) noexcept
{
    const Native old = std::exchange(native_, native);
    if (old == none())
        return;
    // A handle closed on the way out of a failed step keeps its reason.
    const DWORD error = ::GetLastError();
    ::CloseHandle(old);
    ::SetLastError(error);
}

bool NativeHandle::close() noexcept
{
    const Native old = release();
    return old == none() || ::CloseHandle(old) != 0;
}

void DirectoryHandle::reset(Native native) noexcept
{
    const Native old = std::exchange(native_, native);
    if (old == none())
        return;
    const DWORD error = ::GetLastError();
    ::FindClose(old);
    ::SetLastError(error);
}

} // namespace kestrim
