// The kinds of file system known by their statfs type numbers (Linux's).

#include "filesystemkinds.h"

#include <sys/ioctl.h>
#include <sys/vfs.h>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#endif

namespace kestrim::posix {

#ifdef __linux__
namespace {

constexpr FileSystemKind kKinds[] = {
    // type                  name           cheap  flush  memory user   resolution                 apart
    {EXT4_SUPER_MAGIC,      "ext2/3/4",    true,  true,  false, false, TimeResolution::Second,     true},
    // Not apart: xfs may be made to ignore the case of ASCII letters in
    // every folder (mkfs.xfs -n version=ci), with no mark on any of them.
    {XFS_SUPER_MAGIC,       "xfs",         true,  true,  false, false, TimeResolution::Second,     false},
    {BTRFS_SUPER_MAGIC,     "btrfs",       true,  true,  false, false, TimeResolution::Second,     true},
    {F2FS_SUPER_MAGIC,      "f2fs",        true,  true,  false, false, TimeResolution::Second,     true},
    // Nothing to write out, so nothing for the flush to report.
    {TMPFS_MAGIC,           "tmpfs",       true,  true,  true,  false, TimeResolution::Second,     true},
    // Lies over other file systems; its flush is not known to reach theirs.
    {OVERLAYFS_SUPER_MAGIC, "overlayfs",   true,  false, false, false, TimeResolution::Second,     false},
    {RAMFS_MAGIC,           "ramfs",       false, false, true,  false, TimeResolution::Second,     false},
    {MSDOS_SUPER_MAGIC,     "msdos, vfat", false, false, false, false, TimeResolution::TwoSeconds, false},
    {FUSE_SUPER_MAGIC,      "fuse",        false, false, false, true,  TimeResolution::Second,     false},
};

} // namespace
#endif

FileSystemKind FileSystemKindOf(unsigned long type)
{
#ifdef __linux__
    for (const FileSystemKind& kind : kKinds)
        if (kind.type == type)
            return kind;
#else
    // Other systems number their file systems otherwise.
    (void)type;
#endif
    return {};
}

std::optional<FileSystemKind> FileSystemOfFolder(const Path& folder)
{
    Path walked = folder;
    walked += "/";
    struct statfs fs;
    if (::statfs(walked.c_str(), &fs) != 0)
        return std::nullopt;
    return FileSystemKindOf(static_cast<unsigned long>(fs.f_type));
}

std::optional<FileSystemKind> FileSystemOf(int file)
{
    struct statfs fs;
    if (::fstatfs(file, &fs) != 0)
        return std::nullopt;
    return FileSystemKindOf(static_cast<unsigned long>(fs.f_type));
}

bool HoldsNamesApart(int folder, const FileSystemKind& kind)
{
#if defined(__linux__) && defined(FS_CASEFOLD_FL)
    if (!kind.namesApartUnlessMarked)
        return false;
    // The kernel writes an int, whatever the request's type says. A folder
    // opened only to work in it (O_PATH) answers nothing, and may fold.
    int flags = 0;
    return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && !(flags & FS_CASEFOLD_FL);
#else
    (void)folder;
    (void)kind;
    return false;
#endif
}

} // namespace kestrim::posix
