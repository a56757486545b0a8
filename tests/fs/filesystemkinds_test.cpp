/*
 * Checks the table of facts that FileSystemKindOf gives for a Linux file system type number,
 * including what it falls back to for types it knows nothing about. The numbers are passed in
 * directly, so no such file system has to be mounted. On other systems no test is built here.
 */
#include "posix/filesystemkinds.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <linux/magic.h>
#endif

#include <string>

using namespace kestrim;
using kestrim::posix::FileSystemKind;
using kestrim::posix::FileSystemKindOf;

#ifdef __linux__
TEST(FileSystemKinds, EachKnownTypeAnswersWhatTheFileServicesAsk)
{
    struct Case {
        unsigned long type;
        // The flags are independent of one another: tmpfs and ramfs are both in memory, yet only
        // tmpfs has the first two set, and overlayfs has cheap missing names without reported
        // flush errors.
        bool missingNamesAreCheap, flushReportsErrors, inMemory, inUserSpace;
        // FAT keeps modification times in steps of two seconds, hence the one row that differs.
        TimeResolution resolution;
    };
    constexpr auto second = TimeResolution::Second;
    const Case cases[] = {
        // type                  cheap  flush  memory user
        {EXT4_SUPER_MAGIC,      true,  true,  false, false, second},
        {XFS_SUPER_MAGIC,       true,  true,  false, false, second},
        {BTRFS_SUPER_MAGIC,     true,  true,  false, false, second},
        {F2FS_SUPER_MAGIC,      true,  true,  false, false, second},
        {TMPFS_MAGIC,           true,  true,  true,  false, second},
        {OVERLAYFS_SUPER_MAGIC, true,  false, false, false, second},
        {RAMFS_MAGIC,           false, false, true,  false, second},
        {MSDOS_SUPER_MAGIC,     false, false, false, false, TimeResolution::TwoSeconds},
        {FUSE_SUPER_MAGIC,      false, false, false, true,  second},
        // Known to do nothing: network, exFAT, NTFS, and a type of no name.
        {NFS_SUPER_MAGIC,       false, false, false, false, second},
        {0xFE534D42,            false, false, false, false, second}, // smb2
        {EXFAT_SUPER_MAGIC,     false, false, false, false, second},
        {0x7366746E,            false, false, false, false, second}, // ntfs3
        {0,                     false, false, false, false, second},
    };
    for (const Case& c : cases) {
        // The type shows in decimal when a check fails, so ext4's 0xEF53 appears as 61267.
        SCOPED_TRACE(std::to_string(c.type));
        const FileSystemKind kind = FileSystemKindOf(c.type);
        EXPECT_EQ(kind.missingNamesAreCheap, c.missingNamesAreCheap);
        EXPECT_EQ(kind.flushReportsErrors, c.flushReportsErrors);
        EXPECT_EQ(kind.inMemory, c.inMemory);
        EXPECT_EQ(kind.inUserSpace, c.inUserSpace);
        EXPECT_EQ(kind.resolution, c.resolution);
    }
}
#endif
