#pragma once

// The temporary file that a copy writes on POSIX, and the clean-up of those
// that copies killed before they finished left behind.

#include "fs/fileservices.h"
#include "fs/nativehandle.h"

#include <sys/types.h>

#include <cerrno>
#include <string>

namespace kestrim::posix {

/// A file created exclusively under a temporary name (NewTemporaryName) in
/// an open folder, removed again unless it was renamed into place. It is
/// locked (flock) for as long as it exists under that name, which tells a
/// later copy that it is no leftover of a killed one.
class TemporaryFile {
public:
    explicit TemporaryFile(int folder)
        : folder_(folder)
    {
    }
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    /// Creates and locks the file, readable and writable by its owner only
    /// (whatever the source's permissions, a clean-up by the same user can
    /// open it). Answers 0 or the errno of the failure.
    int create();

    /// Gives the file the permissions `mode` (the process's umask taken
    /// off), as a copy does just before its rename. Answers 0 or the errno
    /// of the failure.
    int setMode(mode_t mode);

    int fd() const { return fd_.get(); }

    /// The name in the folder, until the file is renamed or discarded.
    const std::string& name() const { return name_; }

    /// Closes the file for writing, its lock kept until the rename; answers
    /// 0 or the errno of the failure, as some file systems report a failed
    /// write only then. After the rename it only closes the file.
    int close();

    /// Renames the file to `target` in the same folder and lets its lock go
    /// (with the file itself where it is still open: close it then); answers
    /// 0 or the errno of the failure.
    int renameTo(const Path& target);

    /// Removes the file unless it was renamed; answers whether it is gone.
    [[nodiscard]] bool discard();

private:
    int folder_;
    NativeHandle fd_;
    NativeHandle lock_;
    std::string name_;
};

/// Removes the temporary files in `folder` that no copy holds: what copies
/// killed before they finished left. Best effort: what cannot be listed,
/// opened or removed stays. `folder` is open for reading, at its start; its
/// names are read through it.
void RemoveLeftovers(int folder);

} // namespace kestrim::posix
