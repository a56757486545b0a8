#pragma once

// The kinds of file system that the POSIX files of src/fs know by the type
// number that statfs gives, and what each is known to do. A type that is
// not in the table is known to do none of it.

#include "fs/fileservices.h"
#include "fs/timeresolution.h"

#include <optional>

namespace kestrim::posix {

/// What is known of one kind of file system.
struct FileSystemKind {
    /// The type number of statfs (f_type); 0 for a kind not in the table.
    unsigned long type = 0;
    /// Its name, for the reader.
    const char* name = "";
    /// A disk file system of the kernel's own, which keeps the names it
    /// found missing: a lookup of a missing name is answered from memory,
    /// without a request that leaves the machine.
    bool missingNamesAreCheap = false;
    /// Known to behave on a flush of the whole file system (syncfs): it
    /// writes out the files written there and reports their write-back
    /// errors. A rename there keeps a file's times as well. FUSE servers
    /// are sent no request for such a flush, and network file systems are
    /// not known to honour it.
    bool flushReportsErrors = false;
    /// Its files are kept in memory, not on a device.
    bool inMemory = false;
    /// Served by a program through FUSE: the mount table names what it is.
    bool inUserSpace = false;
    /// How finely it keeps last-modified times.
    TimeResolution resolution = TimeResolution::Second;
    /// Every folder holds names apart as they are given, byte for byte,
    /// except one that carries the attribute of a folder that ignores case
    /// (FS_CASEFOLD_FL; ext4, f2fs and tmpfs may set it on a folder).
    bool namesApartUnlessMarked = false;
};

/// Whether the folder open as `folder` (for reading, not only to work in
/// it), on a file system of `kind`, holds every name apart as it is given:
/// never two names for one file, as a folder that ignores case or
/// composition does. False where that is not known.
bool HoldsNamesApart(int folder, const FileSystemKind& kind);

/// The kind of file system with statfs type number `type`; an unknown kind
/// (type 0, nothing known) where the table does not hold it.
FileSystemKind FileSystemKindOf(unsigned long type);

/// The kind of the file system that the joined paths "folder/name" reach;
/// none where the system cannot tell (missing, no right to search it).
std::optional<FileSystemKind> FileSystemOfFolder(const Path& folder);

/// The kind of the file system that holds the open `file`; none where the
/// system cannot tell.
std::optional<FileSystemKind> FileSystemOf(int file);

} // namespace kestrim::posix
