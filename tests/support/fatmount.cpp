#include "fatmount.h"

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kestrim::test {

namespace {

// Runs a shell command with its output in `log`; answers whether it
// succeeded, and otherwise what it said.
bool run(const std::string& command, const Path& log, std::string& why)
{
    // Into a file, not a pipe: fusefat stays in the background holding its
    // output, and a pipe would never see the end of it.
    const int status = std::system((command + " >'" + log.native() + "' 2>&1").c_str());
    if (status == 0)
        return true;
    why = "`" + command + "` failed (status " + std::to_string(status)
        + "): " + readFile(log).value_or("");
    return false;
}

} // namespace

FatMount::FatMount(const Path& at)
{
    if (::geteuid() != 0) {
        whyNot_ = "mounting a FAT image through FUSE needs root";
        return;
    }
    const Path image = dir_ / "fat32.img";
    path_ = at.empty() ? dir_.createDirectory("mnt") : at;
    if (!run("truncate -s 40M '" + image.native() + "' && mkfs.vfat -F 32 '" + image.native() + "'",
             dir_ / "mkfs.log", whyNot_))
        return;
    if (!run("fusefat -o rw+ '" + image.native() + "' '" + path_.native() + "'",
             dir_ / "fusefat.log", whyNot_))
        return;
    struct statfs fs;
    if (::statfs(path_.c_str(), &fs) != 0 || fs.f_type != 0x65735546) {
        whyNot_ = "fusefat succeeded but no FUSE file system is mounted on " + path_.native();
        return;
    }
    mounted_ = true;
}

FatMount::~FatMount()
{
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
}

} // namespace kestrim::test
