// Closing what the system opened, on Windows.

#include "directoryhandle.h"
#include "win32.h"

#include "fs/nativehandle.h"

namespace kestrim {

KeptSystemError::KeptSystemError() noexcept
    : error_(::GetLastError())
{
}

// Puts back the error code read at construction, so calls made during the object's lifetime cannot
// change what GetLastError() reports afterwards.
KeptSystemError::~KeptSystemError()
{
    ::SetLastError(static_cast<DWORD>(error_));
}

bool NativeHandleTraits::close(Native native) noexcept
{
    return ::CloseHandle(native) != 0;
}

bool DirectoryHandleTraits::close(Native native) noexcept
{
    // Search handles from FindFirstFileExW need FindClose; CloseHandle does not close them.
    return ::FindClose(native) != 0;
}

} // namespace kestrim
