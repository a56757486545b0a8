#pragma once

// What the Windows files of src/fs share. Every Win32 file call of the core
// is made in this folder, each with the path in its "\\?\" form (see
// SystemPath).

#include "copyrules.h"

#include "fs/fileservices.h"

#include <windows.h>
// The services' own names, not the macros of <windows.h> for the W calls.
#undef CopyFile

#include <cstddef>
#include <string>
#include <system_error>

namespace kestrim::win32 {

/// A code of GetLastError(), as the reason of a failure.
inline std::error_code systemError(DWORD code)
{
    return {static_cast<int>(code), std::system_category()};
}

/// Opening a file lets others go on reading, writing and deleting it.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

/// The longest name any file system of Windows keeps, in UTF-16 units.
inline constexpr std::size_t kLongestName = 255;

/// Whether a name in `systemPath` is longer than any file system of Windows
/// keeps (`kLongestName`). Such a name is said to be too long here rather
/// than left to the system, which answers differently by version (and Wine
/// as if it were missing).
bool HasTooLongName(const std::wstring& systemPath);

/// The size and times of the open `file`, as a copy or a comparison of data
/// takes them before and after reading it: ticks of 100 ns, so both times
/// have no rest. False where the system cannot tell (GetLastError() says
/// why).
[[nodiscard]] bool StampOf(HANDLE file, SourceStamp& stamp);

} // namespace kestrim::win32

namespace kestrim::win32 {

/// Checks each folder beneath the top of `place` down to the folder that
/// holds its last name (and that name too, with `lastToo`): a junction, a
/// link or another reparse point there answers `link`, and is never passed
/// through. Nothing beneath the top: nothing to check.
std::error_code CheckNoReparsePoint(const TreePath& place, bool lastToo, FileErrc link);

} // namespace kestrim::win32
