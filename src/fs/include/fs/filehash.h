#pragma once

#include "fs/failure.h"
#include "fs/fileservices.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace kestrim {

/// The SHA-256 of a file's data.
using Sha256Digest = std::array<std::uint8_t, 32>;

/// What another thread may see of a file being hashed, and how it stops
/// it. Either may be null.
struct HashWatch {
    /// Looked at before each piece read: once set, the hashing fails with
    /// `std::errc::operation_canceled`.
    const std::atomic<bool>* cancelled = nullptr;
    /// Counts up by the bytes of each piece read.
    std::atomic<std::int64_t>* bytes = nullptr;
};

/// The SHA-256 of the data of the file at `file`, computed by the system's
/// own library (OpenSSL's libcrypto on POSIX, CNG on Windows). A link at
/// `file` itself is followed, as every lookup follows it; beneath the top
/// (see `TreePath`) the file is reached without passing through a link
/// (FileErrc::FolderBecameLink where a folder was swapped for one). The file
/// is opened without blocking and must be a regular file
/// (FileErrc::NotRegularFile otherwise). A link that leads nowhere holds no
/// data: nothing, and no failure. A file whose size, modification time or
/// change time differs after it was read fails (FileErrc::SourceChanged).
/// Every failure has step ReadContents and the joined path.
std::optional<Sha256Digest> HashFileData(const TreePath& file, Failure& failure,
                                         const HashWatch& watch = {});

} // namespace kestrim
