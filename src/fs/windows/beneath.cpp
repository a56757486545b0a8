// Reaching a place beneath a folder the user gave, never through a
// junction, a link or another reparse point.

#include "win32.h"
#include "win32path.h"

namespace kestrim::win32 {

std::error_code CheckNoReparsePoint(const TreePath& place, bool lastToo, FileErrc link)
{
    if (place.below.empty())
        return {};
    // Each level as an entry of its own: opened as a reparse point rather
    // than through it, and its attributes asked of the handle.
    Path levels;
    auto level = place.below.begin();
    const auto end = place.below.end();
    while (level != end) {
        const Path& name = *level;
        ++level;
        if (level == end && !lastToo)
            break;
        levels = levels.empty() ? name : JoinPath(levels, name);
        const std::wstring system = SystemPath(JoinPath(place.top, levels));
        const NativeHandle entry(::CreateFileW(
            system.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!entry)
            return {}; // the open that follows gives the reason of its own
        BY_HANDLE_FILE_INFORMATION info;
        if (::GetFileInformationByHandle(entry.get(), &info)
            && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return make_error_code(link);
    }
    return {};
}

} // namespace kestrim::win32

namespace kestrim {

// Windows reaches every place by its path, checked level by level.
TreePath HoldTop(const Path& top)
{
    return TreePath(top);
}

} // namespace kestrim
