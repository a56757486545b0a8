// The kinds of file system known by their statfs type numbers (Linux's).

#include "filesystemkinds.h"

#include <sys/vfs.h>

#ifdef __linux__
#include <linux/magic.h>
#endif

namespace kestrim::posix {

#ifdef __linux__
namespace {

constexpr FileSystemKind kKinds[] = {
    // type                  name           cheap  flush  memory user   resolution
    {EXT4_SUPER_MAGIC,      "ext2/3/4",    true,  true,  false, false, TimeResolution::Second},
    {XFS_SUPER_MAGIC,       "xfs",         true,  true,  false, false, TimeResolution::Second},
    {BTRFS_SUPER_MAGIC,     "btrfs",       true,  true,  false, false, TimeResolution::Second},
    {F2FS_SUPER_MAGIC,      "f2fs",        true,  true,  false, false, TimeResolution::Second},
    // Nothing to write out, so nothing for the flush to report.
    {TMPFS_MAGIC,           "tmpfs",       true,  true,  true,  false, TimeResolution::Second},
    // Lies over other file systems; its flush is not known to reach theirs.
    {OVERLAYFS_SUPER_MAGIC, "overlayfs",   true,  false, false, false, TimeResolution::Second},
    {RAMFS_MAGIC,           "ramfs",       false, false, true,  false, TimeResolution::Second},
    {MSDOS_SUPER_MAGIC,     "msdos, vfat", false, false, false, false, TimeResolution::TwoSeconds},
    {FUSE_SUPER_MAGIC,      "fuse",        false, false, false, true,  TimeResolution::Second},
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

} // namespace kestrim::posix
