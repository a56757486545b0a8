#pragma once

#include "fs/fileservices.h"

#include <string_view>

namespace kestrim {

/// Whether the file system that holds `folder` takes two names that differ
/// in letter case alone for one name: FAT and exFAT, NTFS as Windows uses
/// it and SMB shares do; a Linux folder marked to ignore case (ext4, f2fs
/// and tmpfs may mark one) does too. Windows answers yes. A folder that
/// cannot be asked about answers no.
bool FolderIgnoresCase(const Path& folder);

/// The same for a file system of `type`, as a Linux mount table names it
/// ("vfat", "exfat", "cifs", "fuse.fusefat", "ntfs3"), mounted with the
/// options `options` (its super options, comma-separated): ntfs3 ignores
/// case only where mounted with "nocase".
bool TypeIgnoresCase(std::string_view type, std::string_view options);

} // namespace kestrim
