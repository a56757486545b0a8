/*
 * Checks in three stages how fine a file system's times are, from text to a real folder.
 * MountTypeOf is fed a mount table as a string and picks a type by device number,
 * TimeResolutionOfType is fed such types, and FolderTimeResolution is asked about folders that
 * exist. The first two need no mount, so they run on every platform; the last needs a mounted FAT
 * image and skips where there is none.
 */
#include "fs/timeresolution.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/fatmount.h"

#include <sys/stat.h>
#endif

#include <string>

using namespace kestrim;
using kestrim::test::TempDir;

TEST(TimeResolution, MountTableNamesTheTypeOfTheFolderDevice)
{
    // Optional fields come and go, and paths have their spaces escaped.
    const std::string table =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "40 22 0:35 / /tmp rw,nosuid,nodev shared:14 - tmpfs tmpfs rw,size=8g\n"
        "51 22 8:17 / /media/usb\\040stick rw,relatime shared:30 master:2 - vfat /dev/sdb1 rw\n"
        "52 22 8:33 / /media/old rw,relatime - msdos /dev/sdc1 rw\n"
        "53 40 0:40 / /tmp/kestrim\\040fat rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw\n"
        "54 22 8:49 / /media/win rw,relatime shared:31 - fuseblk /dev/sdd1 rw\n"
        "55 22 0:41 /home /mnt/home rw - fuse.sshfs host:/ rw\n"
        "56 22 8:65 / /media/\\055 rw - vfat /dev/sde1 rw\n" // a mount point named "-"
        "57 22 8:81 / /broken rw\n"; // cut short: no type
    struct Case {
        unsigned major, minor;
        const char* type;
    };
    // The number is matched against the third field of a line, and the type is the word after the
    // lone "-": 8:17 gives vfat past two optional fields, 0:41 gives fuse.sshfs past none. 0:4
    // only begins 0:40 and 0:41, so it finds nothing.
    const Case cases[] = {
        {259, 2, "ext4"}, {0, 35, "tmpfs"},      {8, 17, "vfat"},      {8, 33, "msdos"},
        {0, 40, "fuse.fusefat"}, {8, 49, "fuseblk"}, {0, 41, "fuse.sshfs"}, {8, 65, "vfat"},
        {8, 81, ""},      {0, 4, ""},        {8, 1, ""}, // 8:1 is not 8:17
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
        EXPECT_EQ(MountTypeOf(table, c.major, c.minor), c.type);
    }
    EXPECT_EQ(MountTypeOf("", 0, 40), "");
}

TEST(TimeResolution, OnlyFatKeepsTwoSeconds)
{
    for (const char* type : {"vfat", "msdos", "fuse.fusefat", "fuseblk.vfat", "fuse.vfat"}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(TimeResolutionOfType(type), TimeResolution::TwoSeconds);
    }
    // A bare fuseblk may serve any file system; exFAT keeps 10 ms.
    for (const char* type : {"ext4", "tmpfs", "fuseblk", "fuse", "exfat", "fuse.exfat",
                             "fuse.sshfs", "ntfs3", "vfatx", "fuse.", ""}) {
        SCOPED_TRACE(type);
        // The type has to match whole: vfatx is not vfat, and "fuse." has nothing after its
        // prefix. What is not known to be FAT counts as Second.
        EXPECT_EQ(TimeResolutionOfType(type), TimeResolution::Second);
    }
}

#ifndef _WIN32
TEST(TimeResolution, FolderOnAMountedFatImageKeepsTwoSeconds)
{
    TempDir dir;
    EXPECT_EQ(FolderTimeResolution(dir.path()), TimeResolution::Second);
    EXPECT_EQ(FolderTimeResolution(dir / "missing"), TimeResolution::Second);

    const test::FatMount fat;
    if (!fat.mounted()) {
        GTEST_SKIP() << fat.whyNot();
    }
    // The subfolder is no mount point itself, so the answer has to hold below the mount point too.
    ASSERT_EQ(::mkdir((fat.path() / "sub").c_str(), 0777), 0);
    EXPECT_EQ(FolderTimeResolution(fat.path()), TimeResolution::TwoSeconds);
    EXPECT_EQ(FolderTimeResolution(fat.path() / "sub"), TimeResolution::TwoSeconds);
}
#endif
