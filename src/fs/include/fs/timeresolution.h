#pragma once

#include "fs/fileservices.h"

#include <string>
#include <string_view>

namespace kestrim {

/// How finely a file system keeps last-modified times, as far as comparing
/// them is concerned.
enum class TimeResolution {
    /// Whole seconds or finer.
    Second,
    /// FAT (FAT12, FAT16, FAT32) keeps even seconds only: a time written
    /// there is rounded down or up, depending on the system that wrote it.
    TwoSeconds,
};

/// The resolution of the file system that holds `folder`, asked of the
/// system once (a FUSE mount is told by its type in the mount table). A
/// folder that cannot be asked about (missing, no permission) answers
/// Second: its files cannot be compared anyway.
TimeResolution FolderTimeResolution(const Path& folder);

/// The file system type of the mount of device `major`:`minor` in the text
/// of a Linux mount table (`/proc/self/mountinfo`), as "ext4", "vfat" or
/// "fuse.fusefat"; empty when no line names that device.
std::string MountTypeOf(std::string_view mountinfo, unsigned major, unsigned minor);

/// The super options of that mount ("rw,fmask=0022,utf8"), as the same
/// line gives them after its source; empty when no line names the device.
std::string MountOptionsOf(std::string_view mountinfo, unsigned major, unsigned minor);

/// The resolution of a file system of `type`, as the mount table names it:
/// TwoSeconds for FAT, by the kernel ("vfat", "msdos") or through FUSE
/// ("fuse.fusefat", "fuseblk.vfat"); Second for anything else, including a
/// bare "fuseblk", which may serve any file system.
TimeResolution TimeResolutionOfType(std::string_view type);

} // namespace kestrim
