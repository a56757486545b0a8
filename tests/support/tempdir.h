#pragma once

#include "fs/fileservices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrim::test {

/// A fresh folder for one test, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const Path& path() const { return path_; }
    /// `path()` joined with a relative name.
    Path operator/(const Path& name) const { return JoinPath(path_, name); }

    /// Writes `bytes` to `name` and, when given, sets its modification time
    /// (seconds since the epoch). Answers the full path.
    Path createFile(const Path& name, const std::string& bytes = {},
                    std::optional<std::int64_t> mtime = std::nullopt) const;
    Path createDirectory(const Path& name) const;
#ifndef _WIN32
    Path createSymlink(const Path& name, const Path& target) const;
    Path createFifo(const Path& name) const;
#endif

private:
    Path path_;
};

/// A name as text to compare with: its bytes on POSIX, UTF-8 on Windows.
std::string nameText(const Path& name);

/// The names of every entry of `folder`, folders too, in no order; as UTF-8
/// on Windows.
std::vector<std::string> entryNames(const Path& folder);

/// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const Path& path);

/// Sets the modification time of `path`, seconds and nanoseconds (on
/// Windows to the nearest 100 ns below).
void setModified(const Path& path, std::int64_t seconds, long nanoseconds = 0);

/// Sets the size of the file at `path`, growing it with a hole where the
/// file system keeps holes.
void setSize(const Path& path, std::int64_t size);

} // namespace kestrim::test
